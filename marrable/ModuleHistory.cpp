/*
 * Gives the history library its C entry points: getFactory hands out one shared factory, built on
 * first use, and recycleFactory deletes it. The factory makes modules and brings the library's
 * resources in before it names an icon from them. The "History" event category is registered in
 * createModule but unregistered in the module's destructor, so the two halves of that pairing sit
 * in different classes.
 */
#include "marrable/ModuleHistory.h"

#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/InformationObject.h"

#include <QUrl>

static void initialiseHistoryResources()
{
    // Q_INIT_RESOURCE must be used outside any namespace.
    Q_INIT_RESOURCE(marrable);
}

namespace qel {
namespace history {

namespace {
const QString Category = QStringLiteral("History");
}

ModuleHistory::ModuleHistoryFactory *ModuleHistory::ModuleHistoryFactory::mp_Instance = nullptr;

ModuleHistory::ModuleHistoryFactory *ModuleHistory::ModuleHistoryFactory::getInstance()
{
    // No lock guards this check, so the first calls must not come from two threads at once.
    if (!mp_Instance)
        mp_Instance = new ModuleHistoryFactory();
    return mp_Instance;
}

ModuleHistory::ModuleHistoryFactory::ModuleHistoryFactory()
{
    initialiseHistoryResources();
    mp_InformationObject = new qel::main::InformationObject(
        QStringLiteral("Can take savepoints of the program state"), QStringLiteral("History"),
        QStringLiteral(":/marrable/image/showsavepoints.png"), QUrl(), QUrl());
}

ModuleHistory::ModuleHistoryFactory::~ModuleHistoryFactory()
{
    // Cleared so that a later getInstance builds a new factory instead of returning a dangling
    // pointer.
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

qel::main::Module *ModuleHistory::ModuleHistoryFactory::createModule()
{
    auto *module = new ModuleHistory(mp_InformationObject);
    // A module constructed without this method would still unregister the category when it is
    // destroyed.
    qel::events::EventHandler::getInstance()->registerEventTypes(Category);
    return module;
}

ModuleHistory::ModuleHistory(qel::main::InformationObject *information) : Module(information)
{
}

ModuleHistory::~ModuleHistory()
{
    qel::events::EventHandler::getInstance()->unregisterEventTypes(Category);
}

void ModuleHistory::doStartupActions(StatusCallback status)
{
    // An empty callback throws, as a status callback must always be given.
    status(QStringLiteral("Initializing history module"));
}

} // namespace history
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::history::ModuleHistory::ModuleHistoryFactory::getInstance();
}

void recycleFactory()
{
    delete qel::history::ModuleHistory::ModuleHistoryFactory::getInstance();
}

}
