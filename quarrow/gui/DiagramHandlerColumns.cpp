// The "DIP" and "DIP-Direction" columns of the collision window.
#include "quarrow/DiagramHandler.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/gui/CollisionGui.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/scene/CurrentReferencePlane.h"
#include "quarrow/scene/SceneReferencePlane.h"
#include "quarrow/util/Angles.h"

#include <QPointer>

namespace qel {
namespace diagram {

namespace {
/// Both texts of a group's row; empty without a reference plane in the scene. Called on
/// the application thread (the window's refill) and on command threads (exports, which
/// hold the collision controller's locks): the plane comes from the tracked handle, with
/// no scene lock or structure counter taken, so neither thread waits here and no
/// structure change issued meanwhile is refused.
void angleTexts(const qel::scene::SceneElement *element, qel::collision::CollisionGroup *group, QString *dip,
                QString *direction)
{
    if (!group)
        return;
    const qel::util::VyrPointer<qel::scene::diagram::SceneReferencePlane> plane =
        qel::scene::diagram::currentreferenceplane::get();
    if (!plane)
        return;
    qel::util::diagram::Angles angles(plane.get());
    if (element)
        angles.getAnglesFor(dip, direction, group, element);
    else
        angles.getAnglesFor(dip, direction, group);
}
} // namespace

QString DiagramHandler::getDip(const qel::scene::SceneElement *element, qel::collision::CollisionGroups *,
                               qel::collision::CollisionGroup *group)
{
    QString dip, direction;
    angleTexts(element, group, &dip, &direction);
    return dip;
}

QString DiagramHandler::getDipDirection(const qel::scene::SceneElement *element, qel::collision::CollisionGroups *,
                                        qel::collision::CollisionGroup *group)
{
    QString dip, direction;
    angleTexts(element, group, &dip, &direction);
    return direction;
}

void DiagramHandler::registerCollisionTableColumns()
{
    qel::scene::diagram::currentreferenceplane::follow();
    qel::gui::collision::CollisionGui *gui = qel::collision::Handler::getInstance()->getCollisionGui();
    if (gui) {
        gui->registerAdditionalTableColumn({QStringLiteral("DIP"), &DiagramHandler::getDip});
        gui->registerAdditionalTableColumn({QStringLiteral("DIP-Direction"), &DiagramHandler::getDipDirection});
    }
    qel::main::EventManager::getInstance()->registerEventFunction(
        qel::events::diagram::SCENE_REFERENCEPLANE_TRANSFORMED, this, &DiagramHandler::referencePlaneTransformed);
}

// The plane moves on whatever thread moved it; the table is the window's, refilled on
// the application thread.
void DiagramHandler::referencePlaneTransformed(const qel::main::Event *)
{
    if (!qel::collision::Handler::exists())
        return;
    QPointer<qel::gui::collision::CollisionGui> gui = qel::collision::Handler::getInstance()->getCollisionGui();
    if (!gui)
        return;
    qel::util::WorkerDelegate::invoke([gui]() {
        if (gui)
            gui->fillTable();
    });
}

} // namespace diagram
} // namespace qel
