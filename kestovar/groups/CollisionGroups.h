#pragma once

#include "kernel/math/Matrix.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"
#include "kestovar/groups/CollisionGroup.h"

#include <QColor>
#include <QMutex>
#include <QReadWriteLock>

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <vector>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace main {
class Event;
}
namespace scene {
class CFaceO;
class SceneElement;
class SceneVCGModel;
} // namespace scene

namespace collision {

/// The collision history of one model: per time step the list of its collision groups
/// and an overlay colour, and the counter new group ids come from.
///
/// A step is built by startNewCollisionForTimeT, addNewCollisonFace per colliding face
/// (from any number of threads) and finishNewCollisionForTimeT. Faces that touch are
/// joined into one group; a group that holds a face of a group of the previous step
/// continues it (its precursor) and takes its id or name and colour.
///
/// Locking: the read-write lock guards the steps. Every change of the step deque or of a
/// step's list takes it for writing (views read under it); queries take no lock. The lock
/// is not recursive, so no writer may be called while the caller holds it.
class KESTOVAR_EXPORT CollisionGroups
{
public:
    using GroupList = std::list<CollisionGroup *>;
    using Matrix = qel::math::Matrix<double, 4, 4>;

    explicit CollisionGroups(const qel::scene::SceneVCGModel *model);
    ~CollisionGroups();
    CollisionGroups(const CollisionGroups &) = delete;
    CollisionGroups &operator=(const CollisionGroups &) = delete;

    // Building a step ------------------------------------------------------------------------
    void startNewCollisionForTimeT();
    /// False when the face is in the step under construction already.
    bool addNewCollisonFace(const qel::scene::CFaceO *face);
    /// Offers faces for the step under construction (duplicates allowed), from any number
    /// of threads at once; one lock per call. The step's groups are built from them when
    /// it is finished, in one pass over the faces' adjacency, taking the faces in mesh
    /// order: the result is the one addNewCollisonFace gives for the faces in that order,
    /// whichever thread offered which face.
    void offerFaces(std::vector<const qel::scene::CFaceO *> faces);
    void finishNewCollisionForTimeT();
    /// Turns the offered faces into the groups of the step under construction, which
    /// finishNewCollisionForTimeT does too; callers with many stores run it for several
    /// at once (on different stores) before finishing them one by one. From
    /// BuildRangeFaces faces on, the precursors are found in ranges of that many faces and
    /// the groups' face sets are built on up to threads threads of the global pool; the
    /// groups are those of one thread.
    void buildOfferedFaces(int threads = 1);
    static constexpr size_t BuildRangeFaces = 4096;
    /// buildOfferedFaces of several stores (each named once; stores not building are
    /// left alone) at once: each stage of the build (the precursors in ranges of
    /// PrecursorRangeFaces faces, the joining of each store's faces, the groups' face
    /// sets) runs for every store's parts side by side on up to threads threads, so that
    /// the stores' work spreads over the threads even where one store is small. The stores'
    /// groups are those each would build alone.
    static void buildOfferedFaces(const std::vector<CollisionGroups *> &stores, int threads);
    /// The faces of one range of the precursor search.
    static constexpr size_t PrecursorRangeFaces = 1024;
    bool isBuilding() const { return mp_NewCollision != nullptr; }
    /// The faces offered for the step under construction (repeats counted).
    size_t offeredFaceCount();

    // Whole steps ----------------------------------------------------------------------------
    /// Appends the list as the newest step (owned from now on), without overlay colour.
    void addCollisionGroupsAndIncTimeT(GroupList *groups);
    /// Appends the list as the newest step with a red overlay colour.
    void latchAsLastGroups(GroupList *groups);
    /// Removes the newest step and hands it (and its groups) to the caller; null when empty.
    GroupList *notchLastGroups();
    void deleteTimestep(size_t t);
    void appendFrom(const CollisionGroups *other);
    void reset();
    /// How often a step of any model was removed since the program started (any thread).
    /// A step's index read before a wait names the same step after it while this is unchanged;
    /// a step's address does not (a freed step's memory may hold a new one).
    static quint64 stepRemovals();

    // Groups within a step ---------------------------------------------------------------------
    void addGroupFromFaces(FaceSet faces, size_t t);
    void deleteGroup(CollisionGroup *group, size_t t);
    void findGroupAndreLink(CollisionGroup *old, CollisionGroup *replacement, size_t t);
    void reCalculatePredecessors();
    void reCalculatePredecessors(size_t t);
    void sort();
    void sort(size_t t);
    void clearDistFields();

    // Queries (no lock) --------------------------------------------------------------------------
    /// The number of steps; any thread, also while a pass appends one (the windows ask it
    /// without waiting for the results' lock).
    size_t getCollisionTimes() const { return m_StepCount.load(std::memory_order_acquire); }
    GroupList *getCollisionGroupTimeT(size_t t) const;
    const std::deque<GroupList *> &getCollisionGroupsTimeT() const { return m_Collisions; }
    int getCollidingFacesForTimestep(size_t t) const;
    double getCollisonAreaForTimeT(size_t t) const;
    double getCollisonAreaForSelectedFacesForTimeT(size_t t) const;
    QReadWriteLock *getLock() { return &m_Lock; }
    const qel::scene::SceneElement *getSceneElement() const { return mp_SceneElement; }
    long getGroupNameCounter() const { return m_GroupNameCounter; }
    /// Raises the counter above every held group's id, so that groups made from now on
    /// never take the name of one read from a project (a load calls it once the steps are
    /// in). The caller keeps passes away meanwhile.
    void continueNumbering();

    // Face collision between two models' groups of step t ----------------------------------------
    /// Whether some group of step t meets some group of other's step t; met as in
    /// CollisionGroup::hasFaceCollision.
    bool hasFaceCollision(size_t t, CollisionGroups *other, const Matrix &mThis, const Matrix &mOther,
                          CollisionGroup::MeetingFaces *met = nullptr);
    void calculateTargetCollidingFaces(size_t t, CollisionGroups *other, const Matrix &mThis, const Matrix &mOther,
                                       FaceSet &result);
    void calculateCollidingFacesPerModel(size_t t, CollisionGroups *other, const Matrix &mThis,
                                         const Matrix &mOther, CollisionGroup::ElementFaceMap &result);

    // Overlay colours --------------------------------------------------------------------------------
    void initOverlayColors();
    /// The colour of step t; red (with a logged error) for a step without colour.
    QColor getOverlayColorTimeT(size_t t) const;
    void setOverlayColorTimeT(size_t t, QColor color);
    void setUseOverlayColor(bool use) { m_UseOverlayColor = use; }
    bool overlayColorEnabled() const { return m_UseOverlayColor; }
    size_t getOverlayColorCount() const { return m_OverlayColors.size(); }

    // XML ("collisiongroups") --------------------------------------------------------------------
    bool save(QXmlStreamWriter *writer) const;
    /// A new store read from the element the reader stands on; null on a broken element.
    static CollisionGroups *load(QXmlStreamReader *reader, const qel::scene::SceneElement *root);

    // Process-wide switches and colours ------------------------------------------------------
    static bool isCalculatePredecessors();
    static void setEnableCalculatePredecessors(bool on);
    static bool isUseFaceAdjacency();
    static void setUseFaceAdjacency(bool on);
    /// Reads both switches from the application settings again.
    static void readSwitches();
    /// The next colour of the process-wide sequence: hue from the Mersenne twister
    /// (mt19937, seed 5489) as output / 11930464 (quotients above 359 drawn again),
    /// full saturation and value. The steps' overlay colours.
    static QColor randomColor();
    /// The colour of a new group with that id: hues a golden angle (about 137.5 degrees)
    /// apart from one id to the next, so that groups of neighbouring numbers, which meet
    /// in one step and side by side in tables and legends, are told apart at a glance;
    /// full saturation and value. The same id gives the same colour in every run.
    static QColor groupColor(long id);

private:
    friend class CollisionGroupsReader;
    CollisionGroups();

    // The stages of buildOfferedFaces (CollisionGroupsBuild.cpp).
    struct OfferedBuild;
    /// Takes the offered faces over in mesh order; adds them one by one instead where the
    /// step has groups already or the faces lie in no mesh (the build stays inactive).
    void takeOffered(OfferedBuild &build);
    void findPrecursors(OfferedBuild &build, size_t from, size_t to) const;
    void joinOffered(OfferedBuild &build);
    void addBuiltGroups(OfferedBuild &build);

    void settingsChanged(const qel::main::Event *event);
    void registerEvents();
    /// Appends the step under construction; the caller holds the write lock.
    void appendNewStepLocked();
    /// After every change of m_Collisions, under the write lock.
    void countSteps() { m_StepCount.store(m_Collisions.size(), std::memory_order_release); }
    void reCalculatePredecessorsUnlocked(size_t t);
    static std::set<QString> namesOf(const GroupList &step);
    /// The next counter value whose decimal is none of the names (the counter moves past it).
    long unusedNumber(const std::set<QString> &names);
    /// Renumbers every group of the step whose name an earlier group of it bears.
    void nameUniquely(GroupList &step);
    void sortUnlocked(size_t t);
    static void deleteList(GroupList *list);
    /// The first group of the previous step holding the face, null when none.
    CollisionGroup *predecessorOf(const qel::scene::CFaceO *face) const;
    bool stepIndexValid(size_t t, CollisionGroups *other) const;

    std::deque<QColor> m_OverlayColors;
    std::deque<GroupList *> m_Collisions;
    std::atomic<size_t> m_StepCount{0};
    GroupList *mp_NewCollision = nullptr;
    long m_GroupNameCounter = 0;
    QReadWriteLock m_Lock;
    bool m_UseOverlayColor = false;
    const qel::scene::SceneElement *mp_SceneElement = nullptr;
    QMutex m_BuildMutex;
    /// Faces offered for the step under construction, guarded by m_BuildMutex.
    std::vector<const qel::scene::CFaceO *> m_Offered;
    /// Where each ordered run of m_Offered (one per offer) starts.
    std::vector<size_t> m_OfferedRuns;
    /// Per vertex of the model's mesh the first offered face at it while a step is built
    /// (-1 otherwise): kept between steps so that no pass clears a whole table.
    std::vector<int> m_FirstAtCorner;
};

} // namespace collision
} // namespace qel
