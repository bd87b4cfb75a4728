// Preloaded into the tests of the ThreadSanitizer build: Qt's locks live in QtCore, which is
// not instrumented, so ThreadSanitizer does not see that a QMutex, a QReadWriteLock, a
// QSemaphore or a QWaitCondition orders the accesses around it and reports races on data
// they guard. Each function below stands in for QtCore's, runs it, and tells
// ThreadSanitizer the acquire or release it made (on the lock's address, the address the
// inline fast paths of QBasicMutex use as well).

#include <QMutex>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QWaitCondition>

#include "Interposing.h"

using tsaninterposing::next;

// Runs only when the inline fast path of lock() finds the mutex taken, so a contended lock is
// annotated here.
void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto original = next<void (*)(QBasicMutex *)>("_ZN11QBasicMutex12lockInternalEv");
    original(this);
    // Comes after the original returns: the previous holder has noted its release by then, and an
    // acquire made earlier could miss it.
    tsaninterposing::acquire(this);
}

// Ei at the end of the symbol is the int overload, Ev the one without arguments; a wrong ending
// would bind the other signature.
bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto original = next<bool (*)(QBasicMutex *, int)>("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = original(this, timeout);
    // After a time-out the thread owns nothing, and an acquire would show the sanitizer an order
    // the program does not have, which could hide a real race.
    if (locked)
        tsaninterposing::acquire(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    static const auto original = next<void (*)(QBasicMutex *)>("_ZN11QBasicMutex14unlockInternalEv");
    // Must precede the original: once the mutex is free, another thread can lock it and acquire
    // before a later release is noted.
    tsaninterposing::release(this);
    original(this);
}

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto original = next<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    original(this);
    tsaninterposing::acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto original = next<bool (*)(QMutex *, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = original(this, timeout);
    // Only a successful try counts as an acquire, as in QBasicMutex::lockInternal(int).
    if (locked)
        tsaninterposing::acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto original = next<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    tsaninterposing::release(this);
    original(this);
}

// Readers and writers are annotated on one address, the lock's own, so a reader takes in what the
// last writer released in unlock().
void QReadWriteLock::lockForRead()
{
    static const auto original = next<void (*)(QReadWriteLock *)>("_ZN14QReadWriteLock11lockForReadEv");
    original(this);
    tsaninterposing::acquire(this);
}

bool QReadWriteLock::tryLockForRead()
{
    static const auto original = next<bool (*)(QReadWriteLock *)>("_ZN14QReadWriteLock14tryLockForReadEv");
    const bool locked = original(this);
    if (locked)
        tsaninterposing::acquire(this);
    return locked;
}

// Separate from the overload without arguments, since each is its own symbol in QtCore and a
// caller reaches the one it was compiled against.
bool QReadWriteLock::tryLockForRead(int timeout)
{
    static const auto original = next<bool (*)(QReadWriteLock *, int)>("_ZN14QReadWriteLock14tryLockForReadEi");
    const bool locked = original(this, timeout);
    if (locked)
        tsaninterposing::acquire(this);
    return locked;
}

// The acquire takes in the releases of earlier readers as well as writers, because unlock() makes
// the same release for both.
void QReadWriteLock::lockForWrite()
{
    static const auto original = next<void (*)(QReadWriteLock *)>("_ZN14QReadWriteLock12lockForWriteEv");
    original(this);
    tsaninterposing::acquire(this);
}

bool QReadWriteLock::tryLockForWrite()
{
    static const auto original = next<bool (*)(QReadWriteLock *)>("_ZN14QReadWriteLock15tryLockForWriteEv");
    const bool locked = original(this);
    if (locked)
        tsaninterposing::acquire(this);
    return locked;
}

bool QReadWriteLock::tryLockForWrite(int timeout)
{
    static const auto original = next<bool (*)(QReadWriteLock *, int)>("_ZN14QReadWriteLock15tryLockForWriteEi");
    const bool locked = original(this, timeout);
    if (locked)
        tsaninterposing::acquire(this);
    return locked;
}

// One call ends either kind of lock and does not say which, so it releases in both cases, before
// the original lets another thread in.
void QReadWriteLock::unlock()
{
    static const auto original = next<void (*)(QReadWriteLock *)>("_ZN14QReadWriteLock6unlockEv");
    tsaninterposing::release(this);
    original(this);
}

void QSemaphore::acquire(int n)
{
    static const auto original = next<void (*)(QSemaphore *, int)>("_ZN10QSemaphore7acquireEi");
    original(this, n);
    // The namespace has to be spelled out: inside QSemaphore a bare acquire would name the member
    // function.
    tsaninterposing::acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    static const auto original = next<bool (*)(QSemaphore *, int)>("_ZN10QSemaphore10tryAcquireEi");
    const bool taken = original(this, n);
    if (taken)
        tsaninterposing::acquire(this);
    return taken;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    static const auto original = next<bool (*)(QSemaphore *, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    const bool taken = original(this, n, timeout);
    if (taken)
        tsaninterposing::acquire(this);
    return taken;
}

// Noted on the semaphore as a whole, not per unit: a thread that later acquires is ordered after
// every release noted so far, whichever units it takes.
void QSemaphore::release(int n)
{
    static const auto original = next<void (*)(QSemaphore *, int)>("_ZN10QSemaphore7releaseEi");
    tsaninterposing::release(this);
    original(this, n);
}

bool QWaitCondition::wait(QMutex *mutex, QDeadlineTimer deadline)
{
    static const auto original =
        next<bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer)>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    tsaninterposing::release(mutex);
    const bool woken = original(this, mutex, deadline);
    // Holds after a time-out too, since wait returns with the mutex locked either way.
    tsaninterposing::acquire(mutex);
    // Pairs with the release that wakeOne and wakeAll make on the condition's address.
    tsaninterposing::acquire(this);
    return woken;
}

// The trailing m in the symbol is unsigned long, which tells this overload from the QDeadlineTimer
// one; the annotations are the same.
bool QWaitCondition::wait(QMutex *mutex, unsigned long time)
{
    static const auto original =
        next<bool (*)(QWaitCondition *, QMutex *, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    tsaninterposing::release(mutex);
    const bool woken = original(this, mutex, time);
    tsaninterposing::acquire(mutex);
    tsaninterposing::acquire(this);
    return woken;
}

bool QWaitCondition::wait(QReadWriteLock *lock, QDeadlineTimer deadline)
{
    static const auto original = next<bool (*)(QWaitCondition *, QReadWriteLock *, QDeadlineTimer)>(
        "_ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer");
    tsaninterposing::release(lock);
    const bool woken = original(this, lock, deadline);
    tsaninterposing::acquire(lock);
    tsaninterposing::acquire(this);
    return woken;
}

bool QWaitCondition::wait(QReadWriteLock *lock, unsigned long time)
{
    static const auto original =
        next<bool (*)(QWaitCondition *, QReadWriteLock *, unsigned long)>("_ZN14QWaitCondition4waitEP14QReadWriteLockm");
    tsaninterposing::release(lock);
    const bool woken = original(this, lock, time);
    tsaninterposing::acquire(lock);
    tsaninterposing::acquire(this);
    return woken;
}

// Releases before the original, as the woken thread may return from wait and acquire before this
// call ends.
void QWaitCondition::wakeOne()
{
    static const auto original = next<void (*)(QWaitCondition *)>("_ZN14QWaitCondition7wakeOneEv");
    tsaninterposing::release(this);
    original(this);
}

void QWaitCondition::wakeAll()
{
    static const auto original = next<void (*)(QWaitCondition *)>("_ZN14QWaitCondition7wakeAllEv");
    tsaninterposing::release(this);
    original(this);
}
