/*
 * Gives the kernel access to the level-of-detail module through two C functions. getFactory()
 * hands out the single factory, made on the first call, and recycleFactory() deletes it; the
 * modules it creates share its information object.
 */
#include "tessik/LodModule.h"

#include "kernel/main/modules/InformationObject.h"

#include <QUrl>

static void initialiseLodResources()
{
    // Q_INIT_RESOURCE must be used outside any namespace.
    Q_INIT_RESOURCE(tessik);
}

namespace qel {
namespace lod {

LodModule::LodModuleFactory *LodModule::LodModuleFactory::mp_Instance = nullptr;

LodModule::LodModuleFactory *LodModule::LodModuleFactory::getInstance()
{
    if (!mp_Instance)
        mp_Instance = new LodModuleFactory();
    return mp_Instance;
}

LodModule::LodModuleFactory::LodModuleFactory()
{
    // Comes first so that ":/" paths into the tessik resources can be resolved once the
    // information object exists.
    initialiseLodResources();
    mp_InformationObject = new qel::main::InformationObject(QStringLiteral("A module for level of detail options"),
                                                            QStringLiteral("LOD"),
                                                            QStringLiteral(":/tessik/image/lod.png"), QUrl(), QUrl());
}

LodModule::LodModuleFactory::~LodModuleFactory()
{
    // Without this reset a later getInstance() would return the deleted factory instead of making
    // a new one.
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

qel::main::Module *LodModule::LodModuleFactory::createModule()
{
    return new LodModule(mp_InformationObject);
}

LodModule::LodModule(qel::main::InformationObject *information) : Module(information)
{
}

LodModule::~LodModule() = default;

} // namespace lod
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::lod::LodModule::LodModuleFactory::getInstance();
}

void recycleFactory()
{
    delete qel::lod::LodModule::LodModuleFactory::getInstance();
}

}
