// The exports through which the model-loader host finds this reader.

#include "kernel/main/app/ThirdPartyInfos.h"
#include "ostrel/io/Importer.h"
#include "vannet/PLYLoader.h"

namespace {

// Set once the importer has accepted the loader, so that a repeated doRegister call answers true
// without registering a second time.
bool g_Registered = false;

// Handed to the importer as a function pointer; each call makes a fresh loader, and nothing here
// keeps or deletes it.
qel::io::scene::Loader *createPlyLoader()
{
    return new qel::io::scene::ply::PLYLoader();
}

} // namespace

extern "C" Q_DECL_EXPORT bool doRegister()
{
    if (g_Registered)
        return true;
    // A refused registration leaves the flag false, so a later call tries again.
    g_Registered = qel::io::scene::Importer::getInstance()->registerLoader(
        &createPlyLoader, QStringLiteral("PLY"), QStringLiteral("Stanford Triangle Format"));
    return g_Registered;
}

extern "C" Q_DECL_EXPORT qel::main::ThirdPartyInfos getInfos()
{
    return qel::main::ThirdPartyInfos(
        QStringLiteral("vannet"), QStringLiteral("Loads 'Stanford Triangle Format' (PLY) models"), QString(),
        QStringLiteral("<p><b>vannet</b> reads meshes in the Stanford Triangle Format (PLY), ASCII and "
                       "binary, with the program's own PLY reader.</p><p>The PLY format was designed by "
                       "Greg Turk at Stanford University.</p>"));
}
