// The plug-in's entry points: the grabbing module's encoder host calls doRegister and
// getInfos once after loading the library.

#include "snelling/encoders/ffmpeg/FFmpegEncoder.h"
#include "snelling/encoders/ffmpeg/FFmpegFormats.h"
#include "snelling/video/VideoEncoder.h"

#include "kernel/main/app/ThirdPartyInfos.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

using namespace qel::grab::video;

// Offers each entry of the format table to the host, passing the create function together with the
// entry that create later receives as its argument. The result is true as soon as one format was
// registered, so a library build lacking some encoders still gives a usable plug-in.
extern "C" Q_DECL_EXPORT bool doRegister()
{
    // The libraries' own progress lines would flood the program's console; errors stay.
    av_log_set_level(AV_LOG_ERROR);
    int count = 0;
    const ffmpeg::FFmpegFormat *formats = ffmpeg::formats(&count);
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const ffmpeg::FFmpegFormat &format = formats[i];
        // Both halves are needed, as open looks up the same encoder and container; a build without
        // libx264, for instance, offers no MP4 but can still offer AVI.
        if (ffmpeg::findEncoder(format) == nullptr || av_guess_format(format.muxer, nullptr, nullptr) == nullptr)
            continue;
        // The const is cast away just to fit the untyped argument; create restores it, and the
        // table has static lifetime.
        any |= VideoEncoder::getInstance()->registerEncoder(&ffmpeg::FFmpegEncoder::create,
                                                             QString::fromLatin1(format.extension),
                                                             QString::fromLatin1(format.description),
                                                             const_cast<ffmpeg::FFmpegFormat *>(&format));
    }
    return any;
}

extern "C" Q_DECL_EXPORT qel::main::ThirdPartyInfos getInfos()
{
    // The four library versions are fixed by the headers at compile time, whereas av_version_info
    // reports the FFmpeg that is actually loaded.
    const QString libraries = QStringLiteral("libavformat %1, libavcodec %2, libavutil %3, libswscale %4 (FFmpeg %5)")
                                  .arg(QString::fromLatin1(AV_STRINGIFY(LIBAVFORMAT_VERSION)),
                                       QString::fromLatin1(AV_STRINGIFY(LIBAVCODEC_VERSION)),
                                       QString::fromLatin1(AV_STRINGIFY(LIBAVUTIL_VERSION)),
                                       QString::fromLatin1(AV_STRINGIFY(LIBSWSCALE_VERSION)),
                                       QString::fromLatin1(av_version_info()));
    return qel::main::ThirdPartyInfos(QStringLiteral("FFmpeg video encoders"),
                                      QStringLiteral("Writes MP4 (H.264), AVI (MPEG-4 Part 2) and MKV (FFV1) videos"),
                                      libraries, QString::fromLatin1(avcodec_license()));
}
