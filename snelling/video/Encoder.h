#pragma once

#include "snelling/SnellingExport.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>

class QIODevice;
class QSemaphore;

namespace qel {
namespace io {
class StagedFile;
}
namespace grab {
namespace video {

/// Base of every video encoder a plug-in brings: owns the output file, queues the chunks
/// of raw frames the frame grabber hands over and feeds them, one after the other, to the
/// plug-in's encodeChunk in a thread of its own at idle priority.
///
/// A chunk is an open QIODevice (QBuffer or QTemporaryFile) holding whole frames back to
/// back: height rows of width pixels, top row first, 4 bytes a pixel as Qt reads them
/// back from a framebuffer (premultiplied ARGB32: blue, green, red, alpha on this
/// machine), positioned at its end.
///
/// Threads: the grabbing thread queues chunks (and runs startEncoding once), the encoding
/// thread runs encodeChunk, the owner's thread finishes or aborts; finishEncoding runs in
/// the owner's thread after the encoding thread has ended. The owner calls
/// waitForFinish or abortEncoding before deleting the encoder.
class SNELLING_EXPORT Encoder : public QObject
{
    Q_OBJECT
public:
    enum State {
        Idle = 0,
        Started = 1,
        Running = 2,
        Ended = 4,
        StartFailed = 8
    };

    Encoder();
    ~Encoder() override;
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    /// Stores the numbers, then opens the output file: written beside the target and moved
    /// over it only when the video is complete, so a failed or aborted video leaves a file
    /// already there as it was. An odd width or height is refused before any file exists.
    /// False (logged, errorString()) on failure.
    bool setOutputParameters(const QString &fileName, int width, int height, int framesPerSecond, int bitRate);

    /// Queues one chunk; the encoder owns it from a true answer on. The first chunk
    /// starts the plug-in (startEncoding) and the encoding thread. False (the chunk stays
    /// the caller's) when starting failed, when an earlier chunk could not be encoded, or
    /// for a null chunk that is not the last. last announces the final chunk; it may be
    /// null (no chunk could be made for the rest).
    bool encodeVideoChunk(QIODevice *chunk, bool last);
    /// Waits until every queued chunk is encoded, then completes the file (finishEncoding),
    /// moves it over the target and cleans up. False (errorString()) when a chunk could not
    /// be encoded, starting failed or the file could not be completed.
    bool waitForFinish();
    /// Why the last setOutputParameters or waitForFinish failed, in the system's words
    /// where a write failed ("File too large"); owner's thread only.
    QString errorString() const { return m_Error; }

    /// Whether a chunk could not be encoded (the owner's file is incomplete).
    bool hasFailed() const { return m_Failed.load(); }
    int getState() const { return m_State.load(); }
    int getWidth() const { return m_Width; }
    int getHeight() const { return m_Height; }
    int getFramesPerSecond() const { return m_FramesPerSecond; }
    int getBitRate() const { return m_BitRate; }
    bool isAborted() const { return m_Aborted.load(); }
    /// Bytes of one frame (4 a pixel).
    qint64 frameBytes() const { return qint64(m_Width) * qint64(m_Height) * 4; }

    /// 0 below 0, 255 above 255, else the value truncated toward zero.
    static quint8 clamp(double value);

public slots:
    /// Stops encoding after the chunk in hand, drops the queued chunks and what was written
    /// (the target stays as it was) and cleans up.
    void abortEncoding();

signals:
    /// -1 when the encoding thread starts, then percentages while waitForFinish runs.
    void progressChanged(int percent);

protected:
    /// Called once, in the grabbing thread, with the first chunk before it is queued; the
    /// chunk is handed to encodeChunk afterwards, so it must not be consumed here.
    virtual bool startEncoding(QIODevice *firstChunk, bool last) = 0;
    /// Called in the encoding thread for every chunk in queue order; chunk is null only
    /// when last is true. The base deletes the chunk afterwards.
    virtual bool encodeChunk(QIODevice *chunk, bool last) = 0;
    /// Called by every clean-up after the encoding thread has ended (also when starting
    /// failed, nothing was queued or the encoding was aborted, see isAborted): completes
    /// and releases what the plug-in wrote.
    virtual void finishEncoding() = 0;

    /// The output file, open between setOutputParameters and the clean-up; null outside.
    /// Plug-ins write their result here (it may seek); a write fails whole or not at all.
    QIODevice *outputFile() const;

private:
    class Runner;
    friend class Runner;

    /// keep: move the completed file over the target (else it is dropped).
    bool cleanUp(bool keep = false);
    void stopRunner();

    io::StagedFile *mp_File = nullptr;
    QString m_Error;
    std::atomic<bool> m_Aborted{false};
    std::atomic<bool> m_Failed{false};
    int m_Width = 0;
    int m_Height = 0;
    int m_FramesPerSecond = 0;
    int m_BitRate = 0;
    std::atomic<int> m_State{Idle};
    std::deque<QIODevice *> m_Queue;
    QMutex m_Mutex;
    QSemaphore *mp_Semaphore = nullptr;
    Runner *mp_Runner = nullptr;
    int m_EncodedChunks = 0;
    int m_TotalChunks = 0;
};

} // namespace video
} // namespace grab
} // namespace qel
