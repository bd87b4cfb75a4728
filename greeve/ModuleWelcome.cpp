/*
 * Plugs the welcome screen into the application as a module. getFactory hands out one factory,
 * created on first use, and the modules it creates share its information object. At start-up a
 * module reports its status and then runs the command for the window by name, so no window class
 * is needed here.
 */
#include "greeve/ModuleWelcome.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/modules/InformationObject.h"

#include <QUrl>

namespace qel {
namespace welcome {

ModuleWelcome::ModuleWelcomeFactory *ModuleWelcome::ModuleWelcomeFactory::mp_Instance = nullptr;

ModuleWelcome::ModuleWelcomeFactory *ModuleWelcome::ModuleWelcomeFactory::getInstance()
{
    if (!mp_Instance)
        mp_Instance = new ModuleWelcomeFactory();
    return mp_Instance;
}

ModuleWelcome::ModuleWelcomeFactory::ModuleWelcomeFactory()
{
    mp_InformationObject = new qel::main::InformationObject(QStringLiteral("offers a welcome screen on QEL startup"),
                                                            QStringLiteral("Welcome"), QString(), QUrl(), QUrl());
}

ModuleWelcome::ModuleWelcomeFactory::~ModuleWelcomeFactory()
{
    // Without this reset, getInstance would return the deleted factory after recycleFactory; with
    // it, the next call builds a new one.
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

qel::main::Module *ModuleWelcome::ModuleWelcomeFactory::createModule()
{
    return new ModuleWelcome(mp_InformationObject);
}

ModuleWelcome::ModuleWelcome(qel::main::InformationObject *information) : Module(information)
{
}

ModuleWelcome::~ModuleWelcome() = default;

void ModuleWelcome::doStartupActions(StatusCallback status)
{
    status(QStringLiteral("Initializing welcome screen"));
    qel::main::Overseer::getInstance()->executeNativeCommand(QStringLiteral("showwelcomegui"));
}

} // namespace welcome
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::welcome::ModuleWelcome::ModuleWelcomeFactory::getInstance();
}

void recycleFactory()
{
    // If no factory exists yet, getInstance creates one that is deleted at once.
    delete qel::welcome::ModuleWelcome::ModuleWelcomeFactory::getInstance();
}

}
