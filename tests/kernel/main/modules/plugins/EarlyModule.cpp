// A module library whose name sorts before the test module's: its module looks up the
// test module's command when it is created, which works only when every library was
// loaded before the first module is made.
#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/modules/ModuleManager.h"

#include <QCoreApplication>
#include <QVariant>

namespace {

class EarlyModule : public qel::main::Module
{
public:
    explicit EarlyModule(qel::main::InformationObject *information) : Module(information)
    {
        const bool found = qel::main::ModuleManager::getInstance()->getCommand("testmoduleprobe") != nullptr;
        qApp->setProperty("earlyModuleSawProbe", found);
    }
};

class EarlyModuleFactory : public qel::main::ModuleFactory
{
public:
    EarlyModuleFactory()
    {
        mp_InformationObject = new qel::main::InformationObject("Made before the test module", "EarlyModule",
                                                                QString());
    }
    qel::main::Module *createModule() override { return new EarlyModule(mp_InformationObject); }
};

EarlyModuleFactory *instance = nullptr;

} // namespace

extern "C" Q_DECL_EXPORT qel::main::ModuleFactory *getFactory()
{
    if (!instance)
        instance = new EarlyModuleFactory();
    return instance;
}

extern "C" Q_DECL_EXPORT void recycleFactory()
{
    delete instance;
    instance = nullptr;
}
