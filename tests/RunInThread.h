#pragma once

#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <functional>

namespace testsupport {

/// Runs f in a thread of its own while this thread keeps serving its event loop, so that
/// f may wait for work queued to this thread.
inline void runInThread(const std::function<void()> &f)
{
    QThread *thread = QThread::create(f);
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    if (!thread->isFinished())
        loop.exec();
    thread->wait();
    delete thread;
}

} // namespace testsupport
