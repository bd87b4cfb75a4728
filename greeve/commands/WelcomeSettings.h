#pragma once

#include <QString>

namespace qel {
namespace commands {
namespace welcome {

/// The application setting that keeps the welcome window from opening at start-up
/// (bool, absent: false). The window writes it when it closes.
const QString DoNotShowKey = QStringLiteral("settings/donotshowwelcome");

} // namespace welcome
} // namespace commands
} // namespace qel
