// A library that links against a module library but is no module itself: looking its
// exports up by name would find the linked module's getFactory.
#include "kernel/main/modules/ModuleFactory.h"

extern "C" qel::main::ModuleFactory *getFactory();

extern "C" bool qelTestLinkedLibraryReachesModule()
{
    return getFactory() != nullptr;
}
