#pragma once

// Shared pieces of the panel tests: mesh elements, the thread a widget change happened
// on, and firing work from a thread that is not the application thread.

#include "tests/ostrel/MeshTestFixtures.h"

#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QThread>

#include <functional>
#include <thread>

namespace paneltest {

/// A mesh element owning the mesh; the box is the mesh's.
inline qel::scene::SceneVCGModel *meshElement(qel::scene::CMeshO mesh, const QString &name)
{
    auto *model = new qel::scene::MeshModel;
    model->m_LoadedMesh = std::move(mesh);
    model->m_LoadedMesh.bbox.SetNull();
    for (const qel::scene::CVertexO &v : model->m_LoadedMesh.vert)
        model->m_LoadedMesh.bbox.Add(v.cP());
    model->m_Loading = false;
    return new qel::scene::SceneVCGModel(model, name);
}

/// Runs f in a plain thread and joins it without serving this thread's event loop: work
/// the thread hands to the application thread has not run when this returns.
inline void runInPlainThread(const std::function<void()> &f)
{
    std::thread thread(f);
    thread.join();
}

/// Runs everything posted to the application thread so far.
inline void flushPosted()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

/// Records the thread of every change of an item model (rows in or out, data changed),
/// seen directly where the change happens.
class ModelChangeThreads
{
public:
    explicit ModelChangeThreads(QAbstractItemModel *model)
    {
        const auto record = [this] {
            QMutexLocker lock(&m_Mutex);
            m_Threads << QThread::currentThread();
        };
        // Connected through a context of its own, so the recorder's end disconnects them.
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_Context, record, Qt::DirectConnection);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &m_Context, record, Qt::DirectConnection);
        QObject::connect(model, &QAbstractItemModel::dataChanged, &m_Context, record, Qt::DirectConnection);
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_Context, record, Qt::DirectConnection);
    }
    int changes() const
    {
        QMutexLocker lock(&m_Mutex);
        return m_Threads.size();
    }
    /// True when every change so far happened on the application thread.
    bool allOnApplicationThread() const
    {
        QMutexLocker lock(&m_Mutex);
        for (QThread *thread : m_Threads)
            if (thread != QCoreApplication::instance()->thread())
                return false;
        return true;
    }

private:
    mutable QMutex m_Mutex;
    QList<QThread *> m_Threads;
    QObject m_Context;
};

} // namespace paneltest
