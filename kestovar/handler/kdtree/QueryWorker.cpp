/*
 * Compares single vertices of one part with nearby points of another and turns each pair closer
 * than the collision distance into results. query fills m_Found from a kd-tree and passes on to
 * queryCandidates, which a caller may also enter directly after filling the candidates itself.
 * Methods that stop at the first contact run a face test and raise the handler's collision flag;
 * the others gather vertex lists and smallest distances. begin comes before the queries and finish
 * after them, which routes the results by method or leaves them here when the worker has its own
 * marks.
 */
#include "kestovar/handler/kdtree/QueryWorker.h"

#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CMeshO.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

using qel::scene::CVertexO;
using Vector4 = qel::math::Vector<double, 4>;

QueryWorker::QueryWorker(KDTreeBaseHandler *handler, Marks *marks)
    : mp_Handler(handler), mp_Marks(marks), m_Finished(true)
{
    // m_Finished starts as true because begin returns at once for a worker that is still running.
    begin();
}

void QueryWorker::begin()
{
    if (!m_Finished)
        return;
    m_Finished = false;
    // Copied once per pass, so the distance comparisons and the branches on the method stay the
    // same until the next begin.
    m_Distance = mp_Handler->getDistance();
    m_Method = mp_Handler->getMethod();
    m_Sets.clear();
    m_Tested.clear();
    m_Local.clear();
    // A new map is needed only after finish or takeLists has given the last one away.
    if (!CollisionHandler::stopsAtFirstContact(m_Method) && !mp_Lists)
        mp_Lists = new CollisionHandler::ElementVertexLists;
}

QueryWorker::~QueryWorker()
{
    if (!m_Finished)
        finish();
    // Lists still held after finish were claimed by nobody, so the worker frees them together with
    // the map.
    if (mp_Lists) {
        for (auto &entry : *mp_Lists)
            delete entry.second;
        delete mp_Lists;
    }
}

bool QueryWorker::mark(CVertexO *v)
{
    if (mp_Marks)
        return mp_Marks->insert(v).second;
    return KDTreeBaseHandler::markVertex(v);
}

CollisionHandler::ElementVertexLists *QueryWorker::takeLists()
{
    // The caller now owns the map and its lists; nulling the pointer keeps the destructor from
    // deleting them.
    CollisionHandler::ElementVertexLists *lists = mp_Lists;
    mp_Lists = nullptr;
    return lists;
}

bool QueryWorker::query(CVertexO &v, const Matrix &m, KDTreeType &tree, const ElementHandle &queryPart)
{
    if (v.IsD())
        return true;
    const bool firstContact = CollisionHandler::stopsAtFirstContact(m_Method);
    if (firstContact && mp_Handler->isCollision())
        return false;
    const Vector4 pt = m * Vector4(v.P()[0], v.P()[1], v.P()[2], 1.0);
    // The search appends to m_Found, so candidates of the previous vertex would otherwise be
    // tested again.
    m_Found.clear();
    tree.find_within_range(KDTreePoint{pt[0], pt[1], pt[2], nullptr}, m_Distance, std::back_inserter(m_Found));
    return queryCandidates(v, pt, m, queryPart);
}

bool QueryWorker::queryCandidates(CVertexO &v, const Vector4 &pt, const Matrix &m, const ElementHandle &queryPart,
                                  const Matrix *partner)
{
    if (v.IsD())
        return true;
    const bool firstContact = CollisionHandler::stopsAtFirstContact(m_Method);
    if (firstContact && mp_Handler->isCollision())
        return false;
    const double d = m_Distance;
    double minD = std::numeric_limits<double>::max();
    bool hit = false;
    for (const KDTreePoint &r : m_Found) {
        // Asked again for each candidate, so a contact found by another worker also ends a long
        // candidate list.
        if (firstContact && mp_Handler->isCollision())
            return false;
        const double dx = pt[0] - r.x;
        const double dy = pt[1] - r.y;
        const double dz = pt[2] - r.z;
        const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Strict, and negated so that a NaN distance is dropped too. With d = 5, offsets 3, 4, 0
        // give exactly 5 and are no contact.
        if (!(dist < d))
            continue;
        hit = true;
        if (firstContact) {
            // A candidate is face-tested here only against the vertex that marks it first. Later
            // vertices near it skip the test but still count as hits and enter m_Sets below.
            if (mark(r.vertex)) {
                m_Marked.push_back(r.vertex);
                if (partner ? KDTreeBaseHandler::vertexFacesCollide(m, &v, *partner, r.vertex)
                            : mp_Handler->vertexFacesCollide(m, &v, r.vertex)) {
                    mp_Handler->setCollision(true);
                    return false;
                }
                // Reached only when the faces did not collide, so m_Tested holds pairs with a
                // negative result.
                m_Tested.insert(KDTreeBaseHandler::pairKey(reinterpret_cast<std::uintptr_t>(&v),
                                                           reinterpret_cast<std::uintptr_t>(r.vertex)));
                m_Sets[r.vertex->owner()].insert(r.vertex);
            }
            continue;
        }
        if (mark(r.vertex)) {
            const ElementHandle owner = mp_Handler->findSceneElement(r.vertex);
            if (owner) {
                CollisionHandler::VertexList *&list = (*mp_Lists)[owner];
                if (!list)
                    list = new CollisionHandler::VertexList;
                list->push_back(r.vertex);
            }
            // Recorded even when no owner was found, since finish clears just the marks listed
            // here.
            m_Marked.push_back(r.vertex);
        }
        // The smallest distance whichever vertex found it first (and on whichever thread:
        // the fields are merged by their minimum).
        keepNearer(r.vertex, dist);
        minD = std::min(minD, dist);
    }
    if (!hit)
        return true;
    if (firstContact) {
        m_Sets[queryPart.get()].insert(&v);
        return true;
    }
    // The vertex may be marked already, for instance as a candidate of an earlier query. It is
    // then not listed twice, but its distance below still counts.
    if (mark(&v)) {
        CollisionHandler::VertexList *&list = (*mp_Lists)[queryPart];
        if (!list)
            list = new CollisionHandler::VertexList;
        list->push_back(&v);
        m_Marked.push_back(&v);
    }
    // Candidates at 0.3 and 0.2 each keep their own distance, while v gets the smaller, 0.2.
    keepNearer(&v, minD);
    return true;
}

void QueryWorker::keepNearer(const CVertexO *v, double distance)
{
    m_Nearest.keepNearer(v, distance);
}

void QueryWorker::finish()
{
    if (m_Finished)
        return;
    m_Finished = true;
    // In address order: the handler merges the workers' fields in one walk each.
    m_Nearest.moveSortedTo(m_Local);
    // These marks live in the caller's set, so the meshes need no clearing; lists and distances
    // wait for takeLists and localField.
    if (mp_Marks) {
        // The call's own marks and results: the caller takes them.
        m_Marked.clear();
        return;
    }
    KDTreeBaseHandler::clearVertexList(m_Marked);
    m_Marked.clear();
    if (m_Method == CollisionHandler::FaceMap) {
        mp_Handler->addFaceMapVertexLists(mp_Lists);
        // The handler has the map now, and the destructor must not free it.
        mp_Lists = nullptr;
    } else if (m_Method == CollisionHandler::GlobalGroups) {
        CollisionGroupsMap *target = mp_Handler->groupsTarget();
        for (auto &entry : *mp_Lists) {
            auto groups = target ? target->find(entry.first.get()) : CollisionGroupsMap::iterator();
            // The order of the tests matters: without a target the iterator is a default one and
            // must not be compared with end.
            if (entry.second->empty() || !target || groups == target->end() || !groups->second) {
                if (!entry.second->empty())
                    QEL_LOG(log::Warning, "Collision", "no collision groups for %s", qPrintable(entry.first->getName()));
                delete entry.second;
                continue;
            }
            // The faces go to the model's groups from this thread: handing them to the group
            // workers costs two thread switches a pass for the same work (the groups are
            // the same whichever thread offers which faces).
            qel::commands::collision::CalculateGlobalListGroups::processEntry({entry.second, groups->second});
            delete entry.second;
        }
        delete mp_Lists;
        mp_Lists = nullptr;
        mp_Handler->addLocalDistanceField(std::move(m_Local));
    }
}

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
