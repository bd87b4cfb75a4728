#pragma once

#include "kernel/main/events/EventHandler.h"

// Ids of the "Grab" events. Inline variables: every library that includes this header
// sees the same values, set when the library is loaded.
namespace qel {
namespace events {
namespace grab {

/// Named for listeners of other modules; nothing fires it yet and it carries no data.
inline const EventId PICTURE_GRABBED = EventHandler::addEvent(QStringLiteral("Grab"), QStringLiteral("PICTURE_GRABBED"));

} // namespace grab
} // namespace events
} // namespace qel
