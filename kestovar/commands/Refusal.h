#pragma once

#include "ostrel/commands/Refusal.h"

#include <QString>

namespace qel {
namespace commands {
namespace collision {

/// Ends a collision command failed: one log line of level in the category "Collision",
/// then qel::Exception with the same text, so that the script line fails and the console
/// says why (the processor or the waiting script reports it). Nothing is changed before.
[[noreturn]] inline void refuse(const QString &text, int level = qel::log::Warning)
{
    qel::commands::scene::refuse("Collision", text, level);
}

} // namespace collision
} // namespace commands
} // namespace qel
