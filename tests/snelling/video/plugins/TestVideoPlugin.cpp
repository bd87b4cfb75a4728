// Small encoder plug-ins for the registry tests, one source built four times:
//   1 "video_alpha"  registers "avi" and "MOV", answers true, lists its record
//   2 "Video_beta"   registers "AVI" (refused: alpha, first by name without regard to case, has it) and "webm", answers true
//   3 "video_gamma"  exports nothing
//   4 "video_delta"  registers "ogv" and answers false (to be unloaded with it)

#include "tests/snelling/video/NamedEncoder.h"

#include "snelling/video/VideoEncoder.h"

#include "kernel/main/app/ThirdPartyInfos.h"

using qel::grab::video::Encoder;
using qel::grab::video::VideoEncoder;

#if TEST_PLUGIN_KIND != 3

namespace {

using videotest::createNamed;

char g_AlphaAvi[] = "alpha avi";
char g_AlphaMov[] = "alpha mov";
char g_BetaAvi[] = "beta avi";
char g_BetaWebm[] = "beta webm";
char g_DeltaOgv[] = "delta ogv";

} // namespace

extern "C" Q_DECL_EXPORT bool doRegister()
{
    VideoEncoder *host = VideoEncoder::getInstance();
#if TEST_PLUGIN_KIND == 1
    host->registerEncoder(&createNamed, QStringLiteral("avi"), QStringLiteral("Alpha AVI"), g_AlphaAvi);
    host->registerEncoder(&createNamed, QStringLiteral("MOV"), QStringLiteral("Alpha MOV"), g_AlphaMov);
    return true;
#elif TEST_PLUGIN_KIND == 2
    host->registerEncoder(&createNamed, QStringLiteral("AVI"), QStringLiteral("Beta AVI"), g_BetaAvi);
    host->registerEncoder(&createNamed, QStringLiteral("webm"), QStringLiteral("Beta WEBM"), g_BetaWebm);
    return true;
#else
    host->registerEncoder(&createNamed, QStringLiteral("ogv"), QStringLiteral("Delta OGV"), g_DeltaOgv);
    return false;
#endif
}

extern "C" Q_DECL_EXPORT qel::main::ThirdPartyInfos getInfos()
{
    return qel::main::ThirdPartyInfos(QStringLiteral("test plug-in %1").arg(TEST_PLUGIN_KIND), QString(), QString(),
                                      QString());
}

#else

extern "C" Q_DECL_EXPORT int notAnEncoderPlugin()
{
    return 3;
}

#endif
