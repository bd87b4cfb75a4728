// The exports through which the exporter library finds this writer.

#include "kernel/branwick/Exporter.h"
#include "kernel/main/app/ThirdPartyInfos.h"
#include "lisket/PLYSaver.h"

namespace {

bool g_Registered = false;

qel::io::scene::Saver *createPlySaver()
{
    return new qel::io::scene::ply::PLYSaver();
}

} // namespace

// A repeated call returns true without registering a second time. After a refused registration the
// flag stays false, so the next call tries again.
extern "C" Q_DECL_EXPORT bool doRegisterSaver()
{
    if (g_Registered)
        return true;
    const QString format = QStringLiteral("PLY");
    const QString description = QStringLiteral("Stanford Triangle Format");
    // The exporter receives the factory's address instead of a saver; each call of the factory
    // makes a new PLYSaver.
    g_Registered = qel::io::scene::Exporter::getInstance()->registerSaver(&createPlySaver, format, description);
    return g_Registered;
}

#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
// Returns a C++ object by value under an unmangled name, so the caller must be C++ code built with
// the same class layout.
extern "C" Q_DECL_EXPORT qel::main::ThirdPartyInfos getInfos()
{
    return qel::main::ThirdPartyInfos(
        QStringLiteral("lisket"), QStringLiteral("Saves 'Stanford Triangle Format' (PLY) models"), QString(),
        QStringLiteral("<p><b>lisket</b> writes meshes in the Stanford Triangle Format (PLY) with the "
                       "program's own PLY writer.</p><p>The PLY format was designed by Greg Turk at "
                       "Stanford University.</p>"));
}
