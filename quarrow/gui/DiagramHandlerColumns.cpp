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

#include <QPointer>

namespace qel {
namespace diagram {

namespace {
void angleTexts(const qel::scene::SceneElement *, qel::collision::CollisionGroup *, QString *, QString *)
{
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
    if (qel::collision::Handler::exists()) {
        qel::gui::collision::CollisionGui *gui = qel::collision::Handler::getInstance()->getCollisionGui();
        if (gui) {
            gui->registerAdditionalTableColumn({QStringLiteral("DIP"), &DiagramHandler::getDip});
            gui->registerAdditionalTableColumn({QStringLiteral("DIP-Direction"), &DiagramHandler::getDipDirection});
        }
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
