// A small module library for the module manager's tests: it registers a command from a
// static initialiser, reports its start-up, and leaves marks on the application object
// when it shuts down and when its factory is recycled.
#include "kernel/main/commands/Command.h"
#include "kernel/main/modules/Module.h"
#include "kernel/main/modules/ModuleFactory.h"

#include <QCoreApplication>
#include <QVariant>

namespace {

class ProbeCommand : public qel::main::Command
{
public:
    ProbeCommand()
        : Command(new qel::main::CommandDescriptor("Command of the test module", "testmoduleprobe"),
                  new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, "Test menu", 5,
                                                      "testmoduleprobe", "Probe"))
    {
    }
    static qel::main::Command *create() { return new ProbeCommand(); }
    void execute() override {}
};

// This runs while the library is being loaded, before getFactory() is called, so the command is
// known to the kernel without a module having been made.
const bool probeRegistered = qel::main::ModuleFactory::registerPrimaryCommand(&ProbeCommand::create);

class TestModule : public qel::main::Module
{
public:
    // The pointer comes from the factory, so modules made by the same factory share one
    // information object.
    explicit TestModule(qel::main::InformationObject *information) : Module(information)
    {
        // The menu name must equal the one in ProbeCommand's descriptor, otherwise the position
        // would belong to a menu without the Probe entry.
        setGUIPosition(qel::main::CommandGUIDescriptor::MainMenu, "Test menu", qel::main::MenuAndToolbarPosition(7));
    }
    bool hasGUI() const override { return true; }
    void doStartupActions(StatusCallback status) override
    {
        status("Initializing test module");
        // A property that was never set reads as 0 here, so the first start leaves 1 and a second
        // would leave 2. The count lives on the application object, where the test can read it
        // without linking to this library.
        qApp->setProperty("testModuleStarted", qApp->property("testModuleStarted").toInt() + 1);
    }
    void doShutdownActions() override
    {
        qApp->setProperty("testModuleShutDown", qApp->property("testModuleShutDown").toInt() + 1);
    }
};

class TestModuleFactory : public qel::main::ModuleFactory
{
public:
    static TestModuleFactory *getInstance()
    {
        if (!s_Instance)
            s_Instance = new TestModuleFactory();
        return s_Instance;
    }
    // Clearing the pointer lets getInstance() build a fresh factory after a deletion instead of
    // returning the deleted one.
    ~TestModuleFactory() override { s_Instance = nullptr; }
    qel::main::Module *createModule() override { return new TestModule(mp_InformationObject); }

private:
    TestModuleFactory()
    {
        mp_InformationObject = new qel::main::InformationObject("A module for tests", "TestModule", QString());
    }
    static TestModuleFactory *s_Instance;
};

TestModuleFactory *TestModuleFactory::s_Instance = nullptr;

} // namespace

extern "C" Q_DECL_EXPORT qel::main::ModuleFactory *getFactory()
{
    return TestModuleFactory::getInstance();
}

extern "C" Q_DECL_EXPORT void recycleFactory()
{
    // getInstance() makes a factory if there is none, so there is an object to delete in either
    // case, and the count below rises with each call.
    delete TestModuleFactory::getInstance();
    qApp->setProperty("testModuleRecycled", qApp->property("testModuleRecycled").toInt() + 1);
}
