#pragma once

#include "kestovar/controller/Handler.h"

#include <QCoreApplication>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

/// Background work holding what the application thread's work needs (a report reading the
/// results, a run holding the steps) that needs an answer of the application thread before
/// it lets go: it hands a call over and waits for it, then does its last part (still
/// holding) and lets go. Bounded: where the application thread waits for what it holds and
/// so never answers, it goes on after a while and is answered late, so the test ends
/// either way. Ends with the test, answered on this thread meanwhile.
struct WorkWaitingForAnAnswer
{
    QSemaphore taken;
    std::atomic<bool> answered{false};
    std::atomic<bool> ended{false};
    std::thread thread;

    /// hold takes what the work holds and gives back what lets it go.
    WorkWaitingForAnAnswer(std::function<std::function<void()>()> hold, std::function<void()> last = {})
    {
        thread = std::thread([this, hold, last] {
            const std::function<void()> letGo = hold();
            taken.release();
            QSemaphore answer;
            QMetaObject::invokeMethod(qApp, [&answer] { answer.release(); }, Qt::QueuedConnection);
            answered = answer.tryAcquire(1, 10000);
            if (last)
                last();
            letGo();
            if (!answered)
                answer.acquire();
            ended = true;
        });
    }
    ~WorkWaitingForAnAnswer() { join(); }
    /// Whether it holds what it holds now.
    bool holding() { return taken.tryAcquire(1, 10000); }
    /// Until it has ended; a late answer needs this thread's events.
    void join()
    {
        if (!thread.joinable())
            return;
        static_cast<void>(QTest::qWaitFor([this] { return ended.load(); }, 30000));
        thread.join();
    }
};

/// A command thread reading the results (the GUI delete lock held for reading), as a report.
inline std::function<void()> readingTheResults()
{
    QReadWriteLock *results = qel::collision::Handler::getInstance()->getGuiDeleteLock();
    results->lockForRead();
    return [results] { results->unlock(); };
}
