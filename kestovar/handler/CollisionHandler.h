#pragma once

#include "kernel/util/VyrObservedClass.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"
#include "kestovar/commands/CalculateGlobalListGroups.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cmath>
#include <deque>
#include <list>
#include <map>

namespace qel {
namespace main {
class Event;
}
namespace scene {
class CFaceO;
class CVertexO;
}
namespace collision {

/// Base of every collision detection algorithm. One pass (calculateCollision) finds the
/// vertices of the moved model and its partners that come closer than the collision
/// distance and hands them on by the handler's method: as a new time step of every
/// model's collision groups (through the group workers), as colliding faces per model, or
/// as a yes/no first contact.
///
/// The base owns the collision distance, the distance field (smallest distance seen per
/// vertex), the model face map and the bookkeeping of the group workers. The distance is
/// the project setting "collisiondistance" times the scene's global scaling factor divided
/// by its measuring factor, recomputed from these three on every change; it and the
/// collision flag are read by worker threads and are atomic.
class KESTOVAR_EXPORT CollisionHandler : public QObject, public qel::util::VyrObservedClass
{
    Q_OBJECT
public:
    enum CollisionMethod : int {
        GlobalGroups = 0, ///< new collision groups through the group workers (default)
        FaceMap = 1,      ///< colliding faces per model
        FirstContact = 2, ///< stop at the first pair of colliding faces
        /// As FirstContact, but only the faces around each near vertex pair as it is found
        /// (no closing cross check over all near vertices): a contact found is one every
        /// method finds, none found proves nothing. No time step, no distances.
        ContactHint = 3
    };
    /// Whether a pass of the method stops at the first pair of meeting faces.
    static bool stopsAtFirstContact(CollisionMethod method) { return method == FirstContact || method == ContactHint; }
    using VertexList = std::deque<qel::scene::CVertexO *>;
    using ElementVertexLists = std::map<ElementHandle, VertexList *>;
    using GlobalQueueEntry = qel::commands::collision::CalculateGlobalListGroups::GlobalQueueEntry;

    /// Number of group workers and of query workers, shared by all handlers (each capped
    /// by passThreads()).
    static std::atomic<int> m_GlobalThreads;
    /// The threads a pass uses: m_GlobalThreads, but no more than the cores this process
    /// may run on (more only take turns on them).
    static int passThreads();

    CollisionHandler();
    ~CollisionHandler() override;

    /// One pass for model at one time step; matrices is the handler's own copy.
    virtual void calculateCollision(ElementHandle &model, GroupBindingMap &first, GroupBindingMap &second,
                                    CollisionGroupsMap *groups, ElementMatrixMap matrices) = 0;
    virtual void addElement(ElementHandle &element) = 0;
    virtual void removeElement(ElementHandle &element) = 0;
    /// Told when an element changed its data; no caller uses it yet.
    virtual void elementChanged(ElementHandle &element) = 0;
    virtual void init(bool *ok);
    virtual void deInit();
    /// True when a pass's groups are completed by the handler's own workers after
    /// calculateCollision has returned, which then tell the handler's observers; false (every
    /// handler here) when the pass and its groups are complete on return.
    virtual bool handlesGUIUpdate();
    /// Drops every cached structure and the distance field.
    virtual void reset();
    virtual void checkPrerequisites(ElementHandle &model, GroupBindingMap &map);
    virtual void takeOver(CollisionHandler *other);
    /// Whether calculateCollision runs the method ContactHint as documented (false: the
    /// method must not be set).
    virtual bool answersContactHints() const { return false; }
    /// Whether a pass of method GlobalGroups puts into the groups the faces around every
    /// vertex of a moved part and every vertex of a partner that lie closer to each other
    /// than the distance, measured between the positions the pass's matrices give them
    /// (square root of the summed squared differences, moved minus partner, strictly less),
    /// and nothing else.
    virtual bool groupsHoldEveryNearVertex() const { return false; }
    /// Whether the moved vertex a (placed by ma) and the partner vertex b (placed by mb) are
    /// closer than distance, measured as groupsHoldEveryNearVertex says; false for a
    /// deleted vertex.
    static bool nearerThan(const qel::math::Matrix<double, 4, 4> &ma, const qel::scene::CVertexO *a,
                           const qel::math::Matrix<double, 4, 4> &mb, const qel::scene::CVertexO *b, double distance);
    /// nearerThan's measure of the two positions the matrices gave the vertices.
    static bool placedNearer(const qel::math::Vector<double, 4> &moved, const qel::math::Vector<double, 4> &partner,
                             double distance)
    {
        const double dx = moved[0] - partner[0];
        const double dy = moved[1] - partner[1];
        const double dz = moved[2] - partner[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz) < distance;
    }
    /// What proveContact found out about a pose without a pass.
    struct ContactProof
    {
        enum Answer { Unknown, Free, Blocked };
        Answer answer = Unknown;
        /// Blocked: a face of a moved part (member) and a face of a partner that meet as
        /// CollisionGroup::hasFaceCollision decides, each with a corner closer than the
        /// distance to a vertex of the other side (measured as groupsHoldEveryNearVertex
        /// says): nearMember, a vertex of the partner part nearMemberPart, is near
        /// memberCorner; nearPartner, of the moved part nearPartnerPart, near partnerCorner.
        const qel::scene::SceneElement *member = nullptr;
        const qel::scene::SceneElement *partner = nullptr;
        const qel::scene::CFaceO *memberFace = nullptr;
        const qel::scene::CFaceO *partnerFace = nullptr;
        const qel::scene::CVertexO *memberCorner = nullptr;
        const qel::scene::SceneElement *nearMemberPart = nullptr;
        const qel::scene::CVertexO *nearMember = nullptr;
        const qel::scene::CVertexO *partnerCorner = nullptr;
        const qel::scene::SceneElement *nearPartnerPart = nullptr;
        const qel::scene::CVertexO *nearPartner = nullptr;
    };
    /// For a handler whose groups hold every near vertex: what a pass of method GlobalGroups
    /// for model at matrices (the units as calculateCollision's second map) would give the
    /// step decision over its groups, where it can be told without the pass. Free: the
    /// pass could not put a face of a moved part and a face of a partner that meet into
    /// their models' groups. Blocked: it would put the two faces named there into them.
    /// Unknown proves nothing. Called between passes, on the thread that requests them.
    virtual ContactProof proveContact(const ElementHandle &, const GroupBindingMap &, const ElementMatrixMap &)
    {
        return ContactProof();
    }

    double getDistance() const { return m_Distance.load(); }
    /// The distance the settings give now ("collisiondistance" times the scene's scaling
    /// divided by its measuring factor): what a pass requested now will use.
    double distanceFromSettings() const;
    /// Called on the pass's thread before calculateCollision: the pass runs at the distance
    /// taken when it was requested, and setting changes wait for the next pass meanwhile
    /// (so a change applies to the moves after it, never to one already requested).
    void beginPass(double distance);
    /// Called on the pass's thread when the pass is over; the settings' distance counts again.
    void endPass();
    ModelFaceMap &getModelFaceMap() { return m_ModelFaceMap; }
    bool isCollision() const { return m_Collision.load(); }
    void setMethod(CollisionMethod method) { m_Method.store(method); }
    CollisionMethod getMethod() const { return m_Method.load(); }
    /// A copy of the distance field.
    DistanceField getDistanceFieldCopy() const;
    /// Whether a pass of the global method opened its group tools (and nobody stopped them
    /// since); the group workers themselves start only with the first entry queued.
    bool isGlobalModeActive() const { return m_GlobalMode; }

    /// Ends the group tools and any group workers (between passes); does nothing when
    /// none are open.
    void stopAnyGlobalCollisionTools();

signals:
    void process(int percent);
    void textUpdate(QString text);

protected:
    /// Called after the distance was recomputed.
    virtual void distanceChanged();

    void automateCollisionGroupCalculation(GroupBindingMap &first, CollisionGroupsMap *groups);
    /// Hands the entry (taken over) to the group workers, started by the first entry;
    /// any thread, inside a pass.
    void addToGlobalGroup(GlobalQueueEntry *entry);
    void stopOneTimePassCollisionGroupCalculation();
    void distributeDistanceValues();
    /// Hands over one worker's smallest distances (address order, each vertex once); the
    /// field keeps the smallest of all. Only appended here: the runs are merged when the
    /// field is read.
    void addLocalDistanceField(OrderedDistances &&local);
    void processVertexMapToModelFaceMap();
    /// Clears the handled mark (0x20) of every vertex of the list.
    static void clearVertexList(VertexList &list);
    void clearDistanceField();
    /// Appends a worker's vertex lists for the model face map (taken over).
    void addFaceMapVertexLists(ElementVertexLists *lists);
    /// The groups target of the running pass (method 0), null otherwise.
    CollisionGroupsMap *groupsTarget() const { return mp_Groups; }
    void setGroupsTarget(CollisionGroupsMap *groups) { mp_Groups = groups; }
    void setCollision(bool on) { m_Collision.store(on); }
    /// Marks the vertex as handled; false when it was marked already.
    static bool markVertex(qel::scene::CVertexO *v);

private:
    void settingsChanged(const qel::main::Event *event);
    void globalScalingChanged(const qel::main::Event *event);
    void measuringChanged(const qel::main::Event *event);
    /// Recomputes the distance unless a pass runs; on a change applyDistance does the rest.
    void recomputeDistance();
    /// Takes the distance; on a change the field is cleared and distanceChanged runs.
    void applyDistance(double distance);

    CollisionGroupsMap *mp_Groups = nullptr;
    /// Starts the group workers unless they run.
    void startGroupWorkers();
    /// Guards the group workers' start and end: entries may come from several threads.
    QMutex m_CrewMutex;
    std::deque<QString> m_WorkerNames;
    int m_WorkerCount = 0;
    /// Entries handed to the group workers since the last pass ended.
    std::atomic<int> m_Queued{0};
    std::atomic<double> m_Distance{0.0};
    std::atomic<double> m_Measuring{1.0};
    std::atomic<bool> m_InPass{false};
    bool m_GlobalMode = false;
    ModelFaceMap m_ModelFaceMap;
    std::list<ElementVertexLists *> m_FaceMapVertexLists;
    QMutex m_FaceMapListMutex;
    std::atomic<CollisionMethod> m_Method{GlobalGroups};
    std::atomic<bool> m_Collision{false};
    /// Merges m_FieldRuns into m_DistanceField; m_FieldMutex held.
    void mergeFieldRunsLocked() const;
    mutable QMutex m_FieldMutex;
    /// The pass's distance field, and the workers' runs not merged into it yet (both in
    /// address order); guarded by m_FieldMutex.
    mutable OrderedDistances m_DistanceField;
    mutable std::vector<OrderedDistances> m_FieldRuns;
};

} // namespace collision
} // namespace qel
