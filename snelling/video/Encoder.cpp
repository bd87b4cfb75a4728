#include "snelling/video/Encoder.h"

#include "kernel/util/Logger.h"
#include "kernel/util/io/StagedFile.h"

#include <QIODevice>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include <cmath>

#if defined(Q_OS_UNIX)
#include <pthread.h>
#include <sched.h>
#endif

namespace qel {
namespace grab {
namespace video {

/// The encoding thread: takes the queued chunks one by one, at idle priority.
class Encoder::Runner : public QThread
{
public:
    explicit Runner(Encoder *encoder) : mp_Encoder(encoder) {}

    /// Cleared by an abort while the thread may wait on the semaphore.
    std::atomic<bool> m_Running{true};
    /// Set when the last chunk has been queued (or the owner finishes without one).
    std::atomic<bool> m_Finishing{false};
    /// Set by the owner's wait: grabbing is over, so the rest runs at normal priority
    /// (nothing is left to protect from it); the thread raises itself before its next chunk.
    std::atomic<bool> m_Hurry{false};

protected:
    void run() override;

private:
    /// Back to the normal scheduling of the calling thread, from the idle one.
    static void raiseCurrentThread()
    {
#if defined(Q_OS_UNIX)
        sched_param parameters{};
        parameters.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
#endif
    }

    bool m_Raised = false;
    Encoder *mp_Encoder;
};

void Encoder::Runner::run()
{
    Encoder *e = mp_Encoder;
    e->m_State.store(Running);
    // Idle while grabbing goes on, so that the frames keep their pace.
    setPriority(QThread::IdlePriority);
    emit e->progressChanged(-1);
    e->mp_Semaphore->acquire();
    e->m_Mutex.lock();
    while (m_Running.load()) {
        if (m_Hurry.load() && !m_Raised) {
            raiseCurrentThread();
            m_Raised = true;
        }
        if (m_Finishing.load() && e->m_Queue.empty())
            break;
        if (e->m_Queue.empty()) {
            // A permit without a chunk: the wake-up of an abort or of a finish without
            // a last chunk; look at the flags again after the next one.
            e->m_Mutex.unlock();
            e->mp_Semaphore->acquire();
            e->m_Mutex.lock();
            continue;
        }
        QIODevice *chunk = e->m_Queue.front();
        e->m_Queue.pop_front();
        if (e->m_TotalChunks >= 1) {
            emit e->progressChanged(int(float(e->m_EncodedChunks) / float(e->m_TotalChunks) * 100.0f));
            ++e->m_EncodedChunks;
        }
        const bool last = m_Finishing.load() && e->m_Queue.empty();
        e->m_Mutex.unlock();
        if (!e->encodeChunk(chunk, last)) {
            QEL_LOG(qel::log::Warning, "Video", "Couldn't encode chunk!");
            delete chunk;
            e->m_Failed.store(true);
            e->m_State.store(Ended);
            return;
        }
        delete chunk;
        e->mp_Semaphore->acquire();
        e->m_Mutex.lock();
    }
    e->m_Mutex.unlock();
    e->m_State.store(Ended);
}

Encoder::Encoder() = default;

Encoder::~Encoder()
{
    // The owner cleans up first; what is left here is only freed, never encoded.
    stopRunner();
    for (QIODevice *chunk : m_Queue)
        delete chunk;
    m_Queue.clear();
    delete mp_Semaphore;
    delete mp_File;
}

bool Encoder::setOutputParameters(const QString &fileName, int width, int height, int framesPerSecond, int bitRate)
{
    m_Width = width;
    m_Height = height;
    m_FramesPerSecond = framesPerSecond;
    m_BitRate = bitRate;
    if (width % 2 != 0 || width <= 0) {
        QEL_LOG(qel::log::Warning, "Video", "Encoder: invalid width specified");
        return false;
    }
    if (height % 2 != 0 || height <= 0) {
        QEL_LOG(qel::log::Warning, "Video", "Encoder: invalid height specified");
        return false;
    }
    delete mp_File;
    m_Error.clear();
    mp_File = new io::StagedFile(fileName);
    if (!mp_File->open(QIODevice::WriteOnly)) {
        m_Error = mp_File->errorString();
        QEL_LOG(qel::log::Warning, "Video", "Encoder: Couldn't open file '%s' for writing: %s", qPrintable(fileName),
                qPrintable(m_Error));
        delete mp_File;
        mp_File = nullptr;
        return false;
    }
    return true;
}

bool Encoder::encodeVideoChunk(QIODevice *chunk, bool last)
{
    if (m_State.load() == StartFailed || m_Failed.load())
        return false;
    if (chunk == nullptr && !last)
        return false;
    if (mp_Runner == nullptr) {
        if (mp_File == nullptr || !startEncoding(chunk, last)) {
            m_State.store(StartFailed);
            QEL_LOG(qel::log::Warning, "Video", "Couldn't initialize video encoding");
            return false;
        }
        mp_Semaphore = new QSemaphore(0);
        mp_Runner = new Runner(this);
        m_State.store(Started);
        mp_Runner->start(QThread::currentThread()->priority() == QThread::InheritPriority
                             ? QThread::NormalPriority
                             : QThread::currentThread()->priority());
    }
    {
        QMutexLocker lock(&m_Mutex);
        // A null last chunk is queued too: the plug-in learns of the end from it.
        m_Queue.push_back(chunk);
        if (last)
            mp_Runner->m_Finishing.store(true);
    }
    // One permit per chunk, one more for the last announcement, so that the thread
    // passes its final wait and sees the finishing flag with an empty queue.
    if (last)
        mp_Semaphore->release();
    mp_Semaphore->release();
    return true;
}

bool Encoder::waitForFinish()
{
    if (mp_Runner != nullptr) {
        {
            QMutexLocker lock(&m_Mutex);
            m_TotalChunks = int(m_Queue.size());
            m_EncodedChunks = 0;
            // Without a last chunk the thread would wait for ever: announce the end here.
            if (!mp_Runner->m_Finishing.exchange(true))
                mp_Semaphore->release();
        }
        mp_Runner->m_Hurry.store(true);
        mp_Runner->wait();
    }
    const bool encoded = !m_Failed.load() && m_State.load() != StartFailed;
    if (!encoded) {
        // A write that failed names the reason; otherwise the plug-in refused the frames.
        m_Error = mp_File != nullptr && !mp_File->failure().isEmpty()
                      ? mp_File->failure()
                      : (m_State.load() == StartFailed ? tr("the encoder could not start")
                                                       : tr("the encoder could not encode the frames"));
    }
    return cleanUp(encoded);
}

void Encoder::stopRunner()
{
    if (mp_Runner == nullptr)
        return;
    mp_Runner->m_Running.store(false);
    mp_Semaphore->release();
    mp_Runner->wait();
}

void Encoder::abortEncoding()
{
    m_Aborted.store(true);
    stopRunner();
    cleanUp();
}

QIODevice *Encoder::outputFile() const
{
    return mp_File;
}

bool Encoder::cleanUp(bool keep)
{
    finishEncoding();
    bool kept = false;
    if (mp_File != nullptr) {
        if (keep) {
            kept = mp_File->commit();
            if (!kept)
                m_Error = mp_File->errorString();
        } else {
            mp_File->cancelWriting();
        }
    }
    m_State.store(Idle);
    delete mp_Runner;
    mp_Runner = nullptr;
    delete mp_Semaphore;
    mp_Semaphore = nullptr;
    {
        QMutexLocker lock(&m_Mutex);
        for (QIODevice *chunk : m_Queue)
            delete chunk;
        m_Queue.clear();
    }
    delete mp_File;
    mp_File = nullptr;
    return kept;
}

quint8 Encoder::clamp(double value)
{
    if (!(value >= 0.0))
        return 0;
    if (value > 255.0)
        return 255;
    return quint8(std::trunc(value));
}

} // namespace video
} // namespace grab
} // namespace qel
