#pragma once

#include "kernel/main/events/EventHandler.h"

// Ids of the "Diagram" events, declared once for the report objects, the page graphics,
// the editor and the diagram handling. Inline variables: every library that includes this
// header sees the same values, set when the library is loaded. The diagram module marks
// the category live while it exists (EventHandler::registerEventTypes).
//
//   event                              data                               sender
//   ELEMENT_CHANGED                    none                               the element
//   GROUP_ADDED                        std::pair<ElementGroup*, Page*>*   the form
//   PAGE_ADDED                         the added Page*                    the form
//   PAGE_CHANGED                       none                               the page
//   PAGE_GEOMETRY_CHANGED              none                               the page
//   PAGE_REMOVED                       the removed Page* (still alive)    the form
//   SCENE_REFERENCEPLANE_TRANSFORMED   none                               the plane element
namespace qel {
namespace events {
namespace diagram {

inline const EventId ELEMENT_CHANGED = EventHandler::addEvent(QStringLiteral("Diagram"), QStringLiteral("ELEMENT_CHANGED"));
inline const EventId GROUP_ADDED = EventHandler::addEvent(QStringLiteral("Diagram"), QStringLiteral("GROUP_ADDED"));
inline const EventId PAGE_ADDED = EventHandler::addEvent(QStringLiteral("Diagram"), QStringLiteral("PAGE_ADDED"));
inline const EventId PAGE_CHANGED = EventHandler::addEvent(QStringLiteral("Diagram"), QStringLiteral("PAGE_CHANGED"));
inline const EventId PAGE_GEOMETRY_CHANGED = EventHandler::addEvent(QStringLiteral("Diagram"), QStringLiteral("PAGE_GEOMETRY_CHANGED"));
inline const EventId PAGE_REMOVED = EventHandler::addEvent(QStringLiteral("Diagram"), QStringLiteral("PAGE_REMOVED"));
inline const EventId SCENE_REFERENCEPLANE_TRANSFORMED =
    EventHandler::addEvent(QStringLiteral("Diagram"), QStringLiteral("SCENE_REFERENCEPLANE_TRANSFORMED"));

/// The category name, for EventHandler::registerEventTypes.
inline const QString &categoryName()
{
    static const QString name = QStringLiteral("Diagram");
    return name;
}

} // namespace diagram
} // namespace events
} // namespace qel
