/*
 * Keeps a series of collision groups, one list per time step, and builds each new step from faces
 * handed in one by one. A step runs from startNewCollisionForTimeT through addNewCollisonFace to
 * finishNewCollisionForTimeT: a face joins, opens or fuses groups, and the finished list moves to
 * the end of m_Collisions. Groups refer to groups of the step before, so removing a step also has
 * to mend the links of the step after it. Changes to the stored list take m_Lock for writing, and
 * methods ending in Locked or Unlocked expect the caller to hold it. Two stores are tested against
 * each other at one shared step index.
 */
#include "kestovar/groups/CollisionGroups.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/util/Logger.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CMeshO.h"

#include <QSettings>
#include <QWriteLocker>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <set>

namespace qel {
namespace collision {

using qel::scene::CFaceO;

namespace {

// Shared by all stores: raised when a step is notched or deleted, and once per reset that had
// steps to drop.
std::atomic<quint64> g_StepRemovals{0};

// Both switches are process-wide, so changing one affects every store at once.
std::atomic<bool> s_CalculatePredecessors{true};
std::atomic<bool> s_UseFaceAdjacency{false};
std::once_flag s_SwitchesRead;

// Guards the one engine that all stores draw their overlay colours from.
std::mutex s_ColorMutex;
std::mt19937 &colorEngine()
{
    static std::mt19937 engine; // default seed 5489: the same colours in every run
    return engine;
}

const QColor Red(255, 0, 0, 255);

} // namespace

bool CollisionGroups::isCalculatePredecessors()
{
    // The settings are read on first use, whichever accessor or constructor comes first.
    std::call_once(s_SwitchesRead, &CollisionGroups::readSwitches);
    return s_CalculatePredecessors.load();
}

void CollisionGroups::setEnableCalculatePredecessors(bool on)
{
    // The first read has to happen before the store: otherwise a later call would trigger it and
    // overwrite the value set here.
    std::call_once(s_SwitchesRead, &CollisionGroups::readSwitches);
    s_CalculatePredecessors.store(on);
}

bool CollisionGroups::isUseFaceAdjacency()
{
    std::call_once(s_SwitchesRead, &CollisionGroups::readSwitches);
    return s_UseFaceAdjacency.load();
}

void CollisionGroups::setUseFaceAdjacency(bool on)
{
    std::call_once(s_SwitchesRead, &CollisionGroups::readSwitches);
    s_UseFaceAdjacency.store(on);
}

// Missing keys give predecessors on and face adjacency off. Run again on a settings change, this
// replaces whatever the setters stored.
void CollisionGroups::readSwitches()
{
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    s_CalculatePredecessors.store(
        settings->value(QStringLiteral("settings/collisiongroupspredecessor"), QStringLiteral("1")).toBool());
    s_UseFaceAdjacency.store(
        settings->value(QStringLiteral("settings/collisiongroupsfaceadjacency"), QStringLiteral("0")).toBool());
}

QColor CollisionGroups::randomColor()
{
    // The integers are drawn by hand: the standard distributions differ between
    // library versions, and stored projects compare their colours with fresh runs.
    constexpr std::uint32_t Divisor = 11930464u; // (2^32 - 1) div 360
    // 360 lies just outside the hue range, so the loop draws at least once. 360 * 11930464 is
    // 4294967040, so the 256 draws from there up also yield 360 and are repeated; every hue from 0
    // to 359 is left with equally many draws.
    int hue = 360;
    {
        std::lock_guard<std::mutex> lock(s_ColorMutex);
        while (hue > 359)
            hue = int(std::uint32_t(colorEngine()()) / Divisor);
    }
    return QColor::fromHsv(hue, 255, 255, 255);
}

QColor CollisionGroups::groupColor(long id)
{
    // The golden angle spreads any run of consecutive ids over the hue circle: two
    // neighbours lie 137 degrees apart, the closest two of eight consecutive ids still 32
    // and of ten 20.
    constexpr double GoldenAngle = 137.50776405003785;
    // Subtracting the floor keeps only the part of a turn, also for negative ids: id 1 gives hue
    // 137, id 2 gives 275, id 3 gives 412 - 360 = 52.
    const double turns = double(id) * GoldenAngle / 360.0;
    int hue = int(std::floor((turns - std::floor(turns)) * 360.0));
    // Rounding could lift the fraction to a full turn, and 360 is no valid hue.
    hue = std::min(std::max(hue, 0), 359);
    return QColor::fromHsv(hue, 255, 255, 255);
}

// The model identifies the store: appendFrom accepts only a store with the same one, and per-model
// results are keyed by it.
CollisionGroups::CollisionGroups(const qel::scene::SceneVCGModel *model) : mp_SceneElement(model)
{
    registerEvents();
}

CollisionGroups::CollisionGroups()
{
    registerEvents();
}

// The event manager receives this object's address, so the destructor has to take the registration
// back.
void CollisionGroups::registerEvents()
{
    std::call_once(s_SwitchesRead, &CollisionGroups::readSwitches);
    qel::main::EventManager::getInstance()->registerEventFunction(events::global::SETTINGS_CHANGED, this,
                                                                  &CollisionGroups::settingsChanged);
}

CollisionGroups::~CollisionGroups()
{
    // Frees the stored steps and also a step still under construction.
    reset();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void CollisionGroups::settingsChanged(const qel::main::Event *)
{
    readSwitches();
}

// Frees the groups together with their list. Null is accepted because reset passes mp_NewCollision
// whether or not a step is open.
void CollisionGroups::deleteList(GroupList *list)
{
    if (!list)
        return;
    for (CollisionGroup *g : *list)
        delete g;
    delete list;
}

// Building a step --------------------------------------------------------------------------

void CollisionGroups::startNewCollisionForTimeT()
{
    if (mp_NewCollision) {
        QEL_LOG(log::Error, "Collision", "Calling startNewCollisionForTimeT without calling finishNewCollisionForTimeT!");
        // The unfinished step is stored as a step of its own rather than dropped, which moves the
        // new one up by one index.
        finishNewCollisionForTimeT();
    }
    mp_NewCollision = new GroupList;
}

// Looks in the last stored step, which is the one before the step being built, because
// mp_NewCollision joins m_Collisions only when it is finished. If several groups hold the face,
// the first in the list wins.
CollisionGroup *CollisionGroups::predecessorOf(const CFaceO *face) const
{
    if (!isCalculatePredecessors() || m_Collisions.empty())
        return nullptr;
    for (CollisionGroup *p : *m_Collisions.back())
        if (p->isCollisionGroupMember(face))
            return p;
    return nullptr;
}

// Returns true only if the face was new to the step. It ends up in exactly one group: a new one,
// or the first adjacent one, into which all other adjacent groups are merged.
bool CollisionGroups::addNewCollisonFace(const CFaceO *face)
{
    QMutexLocker lock(&m_BuildMutex);
    if (!mp_NewCollision) {
        QEL_LOG(log::Error, "Collision", "addNewCollisonFace called outside a step under construction");
        return false;
    }
    // A face offered twice is turned away here, before it can open a second group or add to an
    // area.
    for (CollisionGroup *g : *mp_NewCollision)
        if (g->isCollisionGroupMember(face))
            return false;

    CollisionGroup *previous = predecessorOf(face);

    std::vector<CollisionGroup *> adjacent;
    for (CollisionGroup *g : *mp_NewCollision)
        if (g->isAdjacent(face)) {
            // Only the first adjacent group receives the face; the others bring just their own
            // faces to the merge below.
            if (adjacent.empty())
                g->addFace(face);
            adjacent.push_back(g);
        }

    if (adjacent.empty()) {
        CollisionGroup *group = nullptr;
        if (previous) {
            // A continued group takes over the id and colour of its precursor, so that it can be
            // followed from step to step.
            group = new CollisionGroup(previous->getID(), isUseFaceAdjacency());
            group->setColor(previous->getColor());
            group->addGroupReference(previous);
        } else {
            group = new CollisionGroup(m_GroupNameCounter, isUseFaceAdjacency());
        }
        // The counter advances even when the id came from the precursor: with the counter at 5 and
        // a precursor numbered 2, the group gets 2 and the counter becomes 6.
        ++m_GroupNameCounter;
        group->addFace(face);
        mp_NewCollision->push_back(group);
        return true;
    }

    CollisionGroup *first = adjacent.front();
    // Say a face touches groups A, B and C: B and C are merged into A, taken off the list and
    // deleted, so the step has two groups fewer. Pointers to B and C are invalid from here on.
    for (size_t i = 1; i < adjacent.size(); ++i) {
        first->merge(adjacent[i]);
        mp_NewCollision->remove(adjacent[i]);
        delete adjacent[i];
    }
    // The id of the group stays, only name and colour change. If its faces come from several
    // precursors, the face added last that has one decides both, while each precursor is added as
    // a reference.
    if (previous) {
        first->addGroupReference(previous);
        first->setColor(previous->getColor());
        first->setName(previous->getName());
    }
    return true;
}

// The caller holds m_Lock for writing and mp_NewCollision is not null. The list passes to
// m_Collisions, and the pointer is cleared at the end so that it has one owner.
void CollisionGroups::appendNewStepLocked()
{
    m_Collisions.push_back(mp_NewCollision);
    countSteps();
    if (!isUseFaceAdjacency())
        for (CollisionGroup *g : *mp_NewCollision)
            g->clearVertexAdjacencySet();
    // Names are settled before the colours, because a group without a valid colour is coloured by
    // its id and renumbering changes that id.
    nameUniquely(*mp_NewCollision);
    for (CollisionGroup *g : *mp_NewCollision)
        if (!g->getColor().isValid())
            g->setColor(groupColor(g->getID()));
    // One colour is added for the one step, so both lists grow together.
    m_OverlayColors.push_back(randomColor());
    mp_NewCollision = nullptr;
}

std::set<QString> CollisionGroups::namesOf(const GroupList &step)
{
    std::set<QString> names;
    for (const CollisionGroup *g : step)
        names.insert(g->getName());
    return names;
}

// With the counter at 4 and the names "4" and "5" taken, this returns 6 and leaves the counter at
// 7. Numbers passed over are not offered again until reset.
long CollisionGroups::unusedNumber(const std::set<QString> &names)
{
    // Each try uses up a number: at most one per name is skipped.
    long id = m_GroupNameCounter++;
    while (names.count(QString::number(id)))
        id = m_GroupNameCounter++;
    return id;
}

void CollisionGroups::nameUniquely(GroupList &step)
{
    // Two groups that continue one precursor (it split), or a group named after a precursor
    // beside one opened with its id, would share a name: the first in the list keeps it,
    // every later one is numbered anew and coloured by its number.
    std::set<QString> names = namesOf(step);
    // Two sets are needed: names holds the whole step from the start, so that a new number cannot
    // clash with a group further down, while seen holds those already passed. For "3", "3", "8"
    // and a counter at 8, the second group becomes 9 and the last one keeps 8.
    std::set<QString> seen;
    for (CollisionGroup *g : step) {
        if (seen.insert(g->getName()).second)
            continue;
        const long id = unusedNumber(names);
        g->renumber(id);
        g->setColor(groupColor(id));
        names.insert(g->getName());
        seen.insert(g->getName());
    }
}

// Moves the counter past the highest id stored, never back: ids 0, 4 and 2 with the counter at 1
// give 5. An id equal to the largest long is passed over, since adding one would overflow.
void CollisionGroups::continueNumbering()
{
    for (const GroupList *step : m_Collisions)
        for (const CollisionGroup *g : *step)
            if (g->getID() >= m_GroupNameCounter && g->getID() < std::numeric_limits<long>::max())
                m_GroupNameCounter = g->getID() + 1;
}

void CollisionGroups::finishNewCollisionForTimeT()
{
    if (!mp_NewCollision) {
        QEL_LOG(log::Error, "Collision", "Calling finishNewCollisionForTimeT without calling startNewCollisionForTimeT!");
        // A finish without a start still adds a step, an empty one, so the time index advances.
        mp_NewCollision = new GroupList;
    }
    // Has to run while mp_NewCollision is still set; the append below hands the list over and
    // clears the pointer.
    buildOfferedFaces();
    QWriteLocker lock(&m_Lock);
    appendNewStepLocked();
}

// Whole steps -------------------------------------------------------------------------------

void CollisionGroups::addCollisionGroupsAndIncTimeT(GroupList *groups)
{
    // The store takes ownership of the list and later deletes its groups. No overlay colour is
    // added here; initOverlayColors gives every step one.
    QWriteLocker lock(&m_Lock);
    m_Collisions.push_back(groups);
    countSteps();
}

// Takes ownership of the list and marks the step red. notchLastGroups is the counterpart that
// takes the last step off again.
void CollisionGroups::latchAsLastGroups(GroupList *groups)
{
    QWriteLocker lock(&m_Lock);
    m_Collisions.push_back(groups);
    countSteps();
    m_OverlayColors.push_back(Red);
}

// The caller receives the list and its groups and has to delete them or hand them back. Null means
// there was no step.
CollisionGroups::GroupList *CollisionGroups::notchLastGroups()
{
    QWriteLocker lock(&m_Lock);
    if (m_Collisions.empty()) {
        QEL_LOG(log::Error, "Collision", "timestep to notch does not exist");
        return nullptr;
    }
    GroupList *last = m_Collisions.back();
    m_Collisions.pop_back();
    ++g_StepRemovals;
    countSteps();
    if (!m_OverlayColors.empty())
        m_OverlayColors.pop_back();
    return last;
}

void CollisionGroups::deleteTimestep(size_t t)
{
    QWriteLocker lock(&m_Lock);
    if (t >= m_Collisions.size()) {
        QEL_LOG(log::Error, "Collision", "timestep to delete does not exist");
        return;
    }
    // The next step must not keep a deleted group as its precursor, whichever step goes.
    if (t + 1 < m_Collisions.size())
        for (CollisionGroup *deleted : *m_Collisions[t])
            for (CollisionGroup *g : *m_Collisions[t + 1])
                g->changePreCursorIfNecessary(deleted, nullptr);
    deleteList(m_Collisions[t]);
    // Every later step moves down by one index: after step 2 is deleted, the former step 3 is step
    // 2.
    m_Collisions.erase(m_Collisions.begin() + std::ptrdiff_t(t));
    ++g_StepRemovals;
    countSteps();
    if (t < m_OverlayColors.size())
        m_OverlayColors.erase(m_OverlayColors.begin() + std::ptrdiff_t(t));
}

void CollisionGroups::appendFrom(const CollisionGroups *other)
{
    // Appending a store to itself would lock the same m_Lock twice in one thread and grow the list
    // while it is being walked.
    if (other == this || !other)
        return;
    QWriteLocker lock(&m_Lock);
    QReadLocker otherLock(&const_cast<CollisionGroups *>(other)->m_Lock);
    if (other->mp_SceneElement != mp_SceneElement) {
        QEL_LOG(log::Error, "Collision", "Could not append data for difference SceneVCGModels");
        return;
    }
    for (const QColor &c : other->m_OverlayColors)
        m_OverlayColors.push_back(c);
    for (GroupList *step : other->m_Collisions) {
        auto *copy = new GroupList;
        for (CollisionGroup *g : *step) {
            // The other store keeps its groups; this one owns copies, so either can be reset
            // without touching the other.
            CollisionGroup *c = g->clone();
            if (!isUseFaceAdjacency())
                c->clearVertexAdjacencySet();
            copy->push_back(c);
        }
        m_Collisions.push_back(copy);
        countSteps();
        // Replaces the references of the copies with links into this store. The first copied step
        // is linked to what was the last step here; in an empty store it has index 0 and nothing
        // to link to.
        if (isCalculatePredecessors())
            reCalculatePredecessorsUnlocked(m_Collisions.size() - 1);
    }
}

// A caller that remembers this number can tell whether steps were removed in the meantime, though
// not from which store.
quint64 CollisionGroups::stepRemovals()
{
    return g_StepRemovals.load();
}

void CollisionGroups::reset()
{
    QWriteLocker lock(&m_Lock);
    if (!m_Collisions.empty())
        ++g_StepRemovals;
    for (GroupList *step : m_Collisions)
        deleteList(step);
    m_Collisions.clear();
    countSteps();
    m_OverlayColors.clear();
    {
        // The build mutex is taken while m_Lock is held; code that needs both must keep this order
        // or risk a deadlock.
        QMutexLocker build(&m_BuildMutex);
        deleteList(mp_NewCollision);
        mp_NewCollision = nullptr;
        m_Offered.clear();
        m_OfferedRuns.clear();
    }
    // Numbering starts again at 0, so ids and the colours derived from them repeat.
    m_GroupNameCounter = 0;
}

// Groups within a step --------------------------------------------------------------------

void CollisionGroups::addGroupFromFaces(FaceSet faces, size_t t)
{
    QWriteLocker lock(&m_Lock);
    if (t >= m_Collisions.size()) {
        QEL_LOG(log::Error, "Collision", "timestep not available");
        return;
    }
    GroupList *step = m_Collisions[t];
    // Gathers the distance entries of all groups in the step, not only of those that lose a face,
    // and gives them to the new group.
    DistanceField combined;
    std::set<CollisionGroup *> touched;
    for (const CFaceO *f : faces)
        for (CollisionGroup *g : *step) {
            for (const auto &entry : *g->getDistanceField())
                combined.insert(entry);
            if (g->isCollisionGroupMember(f)) {
                // A face belongs to one group per step, so it leaves its old group before the new
                // one receives it.
                g->removeFace(f, false);
                touched.insert(g);
            }
        }
    const long id = unusedNumber(namesOf(*step));
    auto *group = new CollisionGroup(id, isUseFaceAdjacency());
    group->setColor(groupColor(id));
    step->push_back(group);
    group->initWithFaceSet(faces);
    group->applyDistanceField(combined);
    // Done after all removals, once per group, however many faces it lost.
    for (CollisionGroup *g : touched)
        g->resetGroupNormal();
    // The step's membership changed, which affects its own links to the step before as well as the
    // links of the next step to it.
    reCalculatePredecessorsUnlocked(t);
    if (t + 1 < m_Collisions.size())
        reCalculatePredecessorsUnlocked(t + 1);
    sortUnlocked(t);
}

void CollisionGroups::deleteGroup(CollisionGroup *group, size_t t)
{
    QWriteLocker lock(&m_Lock);
    if (t >= m_Collisions.size()) {
        QEL_LOG(log::Error, "Collision", "times out of sync");
        return;
    }
    GroupList *step = m_Collisions[t];
    // Only a group found in this step is deleted. For any other pointer the step is merely sorted.
    auto found = std::find(step->begin(), step->end(), group);
    if (found != step->end()) {
        step->erase(found);
        // Later steps must not keep the group as their precursor.
        if (t + 1 < m_Collisions.size())
            for (CollisionGroup *g : *m_Collisions[t + 1])
                g->changePreCursorIfNecessary(group, nullptr);
        delete group;
    }
    sortUnlocked(t);
}

// The index names the step whose groups hold the links, which is the one after the step that
// contains the old group.
void CollisionGroups::findGroupAndreLink(CollisionGroup *old, CollisionGroup *replacement, size_t t)
{
    if (t >= m_Collisions.size()) {
        QEL_LOG(log::Error, "Collision", "times out of sync");
        return;
    }
    for (CollisionGroup *g : *m_Collisions[t])
        g->changePreCursorIfNecessary(old, replacement);
}

void CollisionGroups::reCalculatePredecessorsUnlocked(size_t t)
{
    if (t == 0 || t >= m_Collisions.size())
        return;
    GroupList *step = m_Collisions[t];
    // Old references go first, so the result depends only on the faces the two steps share now.
    for (CollisionGroup *g : *step)
        g->clearGroupReferences();
    for (CollisionGroup *p : *m_Collisions[t - 1])
        for (CollisionGroup *g : *step)
            for (const CFaceO *f : g->getFaces())
                if (p->isCollisionGroupMember(f)) {
                    // One common face is enough. A precursor with faces 1 and 2 is linked to both
                    // a group with face 1 and a group with faces 2 and 9; a group fused from two
                    // precursors refers to both. Names and colours stay as they are.
                    g->addGroupReference(p);
                    // Further common faces would only add the same precursor again.
                    break;
                }
}

void CollisionGroups::reCalculatePredecessors(size_t t)
{
    QWriteLocker lock(&m_Lock);
    reCalculatePredecessorsUnlocked(t);
}

void CollisionGroups::reCalculatePredecessors()
{
    QWriteLocker lock(&m_Lock);
    for (size_t t = 1; t < m_Collisions.size(); ++t)
        reCalculatePredecessorsUnlocked(t);
}

void CollisionGroups::sortUnlocked(size_t t)
{
    if (t >= m_Collisions.size()) {
        QEL_LOG(log::Warning, "Collision", "timestep not available");
        return;
    }
    // Names compare as text, not as numbers: "10" comes before "9".
    m_Collisions[t]->sort([](const CollisionGroup *a, const CollisionGroup *b) { return a->getName() < b->getName(); });
}

void CollisionGroups::sort(size_t t)
{
    QWriteLocker lock(&m_Lock);
    sortUnlocked(t);
}

void CollisionGroups::sort()
{
    QWriteLocker lock(&m_Lock);
    for (size_t t = 0; t < m_Collisions.size(); ++t)
        sortUnlocked(t);
}

void CollisionGroups::clearDistFields()
{
    for (GroupList *step : m_Collisions)
        for (CollisionGroup *g : *step)
            g->clearDistField();
}

// Queries ---------------------------------------------------------------------------------------

CollisionGroups::GroupList *CollisionGroups::getCollisionGroupTimeT(size_t t) const
{
    // The list still belongs to the store, so the pointer is good only until the step is deleted
    // or the store is reset. Past the last step the result is null.
    return t < m_Collisions.size() ? m_Collisions[t] : nullptr;
}

int CollisionGroups::getCollidingFacesForTimestep(size_t t) const
{
    if (t >= m_Collisions.size()) {
        QEL_LOG(log::Warning, "Collision", "times out of sync");
        // Zero is also the answer for a step without groups; only the log tells the two apart.
        return 0;
    }
    int faces = 0;
    for (const CollisionGroup *g : *m_Collisions[t])
        faces += g->getNumberOfFaces();
    return faces;
}

double CollisionGroups::getCollisonAreaForTimeT(size_t t) const
{
    if (t >= m_Collisions.size()) {
        QEL_LOG(log::Warning, "Collision", "wrong time index");
        return 0.0;
    }
    double area = 0.0;
    for (const CollisionGroup *g : *m_Collisions[t])
        area += g->getArea();
    return area;
}

double CollisionGroups::getCollisonAreaForSelectedFacesForTimeT(size_t t) const
{
    if (t >= m_Collisions.size()) {
        QEL_LOG(log::Warning, "Collision", "wrong time index");
        return 0.0;
    }
    double area = 0.0;
    for (const CollisionGroup *g : *m_Collisions[t])
        area += g->getAreaOfSelectedFaces();
    return area;
}

// Face collision between two stores -----------------------------------------------------------

bool CollisionGroups::stepIndexValid(size_t t, CollisionGroups *other) const
{
    // Both stores must have step t, since the pair tests index both lists with it. A null store
    // fails here too, before it is dereferenced.
    if (other && t < m_Collisions.size() && t < other->m_Collisions.size())
        return true;
    QEL_LOG(log::Error, "Collision", "Face collision with wrong index");
    return false;
}

bool CollisionGroups::hasFaceCollision(size_t t, CollisionGroups *other, const Matrix &mThis, const Matrix &mOther,
                                       CollisionGroup::MeetingFaces *met)
{
    if (!stepIndexValid(t, other))
        return false;
    // Tries each group of this step against each group of the other and stops at the first
    // contact. The false keeps the box test on, which rules out distant pairs before any face is
    // placed.
    for (CollisionGroup *a : *m_Collisions[t])
        for (CollisionGroup *b : *other->m_Collisions[t])
            if (a->hasFaceCollision(b, mThis, mOther, false, met))
                return true;
    return false;
}

void CollisionGroups::calculateTargetCollidingFaces(size_t t, CollisionGroups *other, const Matrix &mThis,
                                                    const Matrix &mOther, FaceSet &result)
{
    if (!stepIndexValid(t, other))
        return;
    // The result gathers faces of the other store over all group pairs. It is not cleared first,
    // so a caller can collect over several calls.
    for (CollisionGroup *a : *m_Collisions[t])
        for (CollisionGroup *b : *other->m_Collisions[t])
            a->calculateTargetCollidingFaces(b, mThis, mOther, result);
}

void CollisionGroups::calculateCollidingFacesPerModel(size_t t, CollisionGroups *other, const Matrix &mThis,
                                                      const Matrix &mOther, CollisionGroup::ElementFaceMap &result)
{
    if (!stepIndexValid(t, other))
        return;
    // Faces are filed under the model of their store. Two stores with the same model would share
    // one entry.
    for (CollisionGroup *a : *m_Collisions[t])
        for (CollisionGroup *b : *other->m_Collisions[t])
            a->calculateCollidingFacesPerModel(b, mThis, mOther, mp_SceneElement, other->mp_SceneElement, result);
}

// Overlay colours -----------------------------------------------------------------------------

void CollisionGroups::initOverlayColors()
{
    QWriteLocker lock(&m_Lock);
    // Drops all colours set before and brings the list back to exactly one per step.
    m_OverlayColors.assign(m_Collisions.size(), Red);
}

QColor CollisionGroups::getOverlayColorTimeT(size_t t) const
{
    if (t >= m_OverlayColors.size()) {
        QEL_LOG(log::Error, "Collision", "no overlay colour for time step %zu", t);
        // Red stands in for a step without a colour, for instance one added by
        // addCollisionGroupsAndIncTimeT.
        return Red;
    }
    return m_OverlayColors[t];
}

void CollisionGroups::setOverlayColorTimeT(size_t t, QColor color)
{
    // An index without a colour is ignored; the list is not extended.
    if (t < m_OverlayColors.size())
        m_OverlayColors[t] = color;
}

} // namespace collision
} // namespace qel
