#include "vyr/updater/event/FunctionEvent.h"

namespace vyr {
namespace event {

namespace {
// Registered during static initialisation, so the type is fixed before main runs.
const QEvent::Type s_Type = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

QEvent::Type functionEventType()
{
    return s_Type;
}

} // namespace event
} // namespace vyr
