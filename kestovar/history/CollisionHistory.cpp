#include "kestovar/history/CollisionHistory.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kestovar/controller/Handler.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QBuffer>
#include <QByteArray>
#include <QIcon>
#include <QSet>

#include <thread>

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
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    qel::history::HistoryHandler::getInstance()->unregisterType(QString::fromLatin1(TypeName));
}

void CollisionHistory::save(qel::history::Savepoint *savepoint)
{
    Handler *controller = Handler::getInstance();
    CollisionGroupsMap *groups = controller->getCollisionGroups();
    if (!savepoint || groups->empty() || !groups->begin()->second)
        return;
    QByteArray block;
    QBuffer buffer(&block);
    qel::io::VyrTarFile archive(&buffer);
    if (!archive.open(QIODevice::ReadWrite))
        return;
    bool saved = false;
    // The save waits for a command of the processor; a thread of its own keeps the
    // caller's (possibly a command thread's) event handling out of that wait.
    std::thread worker([&] { saved = controller->save(&archive); });
    worker.join();
    archive.close();
    if (saved)
        savepoint->addData(QString::fromLatin1(TypeName), block);
}

void CollisionHistory::restore(qel::main::Event *event)
{
    const auto *savepoint = static_cast<const qel::history::Savepoint *>(event->getSender());
    if (!savepoint)
        return;
    const auto *types = static_cast<const QSet<QString> *>(event->getData());
    if (types && !types->contains(QString::fromLatin1(TypeName)))
        return;
    QByteArray block = savepoint->getData(QString::fromLatin1(TypeName));
    if (block.isEmpty())
        return;
    QBuffer buffer(&block);
    qel::io::VyrTarFile archive(&buffer);
    if (!archive.open(QIODevice::ReadOnly))
        return;
    Handler *controller = Handler::getInstance();
    std::thread worker([&] { controller->load(&archive); });
    worker.join();
    archive.close();
    if (qel::scene::GlobalScene::exists())
        qel::scene::GlobalScene::get()->triggerUpdate();
}

} // namespace collision
} // namespace qel
