// The "DIP" and "DIP-Direction" columns of the collision window.
#include "quarrow/DiagramHandler.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/gui/CollisionGui.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneLocker.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/scene/SceneReferencePlane.h"
#include "quarrow/util/Angles.h"

#include <QPointer>

namespace qel {
namespace diagram {

namespace {
/// Both texts of a group's row; empty without a reference plane in the scene.
void angleTexts(const qel::scene::SceneElement *element, qel::collision::CollisionGroup *group, QString *dip,
                QString *direction)
{
    if (!group || !qel::scene::GlobalScene::exists())
        return;
    qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    qel::scene::SceneLocker lock(scene, qel::scene::SceneLocker::STRUCTURE);
    qel::util::VyrPointer<qel::scene::SceneElement> plane =
        scene->getFirstSceneElementByType(qel::scene::diagram::SceneReferencePlane::TypeName);
    auto *reference = dynamic_cast<const qel::scene::diagram::SceneReferencePlane *>(plane.get());
    if (!reference)
        return;
    qel::util::diagram::Angles angles(reference);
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
