/*
 * Turns chunks of raw frames into a video file with the FFmpeg libraries. startEncoding builds the
 * whole chain of container, codec, I/O context and scaler; encodeChunk then cuts each chunk into
 * frames, which are converted, stamped, encoded and muxed one after another. The muxer's bytes
 * come back through the writePacket and seek callbacks into the base's output file. flush ends the
 * stream, and release takes the chain down again after success, failure or abort.
 */
#include "snelling/encoders/ffmpeg/FFmpegEncoder.h"

#include "snelling/encoders/ffmpeg/FFmpegFormats.h"

#include "kernel/util/Logger.h"

#include <QIODevice>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstdio>

namespace qel {
namespace grab {
namespace video {
namespace ffmpeg {

namespace {

// Size in bytes (65536) of the buffer in which libavformat collects output before it calls
// writePacket.
constexpr int IOBufferSize = 1 << 16;

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return QString::fromLocal8Bit(text);
}

} // namespace

FFmpegEncoder::FFmpegEncoder(const FFmpegFormat *format) : mp_Format(format) {}

FFmpegEncoder::~FFmpegEncoder()
{
    release();
}

// The format must really be an FFmpegFormat and outlive the encoder, because only the pointer is
// kept; the plug-in passes entries of its static table.
Encoder *FFmpegEncoder::create(void *format)
{
    return new FFmpegEncoder(static_cast<const FFmpegFormat *>(format));
}

// The opaque pointer is the encoder that open handed to avio_alloc_context. A partial write counts
// as an I/O error, since a muxer can't continue over missing bytes.
int FFmpegEncoder::writePacket(void *opaque, uint8_t *buffer, int size)
{
    QIODevice *file = static_cast<FFmpegEncoder *>(opaque)->outputFile();
    if (file == nullptr || !file->isOpen())
        return AVERROR(EIO);
    const qint64 written = file->write(reinterpret_cast<const char *>(buffer), size);
    return written == size ? size : AVERROR(EIO);
}

// Lets muxers go back and fill in sizes or indexes they learn only later. AVSEEK_SIZE asks for the
// file size without moving, and the AVSEEK_FORCE bit is masked out because it doesn't change the
// target. Example: SEEK_END with offset -8 in a 100-byte file gives 92.
int64_t FFmpegEncoder::seek(void *opaque, int64_t offset, int whence)
{
    QIODevice *file = static_cast<FFmpegEncoder *>(opaque)->outputFile();
    if (file == nullptr || !file->isOpen())
        return AVERROR(EIO);
    qint64 target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return file->size();
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = file->pos() + offset;
        break;
    case SEEK_END:
        target = file->size() + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0 || !file->seek(target))
        return AVERROR(EIO);
    return target;
}

// Returns false at the first failing step and leaves what was built so far to startEncoding, which
// calls release.
bool FFmpegEncoder::open()
{
    const int width = getWidth();
    const int height = getHeight();
    const int fps = getFramesPerSecond();
    if (outputFile() == nullptr || width <= 0 || height <= 0 || fps <= 0)
        return false;
    const AVCodec *codec = findEncoder(*mp_Format);
    const AVOutputFormat *container = av_guess_format(mp_Format->muxer, nullptr, nullptr);
    if (codec == nullptr || container == nullptr) {
        QEL_LOG(qel::log::Warning, "Video", "FFmpeg: no %s encoder or %s container", mp_Format->encoderName,
                mp_Format->muxer);
        return false;
    }
    if (avformat_alloc_output_context2(&mp_Container, container, nullptr, nullptr) < 0 || mp_Container == nullptr)
        return false;
    mp_Stream = avformat_new_stream(mp_Container, nullptr);
    mp_Codec = avcodec_alloc_context3(codec);
    if (mp_Stream == nullptr || mp_Codec == nullptr)
        return false;
    mp_Codec->width = width;
    mp_Codec->height = height;
    // One tick lasts one frame, so a plain frame counter serves as timestamp: at 25 fps, frame 50
    // is shown at 2 seconds.
    mp_Codec->time_base = AVRational{1, fps};
    mp_Codec->framerate = AVRational{fps, 1};
    mp_Codec->pix_fmt = mp_Format->pixelFormat;
    if (mp_Format->usesBitRate && getBitRate() > 0)
        mp_Codec->bit_rate = getBitRate();
    // As many threads as the encoder likes, as the ffmpeg program gives it.
    mp_Codec->thread_count = 0;
    // Containers such as MP4 keep the codec's setup data in their own header instead of in the
    // stream. The flag has to be set before avcodec_open2, which produces that data.
    if (mp_Container->oformat->flags & AVFMT_GLOBALHEADER)
        mp_Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(mp_Codec, codec, nullptr);
    if (result < 0) {
        QEL_LOG(qel::log::Warning, "Video", "FFmpeg: couldn't open the %s encoder: %s", mp_Format->encoderName,
                qPrintable(errorText(result)));
        return false;
    }
    // Must follow avcodec_open2, so that the setup data the encoder generated is copied into the
    // stream too.
    if (avcodec_parameters_from_context(mp_Stream->codecpar, mp_Codec) < 0)
        return false;
    // Only a suggestion: avformat_write_header may choose another time base for the stream, which
    // is why sendAndWrite rescales every packet.
    mp_Stream->time_base = mp_Codec->time_base;
    mp_Stream->avg_frame_rate = mp_Codec->framerate;

    auto *buffer = static_cast<unsigned char *>(av_malloc(IOBufferSize));
    if (buffer == nullptr)
        return false;
    mp_IO = avio_alloc_context(buffer, IOBufferSize, 1, this, nullptr, &FFmpegEncoder::writePacket, &FFmpegEncoder::seek);
    if (mp_IO == nullptr) {
        // Without a context nobody else holds the buffer. Once the context exists, release frees
        // the buffer through it.
        av_free(buffer);
        return false;
    }
    mp_IO->seekable = AVIO_SEEKABLE_NORMAL;
    mp_Container->pb = mp_IO;
    mp_Container->flags |= AVFMT_FLAG_CUSTOM_IO;
    result = avformat_write_header(mp_Container, nullptr);
    if (result < 0) {
        QEL_LOG(qel::log::Warning, "Video", "FFmpeg: couldn't write the %s header: %s", mp_Format->muxer,
                qPrintable(errorText(result)));
        return false;
    }
    // From here on a trailer may be written; flush checks this because av_write_trailer needs a
    // successful header first.
    m_HeaderWritten = true;

    mp_Frame = av_frame_alloc();
    mp_Packet = av_packet_alloc();
    if (mp_Frame == nullptr || mp_Packet == nullptr)
        return false;
    // av_frame_get_buffer works out the plane sizes from these three fields, so they come first.
    mp_Frame->format = mp_Codec->pix_fmt;
    mp_Frame->width = width;
    mp_Frame->height = height;
    if (av_frame_get_buffer(mp_Frame, 0) < 0)
        return false;
    // Source and target sizes are equal; only the pixel format changes.
    mp_Scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, mp_Codec->pix_fmt, SWS_BICUBIC, nullptr,
                               nullptr, nullptr);
    if (mp_Scaler == nullptr)
        return false;
    m_FrameBuffer.resize(int(frameBytes()));
    m_NextPts = 0;
    m_Flushed = false;
    return true;
}

// Releases first, so an instance can be started again. The size limit keeps the int conversion in
// open from overflowing. The chunk passed here is not read; frames enter through encodeChunk.
bool FFmpegEncoder::startEncoding(QIODevice *, bool)
{
    release();
    if (frameBytes() <= 0 || frameBytes() > qint64(INT32_MAX) || !open()) {
        release();
        return false;
    }
    return true;
}

// A null frame tells the encoder to drain. One frame may yield no packet or several, so the loop
// reads until the encoder wants more input (EAGAIN) or is empty (EOF); both count as success.
bool FFmpegEncoder::sendAndWrite(AVFrame *frame)
{
    int result = avcodec_send_frame(mp_Codec, frame);
    if (result < 0) {
        QEL_LOG(qel::log::Warning, "Video", "FFmpeg: couldn't encode a frame: %s", qPrintable(errorText(result)));
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(mp_Codec, mp_Packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        // Example: at 25 fps with a stream time base of 1/12800, timestamp 3 becomes 1536.
        av_packet_rescale_ts(mp_Packet, mp_Codec->time_base, mp_Stream->time_base);
        mp_Packet->stream_index = mp_Stream->index;
        result = av_interleaved_write_frame(mp_Container, mp_Packet);
        av_packet_unref(mp_Packet);
        if (result < 0) {
            QEL_LOG(qel::log::Warning, "Video", "FFmpeg: couldn't write a packet: %s", qPrintable(errorText(result)));
            return false;
        }
    }
}

bool FFmpegEncoder::encodeFrame(const uchar *pixels)
{
    // The encoder may still hold a reference to the previous picture; this gives the frame a
    // buffer of its own before it is overwritten.
    if (av_frame_make_writable(mp_Frame) < 0)
        return false;
    const uint8_t *source[1] = {pixels};
    // Four bytes per BGRA pixel and no row padding: a width of 640 gives 2560 bytes.
    const int stride[1] = {getWidth() * 4};
    sws_scale(mp_Scaler, source, stride, 0, getHeight(), mp_Frame->data, mp_Frame->linesize);
    mp_Frame->pts = m_NextPts++;
    return sendAndWrite(mp_Frame);
}

bool FFmpegEncoder::flush()
{
    if (m_Flushed || !m_HeaderWritten || mp_Codec == nullptr)
        return true;
    // Set before the work, so the last chunk and finishEncoding can't both end the stream, even
    // when draining fails. The trailer is attempted in that case too, and avio_flush pushes out
    // the bytes still buffered.
    m_Flushed = true;
    const bool drained = sendAndWrite(nullptr);
    const int result = av_write_trailer(mp_Container);
    avio_flush(mp_IO);
    return drained && result >= 0;
}

bool FFmpegEncoder::encodeChunk(QIODevice *chunk, bool last)
{
    if (mp_Codec == nullptr || mp_Frame == nullptr)
        return false;
    if (chunk != nullptr) {
        const qint64 frame = frameBytes();
        const qint64 size = chunk->size();
        // Frames may not span chunks. With frames of 1228800 bytes, a chunk of 2457600 holds two,
        // and one byte more is refused.
        if (size % frame != 0) {
            QEL_LOG(qel::log::Warning, "Video", "FFmpeg: a chunk of %lld bytes doesn't hold whole frames of %lld bytes",
                    static_cast<long long>(size), static_cast<long long>(frame));
            return false;
        }
        if (!chunk->seek(0))
            return false;
        for (qint64 frames = size / frame; frames > 0; --frames) {
            char *data = m_FrameBuffer.data();
            qint64 done = 0;
            // A read may deliver less than requested, so it repeats until the frame is full; an
            // early end or an error fails the chunk.
            while (done < frame) {
                const qint64 got = chunk->read(data + done, frame - done);
                if (got <= 0)
                    return false;
                done += got;
            }
            if (!encodeFrame(reinterpret_cast<const uchar *>(data)))
                return false;
        }
    }
    return last ? flush() : true;
}

void FFmpegEncoder::finishEncoding()
{
    // After an abort or a failure no trailer is written; the resources are freed either way.
    if (!isAborted() && !hasFailed())
        flush();
    release();
}

// May be called repeatedly and on a half-built chain, since each pointer ends up null. The stream
// belongs to the container and is just forgotten. The I/O buffer is freed through the context
// because libavformat may have replaced the one allocated in open, and avio_context_free doesn't
// free it.
void FFmpegEncoder::release()
{
    sws_freeContext(mp_Scaler);
    mp_Scaler = nullptr;
    av_frame_free(&mp_Frame);
    av_packet_free(&mp_Packet);
    avcodec_free_context(&mp_Codec);
    if (mp_Container != nullptr) {
        mp_Container->pb = nullptr;
        avformat_free_context(mp_Container);
        mp_Container = nullptr;
    }
    mp_Stream = nullptr;
    if (mp_IO != nullptr) {
        av_freep(&mp_IO->buffer);
        avio_context_free(&mp_IO);
    }
    m_HeaderWritten = false;
}

} // namespace ffmpeg
} // namespace video
} // namespace grab
} // namespace qel
