#include "snelling/encoders/ffmpeg/FFmpegFormats.h"

namespace qel {
namespace grab {
namespace video {
namespace ffmpeg {

namespace {

// The frames come as blue, green, red, alpha bytes; alpha is not kept. The lossless
// format takes the colours as they are (0RGB32 is blue, green, red, padding in memory on
// this little-endian machine), the others the 4:2:0 planes players expect.
const FFmpegFormat g_Formats[] = {
    {"MP4", "MPEG-4 video, H.264", "mp4", "libx264", AV_PIX_FMT_YUV420P, true},
    {"AVI", "AVI video, MPEG-4 Part 2", "avi", "mpeg4", AV_PIX_FMT_YUV420P, true},
    {"MKV", "Matroska video, FFV1 lossless", "matroska", "ffv1", AV_PIX_FMT_0RGB32, false},
};

} // namespace

const FFmpegFormat *formats(int *count)
{
    *count = int(sizeof(g_Formats) / sizeof(g_Formats[0]));
    return g_Formats;
}

const AVCodec *findEncoder(const FFmpegFormat &format)
{
    return avcodec_find_encoder_by_name(format.encoderName);
}

} // namespace ffmpeg
} // namespace video
} // namespace grab
} // namespace qel
