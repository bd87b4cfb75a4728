/*
 * Registers the names of the scene's events with EventHandler under the category "Scene" and keeps
 * the returned ids as constants. Code that fires an event and code that listens for it meet
 * through these ids: the lock methods of Scene pass the lock ids to EventManager::fireEvent, and
 * SelectedPoint passes SCENE_ELEMENT_DELETED to registerEventFunction. The registration is a side
 * effect of initializing the constants, so no separate setup call is made here. What an event
 * carries as data is not part of its id; it is agreed between the firing code and its handlers.
 */
#pragma once

#include "kernel/main/events/EventHandler.h"

// Ids of the "Scene" events. Inline variables: every library that includes this header
// sees the same values, set when the library is loaded and before any of its code runs.
namespace qel {
namespace events {
namespace scene {

// The string is the name EventHandler knows the event by, the variable is the handle C++ code
// uses; keep the two the same when adding or renaming an event. The value comes from a call at
// load time, so an id is no constant expression: a handler that serves several events has to
// compare ids with if, since they cannot be case labels.
inline const EventId LINESSCENEELEMENT_COLORCHANGED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("LINESSCENEELEMENT_COLORCHANGED"));
inline const EventId LINESSCENEELEMENT_DATACHANGED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("LINESSCENEELEMENT_DATACHANGED"));
inline const EventId POINTS_DESELECTED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("POINTS_DESELECTED"));
inline const EventId POINTS_REPLACED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("POINTS_REPLACED"));
inline const EventId POINTS_SELECTED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("POINTS_SELECTED"));
inline const EventId RESCALE_DATA = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("RESCALE_DATA"));
inline const EventId SCENEPANEL_CHANGED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENEPANEL_CHANGED"));
inline const EventId SCENE_ELEMENTS_RENAMED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENTS_RENAMED"));
inline const EventId SCENE_ELEMENTS_REPARENTED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENTS_REPARENTED"));
inline const EventId SCENE_ELEMENTS_SELECTION = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENTS_SELECTION"));
inline const EventId SCENE_ELEMENT_ADDED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_ADDED"));
inline const EventId SCENE_ELEMENT_BBOX_HIDDEN = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_BBOX_HIDDEN"));
inline const EventId SCENE_ELEMENT_BBOX_SHOWN = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_BBOX_SHOWN"));
inline const EventId SCENE_ELEMENT_BEFORE_DELETED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_BEFORE_DELETED"));
inline const EventId SCENE_ELEMENT_CHILDS_REORDERED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_CHILDS_REORDERED"));
inline const EventId SCENE_ELEMENT_CHILD_ADDED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_CHILD_ADDED"));
inline const EventId SCENE_ELEMENT_CHILD_REMOVED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_CHILD_REMOVED"));
// SelectedPoint listens for this with its element as the sender, to save the element's name and
// drop its pointer. The sender is then already in its base destructor, so a handler may use what
// the base still holds but must not call into the derived kind or keep the pointer.
inline const EventId SCENE_ELEMENT_DELETED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_DELETED"));
inline const EventId SCENE_ELEMENT_FOCUSED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_FOCUSED"));
inline const EventId SCENE_ELEMENT_HIDDEN = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_HIDDEN"));
inline const EventId SCENE_ELEMENT_MULTIPLE_TRANSFORM_FINISH = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_MULTIPLE_TRANSFORM_FINISH"));
inline const EventId SCENE_ELEMENT_MULTIPLE_TRANSFORM_START = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_MULTIPLE_TRANSFORM_START"));
// Undo or redo put the sender's subtree back where a memento recorded it (no data). The
// placement itself is set quietly, without the transform events.
inline const EventId SCENE_ELEMENT_PLACEMENT_RESTORED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_PLACEMENT_RESTORED"));
inline const EventId SCENE_ELEMENT_REMOVED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_REMOVED"));
inline const EventId SCENE_ELEMENT_RENAMED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_RENAMED"));
inline const EventId SCENE_ELEMENT_SHOWN = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_SHOWN"));
// Not the same event as SCENE_ELEMENT_TRANSFORM_FINISHED below: the two are registered under
// different names, so check which one the firing code uses before listening.
inline const EventId SCENE_ELEMENT_TRANSFORM_FINISH = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_TRANSFORM_FINISH"));
inline const EventId SCENE_ELEMENT_TRANSFORM_FINISHED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_TRANSFORM_FINISHED"));
// Likewise registered apart from SCENE_ELEMENT_TRANSFORM_STARTING.
inline const EventId SCENE_ELEMENT_TRANSFORM_START = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_TRANSFORM_START"));
inline const EventId SCENE_ELEMENT_TRANSFORM_STARTING = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_ELEMENT_TRANSFORM_STARTING"));
inline const EventId SCENE_GLOBALSCALING_CHANGED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_GLOBALSCALING_CHANGED"));
inline const EventId SCENE_MEASURING_CHANGED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_MEASURING_CHANGED"));
inline const EventId SCENE_REDRAW = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_REDRAW"));
// The data is the address of a bool that is true here and false for SCENE_STRUCTURE_UNLOCKED, so
// one handler can serve both. The bool is a local variable of the firing method; read it during
// the call and do not keep the address.
inline const EventId SCENE_STRUCTURE_LOCKED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_STRUCTURE_LOCKED"));
inline const EventId SCENE_STRUCTURE_UNLOCKED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_STRUCTURE_UNLOCKED"));
// Fired with null data when the transform lock count goes from 0 to 1. Two nested transformLock
// calls followed by two transformUnlock calls give one event at the first call and one
// SCENE_TRANSFORM_UNLOCKED at the fourth.
inline const EventId SCENE_TRANSFORM_LOCKED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_TRANSFORM_LOCKED"));
inline const EventId SCENE_TRANSFORM_UNLOCKED = EventHandler::addEvent(QStringLiteral("Scene"), QStringLiteral("SCENE_TRANSFORM_UNLOCKED"));

/// The category name, for EventHandler::registerEventTypes.
inline const QString &categoryName()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const QString name = QStringLiteral("Scene");
    return name;
}

} // namespace scene
} // namespace events
} // namespace qel
