#pragma once

#include "snelling/SnellingExport.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QIODevice;

namespace qel {
namespace grab {
namespace render {
class FrameRenderer;
}
namespace video {
class Encoder;
class StepSource;
}

/// Records one scene panel into a video file: a grabbing thread renders frames off screen
/// into chunks (memory while enough is free, else temporary files) and hands them to the
/// encoder of the file's suffix, which encodes them in its own thread.
///
/// Clock-paced recording grabs a frame every 40 ms (frame k due at start + k × 40 ms; a
/// late frame moves the next one to the next free 40 ms slot, never a burst) until it is
/// finished or aborted; synced recording grabs one frame per step of a StepSource (the
/// current trajectory by default) from the current step to the last.
///
/// Threads: start, finish, abort and destruction run in one owner thread, which must not
/// be the application thread (the render objects are made and released there, waited
/// for). grabbingFinished and progressChanged come from the grabbing and encoding threads.
///
/// Lock order, per frame: the handler's mutex, then the scene's locks (all three, as the
/// image grab takes them); the shared context's mutex only briefly inside the drawer, as
/// for every view and the image grab. No call waits for the application thread while a
/// scene lock is held (the panel's camera and the trajectory steps are read before).
class SNELLING_EXPORT VideoHandler : public QObject
{
    Q_OBJECT
public:
    VideoHandler();
    ~VideoHandler() override;

    /// Clock-paced recording of panel (a scene panel, not owned) into fileName. Width and
    /// height 0 (either) take the panel's size; odd sizes are made even. False (logged)
    /// when it could not start.
    bool startGrabbing(const QString &fileName, int width, int height, QObject *panel);
    /// One frame per step of steps (taken over; null: the current trajectory).
    bool startSyncedGrabbing(const QString &fileName, int width, int height, QObject *panel,
                             video::StepSource *steps = nullptr);
    /// Stops grabbing and waits until every chunk is encoded. False (errorString()) when
    /// encoding failed or no frame was grabbed: a file already at the path stays as it was.
    bool finishGrabbing();
    /// Stops grabbing and encoding; nothing is written to the path.
    void abortGrabbing();
    /// Why finishGrabbing failed.
    QString errorString() const { return m_Error; }

    int width() const { return m_Width; }
    int height() const { return m_Height; }
    /// Frames written to chunks so far.
    int grabbedFrames() const { return m_Frames.load(); }
    /// Chunks handed to the encoder so far.
    int handedChunks() const { return m_Chunks.load(); }

signals:
    void grabbingFinished();
    void progressChanged(int percent);

public slots:
    /// The panel is gone: the next frame ends the recording. Any thread.
    void panelDestroyed();

private:
    class Grabber;
    class SyncedGrabber;

    bool start(Grabber *grabber, const QString &fileName, int width, int height, QObject *panel, bool highest);
    bool initStart(const QString &fileName, int width, int height, QObject *panel);
    void stopGrabber();
    void reset();
    /// A new open chunk, or null (logged).
    QIODevice *createChunkFile();
    /// Hands a full chunk over and makes a new one; false when none could be made.
    bool rollChunk(QIODevice *&chunk);
    /// Renders a frame into chunk; false when the recording has to end.
    bool grabPicture(QIODevice *chunk);
    void endGrabbing(QIODevice *chunk);
    void failStart();

    QString m_FileName;
    QString m_Error;
    QPointer<QObject> mp_Panel;
    QMutex m_Mutex;
    std::unique_ptr<render::FrameRenderer> mp_Renderer;
    std::unique_ptr<video::Encoder> mp_Encoder;
    std::unique_ptr<video::StepSource> mp_Steps;
    Grabber *mp_Grabber = nullptr;
    int m_Width = 0;
    int m_Height = 0;
    quint64 m_ChunkSizeLimit = 0;
    int m_FramesPerSecond = 25;
    int m_BitRate = 0;
    bool m_UseMemory = true;
    std::atomic<int> m_Frames{0};
    std::atomic<int> m_Chunks{0};
    std::atomic<bool> m_StartFailed{false};
};

} // namespace grab
} // namespace qel
