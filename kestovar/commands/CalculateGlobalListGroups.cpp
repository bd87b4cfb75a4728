/*
 * Gathers the faces around queued vertices on pool threads and hands them to collision groups. A
 * run is a worker loop on state shared by all instances: it takes one work permit before each look
 * at the queue, pauses when the queue is empty at the end of a pass, and leaves once stop is set.
 */
#include "kestovar/commands/CalculateGlobalListGroups.h"

#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

namespace qel {
namespace commands {
namespace collision {

CalculateGlobalListGroups::Shared &CalculateGlobalListGroups::shared()
{
    static Shared state;
    return state;
}

CalculateGlobalListGroups::CalculateGlobalListGroups(const QString &scriptName)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Calculate the groups for a model"), scriptName))
{
    m_CommandExecution = InThreadPool;
}

CalculateGlobalListGroups::~CalculateGlobalListGroups() = default;

void CalculateGlobalListGroups::processEntry(const GlobalQueueEntry &entry)
{
    if (!entry.vertices || !entry.groups)
        return;
    // The faces go over in one batch: the groups are built from them when the step ends.
    std::vector<const qel::scene::CFaceO *> faces;
    faces.reserve(entry.vertices->size() * 6);
    // A face is added once for each of its listed vertices, so one with two of them goes in twice.
    for (qel::scene::CVertexO *v : *entry.vertices)
        qel::scene::mesh::forEachFaceAroundVertex(*v, [&](qel::scene::CFaceO &face, int) { faces.push_back(&face); });
    entry.groups->offerFaces(std::move(faces));
}

void CalculateGlobalListGroups::execute()
{
    Shared &s = shared();
    s.work.acquire();
    while (!s.stop.load()) {
        s.mutex.lock();
        if (!s.queue.empty()) {
            GlobalQueueEntry *entry = s.queue.front();
            s.queue.pop_front();
            // Unlocked before the work so that other threads can reach the queue meanwhile; the
            // popped entry is now this worker's to delete.
            s.mutex.unlock();
            processEntry(*entry);
            delete entry->vertices;
            delete entry;
        } else if (s.passEnd.load()) {
            s.mutex.unlock();
            s.idle.release();
            s.resume.acquire();
        } else {
            s.mutex.unlock();
            QEL_LOG(log::Warning, "Collision", "empty queue in calculate groups but not finished!?");
        }
        // Every round costs a permit: three queued entries and then the pause at the pass end take
        // four.
        s.work.acquire();
    }
    s.done.release();
}

} // namespace collision
} // namespace commands
} // namespace qel
