/*
 * Records a panel's scene into a video file, either on a fixed 40 ms clock or one frame per step
 * of a step source. start prepares renderer, encoder and output file in the caller's thread, then
 * hands the renderer to a grabbing thread. That thread renders frames into a chunk, passes full
 * chunks to the encoder and announces its end with grabbingFinished. The owner then calls
 * finishGrabbing to complete the file or abortGrabbing to drop it; both stop the thread first and
 * end in reset, which makes the handler ready for another start. m_Mutex guards the panel pointer,
 * which can vanish at any time.
 */
#include "snelling/video/VideoHandler.h"

#include "snelling/gui/PanelView.h"
#include "snelling/render/FrameRenderer.h"
#include "snelling/video/Encoder.h"
#include "snelling/video/StepSource.h"
#include "snelling/video/VideoEncoder.h"
#include "snelling/video/VideoSettings.h"

#include "kernel/util/HugePages.h"
#include "kernel/util/Logger.h"
#include "kernel/util/MemInfo.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/SceneLocker.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <limits>

namespace qel {
namespace grab {

namespace {
/// The clock-paced recording's frame interval, whatever the fps setting says.
constexpr qint64 FrameIntervalMs = 40;
}

/// The clock-paced grabbing thread. The stop flag is set by other threads and read
/// between frames.
class VideoHandler::Grabber : public QThread
{
public:
    explicit Grabber(VideoHandler *handler) : mp_Handler(handler) { setObjectName(QStringLiteral("Grabber")); }
    std::atomic<bool> m_Stop{false};

protected:
    void run() override;
    VideoHandler *mp_Handler;
};

/// One frame per step of the handler's step source.
class VideoHandler::SyncedGrabber : public VideoHandler::Grabber
{
public:
    explicit SyncedGrabber(VideoHandler *handler) : Grabber(handler) { setObjectName(QStringLiteral("SyncedGrabber")); }

protected:
    void run() override;
};

void VideoHandler::Grabber::run()
{
    QIODevice *chunk = mp_Handler->createChunkFile();
    if (chunk == nullptr) {
        mp_Handler->failStart();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0; // the current frame's slot, in ms from the start
    while (!m_Stop.load()) {
        // Rolled before the frame, so a chunk always ends on a whole frame.
        if (!mp_Handler->rollChunk(chunk))
            break;
        if (!mp_Handler->grabPicture(chunk)) {
            m_Stop.store(true);
            break;
        }
        // The next free slot of the 40 ms grid: a late frame is followed by the next
        // slot, never by frames at once to catch up.
        const qint64 now = clock.elapsed();
        // A frame done at 10 ms gives max(40, 40), so the next starts at 40. One done at 95 ms
        // gives max(40, 120), so the slots at 40 and 80 are skipped.
        due = std::max(due + FrameIntervalMs, (now / FrameIntervalMs + 1) * FrameIntervalMs);
        while (!m_Stop.load()) {
            const qint64 left = due - clock.elapsed();
            if (left <= 0)
                break;
            // Naps of at most 10 ms keep the stop flag noticed quickly even when most of the slot
            // is left.
            QThread::msleep(quint64(std::min<qint64>(left, 10)));
        }
    }
    mp_Handler->endGrabbing(chunk);
}

void VideoHandler::SyncedGrabber::run()
{
    QIODevice *chunk = mp_Handler->createChunkFile();
    if (chunk == nullptr) {
        mp_Handler->failStart();
        return;
    }
    video::StepSource *steps = mp_Handler->mp_Steps.get();
    quint64 step = steps->currentStep();
    quint64 count = steps->stepCount();
    for (; !m_Stop.load() && count != 0 && step < count; ++step) {
        if (!mp_Handler->rollChunk(chunk))
            break;
        // Step 50 of 200 reports 25. The last step, 199, reports 99, so the loop itself never
        // reports 100.
        emit mp_Handler->progressChanged(int(double(step) / double(count) * 100.0));
        steps->setPosition(step);
        // Moving the scene runs on another thread and the result may have changed meanwhile, so
        // the count is read again before the step is grabbed.
        count = steps->stepCount();
        if (step >= count)
            break;
        if (!mp_Handler->grabPicture(chunk))
            break;
    }
    mp_Handler->endGrabbing(chunk);
}

VideoHandler::VideoHandler() = default;

VideoHandler::~VideoHandler()
{
    // The grabbing thread has to end first because it still uses the encoder and the renderer, and
    // the encoder must be aborted before reset deletes it.
    stopGrabber();
    if (mp_Encoder)
        mp_Encoder->abortEncoding();
    reset();
}

bool VideoHandler::startGrabbing(const QString &fileName, int width, int height, QObject *panel)
{
    return start(new Grabber(this), fileName, width, height, panel, true);
}

bool VideoHandler::startSyncedGrabbing(const QString &fileName, int width, int height, QObject *panel,
                                       video::StepSource *steps)
{
    mp_Steps.reset(steps != nullptr ? steps : new video::TrajectorySteps());
    return start(new SyncedGrabber(this), fileName, width, height, panel, false);
}

bool VideoHandler::start(Grabber *grabber, const QString &fileName, int width, int height, QObject *panel, bool highest)
{
    // Checked before the counters are cleared, so a refused second start leaves the numbers of the
    // running recording alone.
    if (mp_Grabber != nullptr) {
        delete grabber;
        return false;
    }
    m_Frames.store(0);
    m_Chunks.store(0);
    m_StartFailed.store(false);
    // mp_Grabber is not set yet at this point, so reset would not free the new thread object and
    // it is deleted here. An output file that was already opened is dropped by abortEncoding.
    if (!initStart(fileName, width, height, panel)) {
        delete grabber;
        if (mp_Encoder)
            mp_Encoder->abortEncoding();
        reset();
        return false;
    }
    mp_Grabber = grabber;
    // The renderer changes threads before the thread runs, since the grabbing thread renders with
    // it from its first frame.
    mp_Renderer->moveToThread(grabber);
    grabber->start(highest ? QThread::HighestPriority : QThread::InheritPriority);
    return true;
}

bool VideoHandler::initStart(const QString &fileName, int width, int height, QObject *panel)
{
    m_FileName = fileName;
    {
        QMutexLocker lock(&m_Mutex);
        mp_Panel = panel;
    }
    if (width < 0 || height < 0) {
        QEL_LOG(qel::log::Warning, "Grab", "Video size %d x %d refused: negative", width, height);
        return false;
    }
    // One zero is enough to take both sizes from the panel: 800 x 0 records at the panel's own
    // width and height.
    if (width == 0 || height == 0) {
        gui::PanelView view;
        bool read = false;
        qel::util::WorkerDelegate::invokeSync([panel, &view, &read] { read = gui::readPanelView(panel, view); });
        if (!read) {
            QEL_LOG(qel::log::Warning, "Grab", "There is no active scene window selected");
            return false;
        }
        width = view.width;
        height = view.height;
    }
    // Rounds odd sizes up, 641 to 642, because the encoder refuses them. The texture check below
    // uses the rounded values.
    m_Width = width + (width % 2);
    m_Height = height + (height % 2);

    mp_Renderer = std::make_unique<render::FrameRenderer>(qel::scene::GlobalScene::get());
    if (!mp_Renderer->create())
        return false;
    const int maxTexture = mp_Renderer->maxTextureSize();
    if (maxTexture < m_Width || maxTexture < m_Height) {
        QEL_LOG(qel::log::Warning, "Grab", "%s",
                qPrintable(QCoreApplication::translate("VideoHandler",
                                                       "You can not grab videos with size %1 x %2 because your max. texture size is %3")
                               .arg(m_Width)
                               .arg(m_Height)
                               .arg(maxTexture)));
        return false;
    }
    mp_Encoder.reset(video::VideoEncoder::getInstance()->getEncoder(fileName));
    if (!mp_Encoder) {
        QEL_LOG(qel::log::Warning, "Grab", "%s",
                qPrintable(QCoreApplication::translate("VideoHandler", "No encoder for file '%1' found").arg(fileName)));
        return false;
    }
    // Read once per recording, so the chunk limit and the buffer choice stay the same while the
    // grabbing thread uses them.
    const video::VideoSettings settings = video::VideoSettings::read();
    m_ChunkSizeLimit = settings.chunkSizeLimit();
    m_FramesPerSecond = settings.framesPerSecond;
    m_BitRate = settings.bitRate();
    m_UseMemory = settings.useMemoryAsBuffer;
    if (!mp_Encoder->setOutputParameters(fileName, m_Width, m_Height, m_FramesPerSecond, m_BitRate))
        return false;
    if (!mp_Renderer->createFramebuffer(m_Width, m_Height))
        return false;
    connect(mp_Encoder.get(), &video::Encoder::progressChanged, this, &VideoHandler::progressChanged,
            Qt::DirectConnection);
    // The direct connection runs panelDestroyed inside the panel's destruction, in the thread that
    // deletes it, instead of at some later turn of an event loop.
    if (panel != nullptr)
        connect(panel, &QObject::destroyed, this, &VideoHandler::panelDestroyed, Qt::DirectConnection);
    return true;
}

QIODevice *VideoHandler::createChunkFile()
{
    const quint64 available = qel::util::MemInfo::getAvailableMemory();
    // With memory buffering off, or no more memory available than one chunk's limit, the chunk
    // goes to a temporary file, which Qt removes when the object is deleted.
    if (m_UseMemory && available > m_ChunkSizeLimit) {
        auto *buffer = new QBuffer();
        // Room for the whole chunk at once: no reallocation while frames are appended,
        // and huge pages spare most of the page faults of the first touch (which cost
        // more than a frame's render on a busy machine).
        const qint64 frame = qint64(m_Width) * qint64(m_Height) * 4;
        // rollChunk lets one more frame in as long as the size is below the limit, so a chunk can
        // outgrow the limit by just under one frame. At 640 x 480 that frame is 1,228,800 bytes.
        const qint64 room = qint64(m_ChunkSizeLimit) + frame;
        // QByteArray sizes are passed as int here; a larger chunk skips the reservation and grows
        // as frames are appended. Reserving leaves size() at 0, so rollChunk still sees only the
        // bytes written.
        if (room < qint64(std::numeric_limits<int>::max())) {
            buffer->buffer().reserve(int(room));
            qel::util::adviseHugePages(buffer->buffer().data(), std::size_t(room));
        }
        if (!buffer->open(QIODevice::ReadWrite)) {
            delete buffer;
            QEL_LOG(qel::log::Warning, "Grab", "Couldn't create temporary buffer");
            return nullptr;
        }
        return buffer;
    }
    auto *file = new QTemporaryFile();
    if (!file->open()) {
        delete file;
        QEL_LOG(qel::log::Warning, "Grab", "Couldn't open temporary file");
        return nullptr;
    }
    return file;
}

bool VideoHandler::rollChunk(QIODevice *&chunk)
{
    // Answers whether there is a chunk to write to. Below the limit the current one is kept;
    // otherwise it goes to the encoder, which owns it from then on, and a new one takes its place.
    if (chunk == nullptr || quint64(chunk->size()) < m_ChunkSizeLimit)
        return chunk != nullptr;
    if (!mp_Encoder->encodeVideoChunk(chunk, false)) {
        // Refused (the encoder could not start or failed earlier): the recording ends.
        delete chunk;
        // The caller still passes its pointer to endGrabbing, which would delete the chunk a
        // second time if it were not null.
        chunk = nullptr;
        return false;
    }
    m_Chunks.fetch_add(1);
    chunk = createChunkFile();
    return chunk != nullptr;
}

bool VideoHandler::grabPicture(QIODevice *chunk)
{
    // The camera is the application thread's: read before any lock is taken.
    QPointer<QObject> panel;
    {
        QMutexLocker lock(&m_Mutex);
        panel = mp_Panel;
    }
    gui::PanelView view;
    bool read = false;
    // Waiting here with m_Mutex held could deadlock, as panelDestroyed takes the same mutex in the
    // thread that deletes the panel. The QPointer copy is tested inside the call because the panel
    // may go before it runs.
    qel::util::WorkerDelegate::invokeSync([panel, &view, &read] { read = panel && gui::readPanelView(panel.data(), view); });

    QMutexLocker lock(&m_Mutex);
    // The panel may have been destroyed between reading the camera and taking the lock. From here
    // on the mutex is held, so panelDestroyed waits until the frame is done.
    if (mp_Panel.isNull() || !read)
        return false;
    bool written = false;
    {
        qel::scene::SceneLocker sceneLock(qel::scene::GlobalScene::get(), qel::scene::SceneLocker::ALL);
        written = mp_Renderer->renderFrame(view.camera, *chunk);
    }
    // A frame that was not written is left out of the count but does not end the recording; only a
    // lost context, a lost panel or a failed camera read does.
    if (written)
        m_Frames.fetch_add(1);
    return !mp_Renderer->contextLost();
}

void VideoHandler::endGrabbing(QIODevice *chunk)
{
    // Reached from every way out of both loops. chunk is null after rollChunk failed, which the
    // encoder accepts here because this call is marked as the last; without it the encoder would
    // never learn that no more chunks follow.
    if (mp_Encoder->encodeVideoChunk(chunk, true)) {
        if (chunk != nullptr)
            m_Chunks.fetch_add(1);
    } else {
        delete chunk;
    }
    // Released (on the application thread, waited for) before the end is announced, so
    // the owner may delete the handler as soon as it hears of it.
    mp_Renderer->release();
    emit grabbingFinished();
}

void VideoHandler::failStart()
{
    // Nothing was grabbed: the owner still hears of the end (it waits for it), and
    // finishing then answers false.
    m_StartFailed.store(true);
    mp_Renderer->release();
    emit grabbingFinished();
}

void VideoHandler::panelDestroyed()
{
    QMutexLocker lock(&m_Mutex);
    mp_Panel = nullptr;
}

void VideoHandler::stopGrabber()
{
    if (mp_Grabber == nullptr)
        return;
    // The flag ends the loop at its next check and wait returns once run has finished, endGrabbing
    // included. For a thread that has already ended it returns at once.
    mp_Grabber->m_Stop.store(true);
    mp_Grabber->wait();
}

bool VideoHandler::finishGrabbing()
{
    stopGrabber();
    bool ok = true;
    m_Error.clear();
    // A recording stopped before its first frame has still queued an empty chunk, so the frame
    // count decides here and not the number of chunks.
    if (mp_Encoder && (m_StartFailed.load() || m_Frames.load() == 0)) {
        // No frame: no video, and no file that players would choke on.
        QEL_LOG(qel::log::Warning, "Grab", "No frame was grabbed, video '%s' not written", qPrintable(m_FileName));
        mp_Encoder->abortEncoding();
        m_Error = tr("no frame was grabbed");
        ok = false;
    } else if (mp_Encoder) {
        // The encoder writes beside the path: a failure leaves the file there untouched.
        ok = mp_Encoder->waitForFinish();
        // Copied now, because reset deletes the encoder that holds the text.
        if (!ok)
            m_Error = mp_Encoder->errorString();
    }
    reset();
    return ok;
}

void VideoHandler::abortGrabbing()
{
    stopGrabber();
    if (mp_Encoder)
        mp_Encoder->abortEncoding();
    reset();
}

void VideoHandler::reset()
{
    // Callers have stopped the thread before: destroying a QThread that still runs ends the
    // program.
    delete mp_Grabber;
    mp_Grabber = nullptr;
    mp_Encoder.reset();
    // Also covers a start that failed before the grabbing thread ran, where neither endGrabbing
    // nor failStart has released the renderer.
    if (mp_Renderer)
        mp_Renderer->release();
    mp_Renderer.reset();
    QMutexLocker lock(&m_Mutex);
    // The panel may outlive this recording; without the disconnect each new recording of it would
    // add another connection to panelDestroyed.
    if (mp_Panel)
        disconnect(mp_Panel.data(), nullptr, this, nullptr);
    mp_Panel = nullptr;
}

} // namespace grab
} // namespace qel
