/*
 * Carries the collision state into savepoints and back. Construction registers a save callback
 * with the history handler and restore() for the restore event, and both stay bound to this object
 * until the destructor removes them. Saving has the Handler write itself into an archive block;
 * restoring passes that block to the Handler's load, so the two must agree on the archive's
 * content.
 */
#include "kestovar/history/CollisionHistory.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kestovar/controller/Handler.h"
#include "marrable/ArchiveBlock.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QByteArray>
#include <QIcon>
#include <QSet>


namespace qel {
namespace collision {

const char *const CollisionHistory::TypeName = "collisions";

CollisionHistory::CollisionHistory()
{
    qel::history::HistoryHandler::getInstance()->registerType(
        QString::fromLatin1(TypeName),
        new qel::history::HistoryHandler::Callback([this](qel::history::Savepoint *s) { save(s); }),
        QStringLiteral("Collisions"), QIcon(QStringLiteral(":/kestovar/image/docollision.png")));
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::history::SAVEPOINT_RESTORE, this,
                                                                  &CollisionHistory::restore);
}

CollisionHistory::~CollisionHistory()
{
    // Both registrations refer to this object, so they have to go before it does; a later
    // savepoint or restore would otherwise call into freed memory.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    qel::history::HistoryHandler::getInstance()->unregisterType(QString::fromLatin1(TypeName));
}

void CollisionHistory::save(qel::history::Savepoint *savepoint)
{
    Handler *controller = Handler::getInstance();
    if (!savepoint || !controller->hasModelStores())
        return;
    const QByteArray block =
        qel::history::writeArchiveBlock(QStringLiteral("The collision data"), [controller](qel::io::VyrTarFile *a) { return controller->save(a); });
    // An empty block adds no data; restore() returns early on an empty block and so leaves the
    // current state alone.
    if (!block.isEmpty())
        savepoint->addData(QString::fromLatin1(TypeName), block);
}

void CollisionHistory::restore(qel::main::Event *event)
{
    const auto *savepoint = static_cast<const qel::history::Savepoint *>(event->getSender());
    if (!savepoint)
        return;
    // A null set restricts nothing and the restore goes on; a set without "collisions" ends it
    // here.
    const auto *types = static_cast<const QSet<QString> *>(event->getData());
    if (types && !types->contains(QString::fromLatin1(TypeName)))
        return;
    QByteArray block = savepoint->getData(QString::fromLatin1(TypeName));
    if (block.isEmpty())
        return;
    Handler *controller = Handler::getInstance();
    qel::history::readArchiveBlock(block, [controller](qel::io::VyrTarFile *a) { return controller->load(a); });
    if (qel::scene::GlobalScene::exists())
        qel::scene::GlobalScene::get()->triggerUpdate();
}

} // namespace collision
} // namespace qel
