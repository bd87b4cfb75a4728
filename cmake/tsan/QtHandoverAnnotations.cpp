// Preloaded with QtLockAnnotations.cpp into the tests of the ThreadSanitizer build. QtCore
// is not instrumented, and it hands work from one thread to another under its own locks:
// a runnable given to a thread pool, a functor or an event posted to an object of another
// thread. ThreadSanitizer does not see those hand-overs and reports the data they carry as
// races between the thread that handed the work over and the thread that ran it. The
// functions below stand in for QtCore's entry points the project calls, and tell the
// sanitizer each hand-over precisely: a release on the handed object before QtCore gets it,
// an acquire on the same object on the thread that runs it.
//
// Built for Qt 5.15 (the version Debian 12 ships); calls made inside QtCore itself do not
// pass through here (QtCore binds its own calls), only the calls of the project and of the
// other Qt libraries.

#include <QCoreApplication>
#include <QEvent>
#include <QFutureInterface>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

#include "Interposing.h"

static_assert(QT_VERSION >= QT_VERSION_CHECK(5, 15, 0) && QT_VERSION < QT_VERSION_CHECK(6, 0, 0),
              "written against Qt 5.15's entry points");

namespace {

using tsaninterposing::next;

/// A lock the sanitizer does not see (plain atomics in this uninstrumented file): the
/// bookkeeping below must not order threads that the program itself does not order.
class QuietLock
{
public:
    void lock()
    {
        while (m_Held.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { m_Held.clear(std::memory_order_release); }

private:
    std::atomic_flag m_Held = ATOMIC_FLAG_INIT;
};

/// How many pool runs of each auto-deleting runnable are pending: the last one deletes
/// it, as the pool does with a runnable started more than once.
class PendingRuns
{
public:
    void add(QRunnable *runnable)
    {
        m_Lock.lock();
        ++m_Runs[runnable];
        m_Lock.unlock();
    }
    /// True when that was the last pending run.
    bool remove(QRunnable *runnable)
    {
        m_Lock.lock();
        const auto found = m_Runs.find(runnable);
        const bool last = found == m_Runs.end() || --found->second == 0;
        if (found != m_Runs.end() && last)
            m_Runs.erase(found);
        m_Lock.unlock();
        return last;
    }

private:
    QuietLock m_Lock;
    std::unordered_map<QRunnable *, int> m_Runs;
};

PendingRuns &pendingRuns()
{
    static PendingRuns *runs = new PendingRuns; // never destroyed: pool threads may outlive main
    return *runs;
}

/// What a pool receives in place of the runnable it was given: runs it after an acquire of
/// what the starting thread released, and releases on the pool what the run did, for
/// waitForDone. Deletes the runnable it wraps where the pool would have.
class Handover : public QRunnable
{
public:
    Handover(QRunnable *runnable, QThreadPool *pool)
        : mp_Runnable(runnable), mp_Pool(pool), m_Owns(runnable->autoDelete())
    {
        setAutoDelete(true);
        if (m_Owns)
            pendingRuns().add(runnable);
        tsaninterposing::release(this);
    }
    ~Handover() override
    {
        if (m_Owns && pendingRuns().remove(mp_Runnable))
            delete mp_Runnable;
    }
    /// The pool refused it: the runnable stays the caller's, as it was.
    void giveBack()
    {
        if (m_Owns)
            pendingRuns().remove(mp_Runnable);
        m_Owns = false;
    }
    void run() override
    {
        tsaninterposing::acquire(this);
        mp_Runnable->run();
        tsaninterposing::release(mp_Pool);
    }

private:
    QRunnable *mp_Runnable;
    QThreadPool *mp_Pool;
    bool m_Owns;
};

/// What QMetaObject::invokeMethod receives in place of the functor's slot object: calls it
/// after an acquire of what the invoking thread released; for a blocking call, releases
/// what the call did to the waiting caller.
class SlotHandover : public QtPrivate::QSlotObjectBase
{
public:
    SlotHandover(QtPrivate::QSlotObjectBase *slot, void *done) : QSlotObjectBase(&impl), mp_Slot(slot), mp_Done(done)
    {
        tsaninterposing::release(this);
    }

private:
    static void impl(int which, QSlotObjectBase *self, QObject *receiver, void **arguments, bool *result)
    {
        auto *handover = static_cast<SlotHandover *>(self);
        switch (which) {
        case Destroy:
            // The last reference may go on the invoking thread after the call ran on the
            // receiver's (QtCore counts the references): what the call did comes first.
            tsaninterposing::acquire(&handover->m_Called);
            handover->mp_Slot->destroyIfLastRef();
            delete handover;
            break;
        case Call:
            tsaninterposing::acquire(handover);
            handover->mp_Slot->call(receiver, arguments);
            tsaninterposing::release(&handover->m_Called);
            if (handover->mp_Done)
                tsaninterposing::release(handover->mp_Done);
            break;
        case Compare:
            *result = false;
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase *mp_Slot;
    void *mp_Done;
    char m_Called = 0; // the key of what the call did, for the destruction
};

/// Every event Qt delivers, on the receiving thread: acquires what its poster released.
bool beforeDelivery(void **data)
{
    tsaninterposing::acquire(data[1]);
    return false; // delivered as usual
}

/// Registered when the preload is loaded; QtCore calls it before each delivery.
__attribute__((constructor)) void watchDeliveries()
{
    QInternal::registerCallback(QInternal::EventNotifyCallback, &beforeDelivery);
    // ThreadSanitizer ends the process when a library its suppressions name by
    // "called_from_lib" is unloaded (Qt unloads its GL integration, and Mesa's GLX with
    // it, when the application ends): such a library stays loaded from the start.
    for (const char *library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                "/usr/lib/x86_64-linux-gnu/qt5/plugins/xcbglintegrations/libqxcb-glx-integration.so"})
        dlopen(library, RTLD_LAZY | RTLD_NODELETE); // a library that is not there is not needed
}

} // namespace

void QThreadPool::start(QRunnable *runnable, int priority)
{
    static const auto original = next<void (*)(QThreadPool *, QRunnable *, int)>("_ZN11QThreadPool5startEP9QRunnablei");
    original(this, runnable ? new Handover(runnable, this) : nullptr, priority);
}

bool QThreadPool::tryStart(QRunnable *runnable)
{
    static const auto original = next<bool (*)(QThreadPool *, QRunnable *)>("_ZN11QThreadPool8tryStartEP9QRunnable");
    if (!runnable)
        return original(this, runnable);
    auto *handover = new Handover(runnable, this);
    if (original(this, handover))
        return true;
    handover->giveBack();
    delete handover;
    return false;
}

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    if (functionToRun)
        start(QRunnable::create(std::move(functionToRun)), priority);
}

bool QThreadPool::tryStart(std::function<void()> functionToRun)
{
    if (!functionToRun)
        return false;
    QRunnable *runnable = QRunnable::create(std::move(functionToRun));
    if (tryStart(runnable))
        return true;
    delete runnable;
    return false;
}

bool QThreadPool::waitForDone(int msecs)
{
    static const auto original = next<bool (*)(QThreadPool *, int)>("_ZN11QThreadPool11waitForDoneEi");
    const bool done = original(this, msecs);
    if (done)
        tsaninterposing::acquire(this);
    return done;
}

// A future's results live in a store that the task and every QFuture of it share; QtCore
// counts the copies, and the last copy to go clears the store (on whichever thread that is).
// The count is QtCore's, so each copy that goes releases what its thread did with the
// results, and the one that clears them acquires it all first.
bool QFutureInterfaceBase::derefT() const
{
    static const auto original = next<bool (*)(const QFutureInterfaceBase *)>("_ZNK20QFutureInterfaceBase6derefTEv");
    const void *store = &resultStoreBase(); // one address for all copies
    tsaninterposing::release(store);
    const bool shared = original(this);
    if (!shared)
        tsaninterposing::acquire(store);
    return shared;
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    static const auto original =
        next<void (*)(QObject *, QEvent *, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    tsaninterposing::release(event);
    original(receiver, event, priority);
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    static const auto original = next<bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    // A blocking call's caller waits for the call: a key of its own (freed, and forgotten
    // by the sanitizer, when the call has returned) orders what the call did before it.
    const std::unique_ptr<char> done(type == Qt::BlockingQueuedConnection ? new char : nullptr);
    const bool invoked = original(object, new SlotHandover(slot, done.get()), type, ret);
    if (done && invoked)
        tsaninterposing::acquire(done.get());
    return invoked;
}
