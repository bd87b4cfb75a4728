#pragma once

#include "snelling/video/Encoder.h"

#include <QByteArray>

#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace qel {
namespace grab {
namespace video {
namespace ffmpeg {

struct FFmpegFormat;

/// Encodes the raw frames of the chunks into one of the plug-in's formats through
/// libavcodec and libavformat, writing through the base's output file (a seekable I/O
/// context of its own), so the host's rules for opening, aborting and removing the file
/// hold. Frames are converted from BGRA with libswscale and stamped at the fps setting.
///
/// startEncoding opens everything (grabbing thread); encodeChunk runs in the encoding
/// thread; the last chunk (also a null one) flushes the encoder and writes the trailer;
/// finishEncoding does that when no last chunk came and frees everything.
class FFmpegEncoder : public Encoder
{
public:
    explicit FFmpegEncoder(const FFmpegFormat *format);
    ~FFmpegEncoder() override;

    static Encoder *create(void *format);

protected:
    bool startEncoding(QIODevice *firstChunk, bool last) override;
    bool encodeChunk(QIODevice *chunk, bool last) override;
    void finishEncoding() override;

private:
    bool open();
    bool encodeFrame(const uchar *pixels);
    bool sendAndWrite(AVFrame *frame);
    bool flush();
    void release();

    static int writePacket(void *opaque, uint8_t *buffer, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);

    const FFmpegFormat *mp_Format;
    AVFormatContext *mp_Container = nullptr;
    AVCodecContext *mp_Codec = nullptr;
    AVStream *mp_Stream = nullptr;
    AVIOContext *mp_IO = nullptr;
    SwsContext *mp_Scaler = nullptr;
    AVFrame *mp_Frame = nullptr;
    AVPacket *mp_Packet = nullptr;
    QByteArray m_FrameBuffer;
    int64_t m_NextPts = 0;
    bool m_HeaderWritten = false;
    bool m_Flushed = false;
};

} // namespace ffmpeg
} // namespace video
} // namespace grab
} // namespace qel
