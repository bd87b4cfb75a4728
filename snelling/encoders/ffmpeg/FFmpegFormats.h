#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace qel {
namespace grab {
namespace video {
namespace ffmpeg {

/// One file type the plug-in writes: the container, the encoder and the pixel format it
/// is fed, and whether it follows the bit-rate setting (the lossless one does not).
struct FFmpegFormat
{
    const char *extension;
    const char *description;
    const char *muxer;
    const char *encoderName;
    AVPixelFormat pixelFormat;
    bool usesBitRate;
};

/// MP4, AVI and MKV, in that order.
const FFmpegFormat *formats(int *count);
/// The encoder of the format on this machine, or null when libavcodec lacks it.
const AVCodec *findEncoder(const FFmpegFormat &format);

} // namespace ffmpeg
} // namespace video
} // namespace grab
} // namespace qel
