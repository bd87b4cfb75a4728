#pragma once

#include "ostrel/scene/Scene.h"
#include "ostrel/scene/StructureHolders.h"

#include <QString>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

/// Holds a scene the way background work does, on a thread of its own, from construction
/// until release (or the end): a computation (a trajectory, a search, a fit), a report
/// reading it, or a project save reading it. The hold is in place when the constructor returns; the work ends on its
/// own thread, as real work does, so what it hands to the application thread is queued.
class SceneHoldOnThread
{
public:
    enum Kind
    {
        Computation,
        Report,
        Save,
    };

    SceneHoldOnThread(const qel::util::VyrPointer<qel::scene::Scene> &scene, Kind kind)
        : m_Thread([this, scene, kind] {
              namespace holders = qel::scene::structureholders;
              if (kind == Computation)
                  holders::beginComputation(*scene);
              else
                  holders::beginRead(*scene, kind == Save ? holders::Reader::Save : holders::Reader::Report);
              {
                  std::unique_lock<std::mutex> lock(m_Mutex);
                  m_Holding = true;
                  m_Changed.notify_all();
                  m_Changed.wait(lock, [this] { return m_Released; });
              }
              if (kind == Computation)
                  holders::endComputation(*scene);
              else
                  holders::endRead(*scene);
          })
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Holding; });
    }

    ~SceneHoldOnThread() { release(); }
    SceneHoldOnThread(const SceneHoldOnThread &) = delete;
    SceneHoldOnThread &operator=(const SceneHoldOnThread &) = delete;

    /// Ends the hold and waits until it has ended.
    void release()
    {
        if (!m_Thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Released = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Holding = false;
    bool m_Released = false;
    std::thread m_Thread;
};

/// A refusal table, columns "kind" (an int of SceneHoldOnThread::Kind) and "reason": the
/// scene held by a computation, by a report and by a project save, each with the console's reason for
/// refusing the change name, after prefix where the line starts with one ("'Delete job'
/// failed: ").
inline void refusalTable(const QString &name, const QString &prefix = QString())
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a computation") << int(SceneHoldOnThread::Computation)
                                   << prefix + QStringLiteral("The scene is in use by a running computation (a "
                                                              "trajectory or a search): '%1' changes its elements "
                                                              "and is refused")
                                                   .arg(name);
    QTest::newRow("a report") << int(SceneHoldOnThread::Report)
                              << prefix + QStringLiteral("The scene is being read by a report that is being "
                                                         "created: '%1' changes its elements and is refused")
                                              .arg(name);
    QTest::newRow("a project save") << int(SceneHoldOnThread::Save)
                                    << prefix + QStringLiteral("The scene is being read by a project save: '%1' "
                                                               "changes its elements and is refused")
                                                    .arg(name);
}

} // namespace testsupport
