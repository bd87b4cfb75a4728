#include "snelling/video/Encoder.h"

#include "kernel/util/Logger.h"
#include "kernel/util/io/StagedFile.h"

#include <QIODevice>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

#include <cmath>

#include <mutex>

#if defined(Q_OS_UNIX)
#include <pthread.h>
#include <sched.h>
#endif
#if defined(Q_OS_LINUX)
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace qel {
namespace grab {
namespace video {

namespace {

#if defined(Q_OS_LINUX)
/// Whether a thread of this process may leave the idle scheduling class again: that
/// takes CAP_SYS_NICE, or a nice limit that reaches the normal nice value 0.
bool idleCanBeLeft()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 20))
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    return syscall(SYS_capget, &header, data) == 0 && (data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0;
}
#else
bool idleCanBeLeft()
{
    return true;
}
#endif

} // namespace

/// The encoding thread: takes the queued chunks one by one, at idle priority while
/// grabbing goes on.
class Encoder::Runner : public QThread
{
public:
    explicit Runner(Encoder *encoder) : mp_Encoder(encoder) {}

    /// Cleared by an abort while the thread may wait on the semaphore.
    std::atomic<bool> m_Running{true};
    /// Set when the last chunk has been queued (or the owner finishes without one).
    std::atomic<bool> m_Finishing{false};

    /// Grabbing is over, so the rest runs at normal priority: nothing is left to protect
    /// from it. Called by the owner's wait; takes effect at once, also in the middle of a
    /// chunk (at idle priority a chunk crawls on a busy machine, and the user waits).
    void hurry()
    {
        std::lock_guard<std::mutex> lock(m_PriorityMutex);
        m_Hurry = true;
        if (!m_Lowered)
            return;
        m_Lowered = false;
#if defined(Q_OS_UNIX)
        sched_param parameters{};
        parameters.sched_priority = 0;
        pthread_setschedparam(m_Native, SCHED_OTHER, &parameters);
#else
        setPriority(QThread::NormalPriority);
#endif
    }

protected:
    void run() override;

private:
    /// Idle while grabbing goes on, so that the frames keep their pace; not when the idle
    /// class could not be left again at the end (where the system does not allow it).
    void lowerUnlessHurried()
    {
        std::lock_guard<std::mutex> lock(m_PriorityMutex);
#if defined(Q_OS_UNIX)
        m_Native = pthread_self();
#endif
        if (m_Hurry || !idleCanBeLeft())
            return;
        setPriority(QThread::IdlePriority);
        m_Lowered = true;
    }

    /// Guards the three below, between this thread's start and the owner's hurry; the
    /// native handle is used only while lowered, which ends before the thread does.
    std::mutex m_PriorityMutex;
    bool m_Hurry = false;
    bool m_Lowered = false;
#if defined(Q_OS_UNIX)
    pthread_t m_Native{};
#endif
    Encoder *mp_Encoder;
};

void Encoder::Runner::run()
{
    Encoder *e = mp_Encoder;
    e->m_State.store(Running);
    lowerUnlessHurried();
    // A thread that has ended can no longer be raised: the owner's hurry leaves it then.
    const auto ending = qScopeGuard([this] {
        std::lock_guard<std::mutex> lock(m_PriorityMutex);
        m_Lowered = false;
    });
    emit e->progressChanged(-1);
    e->mp_Semaphore->acquire();
    e->m_Mutex.lock();
    while (m_Running.load()) {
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
        mp_Runner->hurry();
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
    // The chunk in hand is finished before the thread sees the flag.
    mp_Runner->hurry();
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
