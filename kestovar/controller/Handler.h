#pragma once

#include "kernel/util/ColorGradient.h"
#include "kernel/util/VyrObserver.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <boost/function.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <stack>
#include <utility>
#include <vector>

class QEventLoop;

namespace qel {
namespace io {
class VyrTarFile;
}
namespace main {
class Command;
class Event;
} // namespace main
namespace scene {
class CFaceO;
class SceneElement;
} // namespace scene
namespace gui {
namespace collision {
class CollisionGui;
}
} // namespace gui

namespace collision {

class CollisionGroup;
class CollisionGroups;
class CollisionHandler;
class CollisionHistory;
namespace handler {
class RealTimeCollision;
}

/// The collision controller of the process: which scene elements take part in detection,
/// one CollisionGroups per model (the results map), the comments per time step, the
/// group-binding maps, the current time step, the on/off switches and their saved states,
/// the display settings of the collision overlay, the real-time check and the savepoint
/// type "collisions".
///
/// It turns scene events into detection passes: each pass is a "detectcollision" command
/// run in the one-thread pool "DetectCollision", so passes never overlap and run in the
/// order the moves finished. It answers the project events by running the collision save
/// and load commands and waiting for them.
///
/// Created by the collision module's start-up (getInstance) and destroyed with the module
/// (destroyInstance). Event callbacks run on the thread that fires the event; the element
/// list, the binding maps and the results map are guarded by one recursive mutex, which
/// is never held while an event is fired or a command is waited for.
class KESTOVAR_EXPORT Handler
{
public:
    using BindingFunction = boost::function<void(GroupBindingMap &, GroupBindingMap &)>;

    /// A further column of the time-step export: a title and the text of a group's cell.
    struct AdditionalTableColumn
    {
        QString title;
        boost::function<QString(const qel::scene::SceneElement *, CollisionGroups *, CollisionGroup *)> function;
    };

    static Handler *getInstance();
    /// Whether the controller exists now (without making one).
    static bool exists();
    /// Destroys the controller (the module's destructor); a later getInstance makes a new one.
    static void destroyInstance();

    Handler(const Handler &) = delete;
    Handler &operator=(const Handler &) = delete;

    // Switches -------------------------------------------------------------------------------
    bool getCollisionActivation() const { return m_CollisionOn.load(); }
    bool getRealTimeActivation() const { return m_RealTimeOn.load(); }
    bool isLocked() const { return m_Locks.load() > 0; }
    void setCollisionActivation(bool on) { m_CollisionOn = on; }
    void setRealtimeActivation(bool on) { m_RealTimeOn = on; }
    /// A run (a trajectory, a search, a convergence) takes the chosen handler over until
    /// unLock: passes the controller would start meanwhile are dropped (their steps would
    /// fall between the run's, and two passes on one handler at once share its trees and
    /// workers), a pass already requested is waited for (on the application thread with
    /// its events moving), and the run holds a use of the handlers (see useHandlers).
    /// Counted: every lock is ended by one unLock; an unLock without a lock does nothing.
    void lock();
    void unLock();
    /// One run at a time takes the collision tools over (a trajectory, a search or its
    /// refinement, a convergence, a peer's search): two would delete and write each
    /// other's time steps and share the handler's trees and workers. A run claims them
    /// first, before it changes anything, and is refused (runClaimedText) when another
    /// holds them; releaseRun gives them back once the run has given back everything else.
    bool claimRun();
    void releaseRun();
    /// Why a run was refused because another one holds the collision tools.
    static QString runClaimedText();
    void pushState();
    void pushStateAndDisableCollision();
    /// Restores both switches from the last pushState; logs and changes nothing when none.
    void popState();

    // Display settings -------------------------------------------------------------------------
    // Set by the settings, the viewer and a load on their threads while saves, passes and
    // drawing read them: the numbers are atomic, the gradient is copied under its own lock.
    double getCollisionDistance() const { return m_CollisionDistance.load(); }
    double getCollisionAlpha() const { return m_CollisionAlpha.load(); }
    /// A copy of the gradient, taken under its lock. Any thread.
    qel::util::ColorGradient getGradient() const;
    int getGradientSteps() const { return m_GradientSteps.load(); }
    bool isShowDistanceField() const { return m_ShowDistanceField.load(); }
    void setCollisionAlpha(double alpha);
    void setGradientSteps(int steps);
    void setShowDistanceField(bool show);
    /// Replaces the gradient, range included, and announces the appearance's change.
    void setGradient(const qel::util::ColorGradient &gradient);
    /// Sets the colour of one stop of the gradient (quietly: the caller announces).
    void setGradientStop(double position, const QColor &color);

    // Results ------------------------------------------------------------------------------------
    CollisionGroupsMap *getCollisionGroups() { return &m_CollisionGroups; }
    std::list<ElementHandle> *getSceneElements() { return &m_SceneElements; }
    CommentMap *getComments() { return &m_Comments; }
    QReadWriteLock *getGuiDeleteLock() { return &m_GuiDeleteLock; }
    /// The lock of the results map (getCollisionGroups) when it is free at once; otherwise
    /// a lock that owns nothing. For the application thread, which never waits for a load
    /// or a pass that adds models' stores: it reads the map only while it owns the lock.
    std::unique_lock<QMutex> tryHoldResults() { return std::unique_lock<QMutex>(m_DataMutex, std::try_to_lock); }
    /// The same lock, waited for (it is held only for short changes of the map, never while
    /// an event is fired or a command is waited for): for readers that walk the map.
    std::unique_lock<QMutex> holdResults() { return std::unique_lock<QMutex>(m_DataMutex); }
    /// The model's store; throws qel::Exception "Could not find element" when it has none.
    CollisionGroups *getCollisionGroup(const qel::scene::SceneElement *element);
    /// The store of the first participating element of that name; throws like the above.
    CollisionGroups *getCollisionGroup(const QString &name);
    /// The model whose step lists hold the group, null when none does.
    const qel::scene::SceneElement *findSceneElement(const CollisionGroup *group);
    size_t getCurrentCollisionTimeT() const { return m_CurrentTimeT.load(); }
    /// The number of time steps of the first model minus one; 0 without models or steps.
    size_t getTimeStepCount();
    /// Whether the results map holds a model with its store, read under the map's lock (a
    /// load's clear removes the stores on another thread).
    bool hasModelStores();

    // Binding --------------------------------------------------------------------------------------
    void getGroupBindingMaps(GroupBindingMap &first, GroupBindingMap &second);
    void registerAdvancedCollisionGroupBinding(BindingFunction function);

    // Time steps ----------------------------------------------------------------------------------
    /// Announces the newest time step ("COLLISION_TIMET_CHANGED") when there is a model.
    void syncTimeT();
    /// Deletes step t of every model; refuses (logged, nothing changed) when a model lacks it.
    void deleteTimestep(size_t t);
    void deleteAllTimesteps();
    /// The same deletions for the collision viewer, on the application thread, which never
    /// stands still behind background work (a report reads the results for its whole run
    /// and may hand that thread work meanwhile): the locks are taken in the same order, each
    /// waited for with the thread's events moving (user input excluded), and the results'
    /// lock is never held while the GUI delete lock is waited for (its readers may want it).
    /// The steps may change meanwhile: step t is deleted only while no step was removed since
    /// the user chose it (removalsSeen, from CollisionGroups::stepRemovals at the choice);
    /// otherwise nothing changes and the log says why. True when the step went.
    bool deleteTimestepAnswering(size_t t, quint64 removalsSeen);
    void deleteAllTimestepsAnswering();
    /// Steps from to to (inclusive) of every model in one hold, all or none, as the above
    /// deletes one; TIMESTEP_DELETED is announced once per step, each time with from (the
    /// index every deletion of the range removes). Waited for as the deletions above on the
    /// application thread, elsewhere as deleteTimestep. False when nothing was deleted;
    /// why (may be null) tells the reason, which is logged instead when why is null.
    bool deleteTimestepsAnswering(size_t from, size_t to, quint64 removalsSeen, QString *why = nullptr);
    /// Replaces every model's steps in one hold, taken as deleteTimestepsAnswering takes it:
    /// unless stillWanted (called first) says no, all steps are deleted and write puts the
    /// new ones into the results, so that no reader finds the old steps gone and the new
    /// ones missing. Both run under the locks: they neither wait nor fire events.
    /// ALLTIMESTEPS_DELETED follows once the locks are let go. False when nothing changed.
    bool replaceAllTimestepsAnswering(const std::function<bool()> &stillWanted,
                                      const std::function<void(CollisionGroupsMap &)> &write);
    /// Writes the groups of step which (-1 all, -2 the current one) as CSV; true when the
    /// file was written completely. The file is written beside the target and replaces it
    /// only then: a failed export leaves a file already there as it was, and error (may be
    /// null) tells why.
    bool exportTimesteps(int which, bool rfcCompliant, const QString &fileName, const QString &elementName,
                         QString *error = nullptr);
    void registerAdditionalTableColumn(const AdditionalTableColumn &column);
    std::vector<AdditionalTableColumn> getAdditionalTableColumns() const;

    // Faces kept for the trajectory tools ("subordinateFaces") ------------------------------------------
    void setSubordinatedFaces(const FaceSet &faces);
    FaceSet getSubordinatedFaces() const;

    // Viewer ---------------------------------------------------------------------------------------------
    /// The collision viewer, made on first use (on the application thread); owned here.
    qel::gui::collision::CollisionGui *getCollisionGui();
    /// True when the viewer exists and has its window.
    bool isCollisionGuiAvailable() const;
    /// Tells an open viewer that groups of the steps changed in place (any thread; it reads
    /// them again on the application thread).
    void groupsChanged();
    /// False when locked; otherwise shows the viewer at the current step and the group in
    /// step t there (waits for the application thread); true when the group was shown.
    bool showCollisionGroupInTimeT(const CollisionGroup *group, int t);

    // Detection --------------------------------------------------------------------------------------
    /// Starts a pass for the element when detection is on (see the class comment). The pass
    /// holds a use of the handlers (useHandlers) from this request to its end, so no store
    /// it copied is freed and no handler it runs is reset before it has ended; the request
    /// waits only while a change runs.
    void detectCollision(const ElementHandle &element);
    /// Blocks until every pass handed over so far has ended and its step is announced. On
    /// the application thread the wait keeps that thread's events moving (a pass may hand
    /// work to it before it ends): the thread answers, but nothing is read or changed
    /// before the passes are over.
    void waitForDetections();
    /// The waiting rule's one entry point: every command that reads or changes collision
    /// groups or time steps, or a setting a pass uses, calls this first. Waits for the
    /// passes requested so far (none when the controller does not exist; at once on a
    /// pass's own thread).
    static void awaitRequestedPasses();
    /// Holds the time steps against passes while the caller builds or deletes steps:
    /// waits for the requested passes first, then takes the lock a pass holds for its whole
    /// run, so a step is never built while another one is. Re-entrant on one thread.
    std::unique_lock<std::recursive_mutex> holdStepsBetweenPasses();
    /// The same lock without waiting for requested passes first: for a run that records its
    /// own steps (a trajectory, a convergence), which holds it for each of its passes as the
    /// controller's passes do, so that no reader holding it sees a step list grow. Waits
    /// while another thread holds it; the application thread answers its events meanwhile.
    std::unique_lock<std::recursive_mutex> holdSteps();
    /// The same lock if it is free now (or this thread holds it), else an empty one; waits
    /// for nothing. For a run's own changes of the steps, which must not wait while holding
    /// other locks (a report holds it while it builds its diagrams from the steps).
    std::unique_lock<std::recursive_mutex> tryHoldSteps();
    /// A use of the chosen handler and the real-time check, released when it goes (or by
    /// release). Empty when default-made.
    class KESTOVAR_EXPORT HandlerUse
    {
    public:
        HandlerUse() = default;
        HandlerUse(HandlerUse &&other) noexcept : mp_Handler(other.mp_Handler), m_Alone(other.m_Alone)
        {
            other.mp_Handler = nullptr;
        }
        HandlerUse &operator=(HandlerUse &&other) noexcept;
        HandlerUse(const HandlerUse &) = delete;
        HandlerUse &operator=(const HandlerUse &) = delete;
        ~HandlerUse() { release(); }
        void release();
        bool isHeld() const { return mp_Handler != nullptr; }

    private:
        friend class Handler;
        HandlerUse(Handler *handler, bool alone) : mp_Handler(handler), m_Alone(alone) {}
        Handler *mp_Handler = nullptr;
        bool m_Alone = false;
    };
    /// Marks a use of the handlers' structures (their trees, indexes and prepared passes): a
    /// detection pass for its run, a trajectory run's checks, the real-time check, a run
    /// between lock and unLock. Uses run side by side. While any is held, a change of the
    /// handlers' element set (what the scene's listeners ask for when elements come, go
    /// or are re-hung) is queued, and the thread that ends the last use runs it: nothing
    /// a use reads is freed or rebuilt under it, and no listener ever waits for a pass.
    /// Taking a use waits only while a change runs (changes drop structures and wait for
    /// nothing). Any thread.
    HandlerUse useHandlers();
    /// A use no other use runs beside: for code that changes the chosen handler's
    /// structures itself (a run's prerequisites check resets its trees). Waits until every
    /// use has ended (a pass requested earlier holds one from its request to its end, so
    /// it is over) and while a change runs; uses and changes asked for meanwhile wait for
    /// its release, the changes then run on the releasing thread. On the application thread
    /// it answers that thread's events while it waits (user input excluded). Never while this
    /// thread holds a use.
    HandlerUse useHandlersAlone();
    handler::RealTimeCollision *getRealTimeHandler() const { return mp_RealTime; }

    // Project storage used by savepoints --------------------------------------------------------------
    /// Writes the collision entries into the archive; false when the save command failed.
    bool save(qel::io::VyrTarFile *archive);
    /// Replaces the collision state by the archive's entries; false when they could not be read.
    bool load(qel::io::VyrTarFile *archive);

private:
    Handler();
    ~Handler();

    // Scene events
    void sceneElementAdded(qel::main::Event *event);
    void sceneElementRemoved(qel::main::Event *event);
    void sceneElementsReparented(qel::main::Event *event);
    void transformStart(qel::main::Event *event);
    void transformStarting(qel::main::Event *event);
    void transformFinished(qel::main::Event *event);
    void multipleTransformFinish(qel::main::Event *event);
    /// Undo or redo put a subtree back: a pass at the placement the scene shows now.
    void placementRestored(qel::main::Event *event);
    void detectCollisionEvent(qel::main::Event *event);
    void timeTChanged(qel::main::Event *event);
    void activationChanged(qel::main::Event *event);
    void settingsChanged(qel::main::Event *event);
    void openCollisionGui(qel::main::Event *event);
    void showCollisionGroup(qel::main::Event *event);
    // Project events
    void projectSaving(qel::main::Event *event);
    void projectOpened(qel::main::Event *event);
    void projectLoading(qel::main::Event *event);
    void projectLoaded(qel::main::Event *event);

    static bool takesPart(const qel::scene::SceneElement *element);
    void followElementAdditions(bool follow);
    /// Puts the element at the end of the list, tells the handler, makes a model's objects.
    void addInternal(const ElementHandle &element);
    void createCollisionObjects(const ElementHandle &model);
    void cleanUpAllFor(const ElementHandle &element);
    void resetAllGroups();
    void reparented();
    /// Runs a change of the chosen handler's or the real-time check's element set. The
    /// scene's listeners call it from the threads of loads, clears and moves at once; the
    /// changes run one at a time, in the order asked for, and never while a use is held
    /// (see useHandlers): then they are queued. It never waits.
    void changeHandlers(std::function<void()> change);
    /// Runs the queued changes until none is left; the caller has set m_Changing.
    void runQueuedChanges();
    void endUse();
    void endUseAlone();
    void initMaps();
    void clearMaps();
    void updateColorGradient();
    void endOfPass();
    /// Waits for the passes handed over, unless called from the pass's own thread.
    void waitForRunningPass();
    bool runProjectCommand(qel::main::Command *command);
    /// The kept model entries a project save lists in its general entry: each as its model's
    /// name and the entry's name without "collision/", for those the save puts back.
    std::vector<std::pair<QString, QString>> keptEntries();
    /// Reads the collision entries of a project or savepoint archive; unclaimed (when given)
    /// receives the model entries no model under root claims (entry, model name).
    bool loadEntries(qel::io::VyrTarFile *archive, qel::scene::SceneElement *root,
                     std::vector<std::pair<QString, QString>> *unclaimed = nullptr);
    bool writeTimesteps(int which, bool rfcCompliant, const QString &fileName, const QString &elementName);

    /// The model entries the loaded project holds for models the scene lacks, each as the
    /// entry's path and its model's name; set by a project load, read by the project saves
    /// (both on command threads).
    std::mutex m_KeptEntriesMutex;
    std::vector<std::pair<QString, QString>> m_KeptEntries;
    std::list<ElementHandle> m_SceneElements;
    CollisionGroupsMap m_CollisionGroups;
    CommentMap m_Comments;
    QReadWriteLock m_GuiDeleteLock;
    GroupBindingMap m_SecondMap;
    GroupBindingMap m_FirstMap;
    /// The switches saved by runs (pushState), changed on their command threads.
    std::mutex m_StatesMutex;
    std::stack<std::pair<bool, bool>> m_States;
    std::set<ElementHandle> m_Transforming;
    std::list<ElementHandle> m_TransformOrder;
    /// Elements of the running transforms whose every step the real-time check refused:
    /// they stand where they stood, so their transform's end records no step.
    std::set<ElementHandle> m_OnlyVetoed;
    /// Elements of the running transforms with a step the real-time check let through.
    std::set<ElementHandle> m_StepTaken;
    /// Whether a transform that ended since the transforms were last all over moved its element.
    bool m_TransformMoved = false;
    QMutex m_TransformMutex;
    handler::RealTimeCollision *mp_RealTime = nullptr;
    BindingFunction m_BindingFunction;
    /// Announced on the thread that made the step (a pass, a load), read by the windows.
    std::atomic<size_t> m_CurrentTimeT{0};
    std::atomic<double> m_CollisionAlpha{0.3};
    std::atomic<int> m_GradientSteps{0};
    /// A leaf: held only while the gradient is copied or changed.
    mutable std::mutex m_GradientMutex;
    qel::util::ColorGradient m_Gradient;
    std::atomic<bool> m_ShowDistanceField{false};
    std::atomic<double> m_CollisionDistance{0.2};
    FaceSet m_SubordinatedFaces;
    /// Read by every move's events on whatever thread moves, set by the settings, the
    /// switches' commands and the runs.
    std::atomic<bool> m_RealTimeOn{true};
    std::atomic<bool> m_CollisionOn{false};
    std::atomic<int> m_Locks{0};
    std::atomic<bool> m_RunClaimed{false};
    CollisionHistory *mp_History = nullptr;
    std::vector<AdditionalTableColumn> m_AdditionalColumns;
    qel::gui::collision::CollisionGui *mp_Gui = nullptr;

    /// Guards the element list, the maps, the results map's structure, the subordinated
    /// faces and the additional columns.
    mutable QMutex m_DataMutex{QMutex::Recursive};
    std::mutex m_PassMutex;
    std::condition_variable m_PassesDone;
    int m_PendingPasses = 0;
    /// Event loops of the application thread waiting for the passes; guarded by m_PassMutex.
    std::list<QEventLoop *> m_WaitingLoops;
    /// Held by a pass for its whole run and by commands that build or delete steps.
    std::recursive_mutex m_StepMutex;
    /// Guards the uses, the queued changes and whether a change (or a use alone) runs
    /// (see useHandlers).
    std::mutex m_UseMutex;
    /// Told when a change or a use alone ends and when the last use ends.
    std::condition_variable m_ChangeEnded;
    int m_Uses = 0;
    bool m_Changing = false;
    std::deque<std::function<void()>> m_QueuedChanges;

    static Handler *mp_This;
};

} // namespace collision
} // namespace qel
