#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/util/VyrObserver.h"

#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/ReturnedJobCheck.h"
#include "dunmire/workers/PositionQueue.h"
#include "kestovar/CollisionMaps.h"
#include "kernel/math/Vector.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <list>
#include <mutex>
#include <set>

class QSemaphore;

namespace qel {
namespace main {
class Command;
class Event;
} // namespace main
namespace io {
namespace network {
class BonjourBrowser;
class BonjourRecord;
} // namespace network
} // namespace io
namespace collision {
class ConcurrentDetection;
} // namespace collision
namespace scene {
class SceneElement;
}
namespace indentation {

class Listener;


/// The process-wide store and controller of the project's indentation jobs (singleton,
/// made by the indentation module's start-up and destroyed with the module).
///
/// Ownership: the manager owns every job in its list and deletes it when it removes it.
/// It answers the project's events: "PROJECT_SAVING" and "PROJECT_LOADING" run
/// "indentationsave" and "indentationload" and hold the event until they have ended,
/// "PROJECT_OPENED" and every mesh model added to or removed from the scene clear the list.
/// Changes of the list fire "GRIDJOB_DONE" (not deleteJob).
///
/// Runs (startJob): one job at a time, in the calling command's thread, by one local worker
/// and, for a job the user started, one remote worker per peer, all taking positions from
/// the run's queue; the scene and the collision module are locked for the run and given
/// back in reverse order however it ends.
///
/// Peers: the configured clients ("settings/indentationclients") and those found by DNS-SD
/// (service "_qelindentation._tcp"); discovered peers take part only after the user agreed
/// for that run. The listener (peers' jobs for this instance) and the service browser
/// live on the application thread; settingsChanged is handed there.
///
/// Threads: the list is changed by commands (project load, the search commands) and read by
/// the project save and the windows; a change happens while no run uses the list. Workers
/// call addResult, importResult, processd, noteLocalPositionTime and workerFailed from their
/// own threads.
class DUNMIRE_EXPORT GridManager : public QObject
{
    Q_OBJECT

public:
    using JobList = std::list<GridJob *>;
    using Vector4 = qel::math::Vector<double, 4>;

    static GridManager *getInstance();
    static bool exists();
    /// Deletes the manager (the module's destructor) with every job.
    static void destroyInstance();

    /// The list itself, oldest job first.
    JobList &getJobs() { return m_Jobs; }
    /// Holds the list against changes (a run's job joining it, a clear, a load) while a
    /// reader on another thread walks it. Call nothing of the manager that changes the list
    /// while holding it.
    std::unique_lock<std::mutex> holdJobs() { return std::unique_lock<std::mutex>(m_JobsMutex); }
    /// Whether the job is the one a run works on now (it joins the list before its
    /// computation begins, so a reader between the two sees it without results).
    bool isRunning(const GridJob *job) const { return job && mp_RunningJob.load() == job; }
    /// Appends the job (its name made unique in the list with " (2)", " (3)", ...) and fires
    /// "GRIDJOB_DONE"; the manager owns it from now on.
    void addJob(GridJob *job);
    /// Appends every job in order (names made unique), then fires "GRIDJOB_DONE" once.
    void addJobs(const JobList &jobs);
    /// Removes every occurrence of the job and deletes it; the job last viewed takes the
    /// collision time steps with it. Fires nothing. A job that runs or is being refined is
    /// not deleted (false, logged).
    bool deleteJob(GridJob *job);
    /// Deletes every job and fires "GRIDJOB_DONE".
    void clearJobs();
    /// Takes every job's grid preview out of the scene.
    void removeSceneGrids();
    /// The instance identifier (braced UUID), made once per manager.
    QString getUuid() const { return m_Uuid; }
    /// The name the job would get in the list: its own, or with " (n)" appended when
    /// another job of the list has it.
    QString uniqueName(const GridJob *job) const;

    // Runs ------------------------------------------------------------------------------
    /// Runs the job to its end in the calling thread (blocking): every position of its grid
    /// by the local worker, results into the job, then indices and areas; with showResults
    /// the stored results are limited. store: the job joins the list (the manager owns it);
    /// otherwise it stays the caller's. addSceneGrid: the grid's preview is shown. abort
    /// (the calling command's flag, may be null) stops the workers. A job without
    /// positions is refused ("no positions available - return"), and deleted only when it
    /// was to be stored, and so is a second run while one runs. Fires "GRIDJOB_DONE" after
    /// every run that started. True when the run computed every position (not refused,
    /// not aborted, no worker failed, none left in the queue).
    bool startJob(GridJob *job, const std::atomic<bool> *abort, bool showResults, bool store, bool addSceneGrid);
    /// A worker's result for the current job (under the result mutex): the matrices and the
    /// info text are copied, the groups taken over.
    void addResult(const qel::collision::ElementMatrixMap &matrices, qel::collision::CollisionGroupsMap *groups,
                   double area, const QString &info, Vector4 *position, Vector4 *direction, double selfAngle);
    /// A peer's job for the position it was sent (the local grid's vector), under the
    /// result mutex: merged into the current job, pointing at the local grid's vectors,
    /// only when every entry passes checkReturnedJob; otherwise nothing of it is taken
    /// (false, logged) and the caller drops the peer for the run. The returned job keeps
    /// the collision groups it did not hand over.
    bool importResult(GridJob *returned, Vector4 *position);
    /// The local worker's time for one position, in ms.
    void noteLocalPositionTime(qint64 msecs);
    /// How long a remote worker waits for one position's result: ten times the local
    /// worker's mean time per position in this run, at least the protocol's minimum.
    int resultWaitMs() const;
    /// The minimum of resultWaitMs (tests shorten it); <= 0 restores the protocol's.
    static void setMinimumResultWaitMs(int msecs);
    /// Whether runs start the local worker (on by default; tests switch it off to let the
    /// peers alone take the positions).
    static void setLocalWorkerEnabled(bool enabled);
    /// How many local workers a run without peers starts on its one queue: count (1, the
    /// default: one local worker per run), or the cores this process may run on for 0; never
    /// more than the run has positions, and one when the collision handler cannot run passes
    /// at once. A run with peers starts one.
    static void setLocalWorkerCount(int count);
    /// The handler the running run's local workers share (each with a pass context of its
    /// own); null when one local worker runs the handler's own passes.
    qel::collision::ConcurrentDetection *sharedDetection() const { return mp_SharedDetection.load(); }
    /// A worker's failure (its exception's text): the run's collision time steps are deleted
    /// when it has ended.
    void workerFailed(const QString &reason);
    /// Puts the result into the scene: the models at the entry's matrices, its contacts as
    /// the collision controller's time step 0.
    void viewJobEntry(GridJob *job, const GridJob::GridResultEntry *entry);
    /// The job being run, or of the last run when it was stored (not owned here).
    GridJob *getCurrentJob() const { return mp_CurrentJob.load(); }
    /// Whether the job runs or is being refined: such a job is not deleted.
    bool isBusy(const GridJob *job) const;
    /// Marks the job as being refined (or no longer).
    void setRefining(const GridJob *job, bool refining);

    // Peers -------------------------------------------------------------------------------
    /// The port last read from "settings/indentationlisteningport"; peers named without a
    /// port are reached on it.
    unsigned int getListeningPort() const { return m_ListeningPort; }
    /// The listener while listening is on, else null (application thread).
    Listener *getListener() const { return mp_Listener; }
    QStringList getConfiguredClients() const;
    QStringList getDiscoveredClients() const;
    /// Re-reads the network settings: starts or stops service discovery, stops the listener
    /// when listening is off or the port changed, starts one when listening is on. Runs on
    /// the application thread (called elsewhere, it is handed there and runs later).
    void settingsChanged();
    /// Resolves each entry's host and drops duplicates: "host:port" in lower case, sorted.
    /// Entries whose look-up fails stay as they are (logged). Blocking look-ups.
    void removeDuplicateHosts(QStringList &clients) const;
    /// The peers of a run the user started: the configured clients, then the discovered
    /// ones the user agreed to for this run (one question listing them; without anybody to
    /// answer: none), simplified when "settings/indentationsimplifyclientlist" says so, no
    /// empty entry.
    QStringList peersForRun();

signals:
    /// The run's progress in percent (may pass 100 when positions are handed out again).
    void process(int processed);
    /// For the start command's status text; the manager itself does not emit it.
    void textUpdate(QString text);

public slots:
    /// Adds the number of finished positions and emits process; runs in the workers' threads.
    void processd(int percent);
    /// The browser's current records: each resolved (at most 3000 ms) to "host:port" (a
    /// final dot of ".local." removed); new ones and gone ones logged once.
    void bonjourRecordsChanged(const QList<qel::io::network::BonjourRecord> &records);

private:
    /// Releases the project event once the command's future reports its end, or at once
    /// when the command cannot start.
    class ProjectCommandObserver : public qel::util::VyrObserver
    {
    public:
        explicit ProjectCommandObserver(const qel::main::Event *event) : mp_Event(event) {}
        void update(qel::util::VyrObservedClass *observed, void *data) override;
        /// Releases the event once, whoever calls first.
        void finish();

    private:
        const qel::main::Event *mp_Event;
        std::mutex m_Mutex;
        bool m_Done = false;
    };

    GridManager();
    ~GridManager() override;

    void projectSaving(qel::main::Event *event);
    void projectLoading(qel::main::Event *event);
    void projectOpened(qel::main::Event *event);
    void sceneElementChanged(qel::main::Event *event);
    /// Writes the temporary project for the run's peers; empty when there are none or the
    /// project could not be saved.
    QString projectForPeers(const QStringList &peers);
    /// The local worker, handed to the processor; 1 when it runs.
    int startLocalWorker(GridJob *job, QSemaphore *positionsDone, const PositionQueueHold &queue,
                         QSemaphore *workersEnded, const std::atomic<bool> *abort);
    /// How many local workers the run starts; prepares the shared detection for more than
    /// one.
    int prepareLocalWorkers(GridJob *job);
    /// Remote workers, one per peer, handed to the processor; their number.
    int startRemoteWorkers(const QStringList &peers, const QString &project, GridJob *job, QSemaphore *positionsDone,
                           const PositionQueueHold &queue,
                           QSemaphore *workersEnded, const std::atomic<bool> *abort);
    /// Runs the command for the event and waits (Event::wait) until it has ended.
    void runProjectCommand(qel::main::Command *command, qel::main::Event *event);

    static GridManager *mp_Instance;

    /// Runs steps 7 to 11 of a run: queue, worker, waiting, indices and areas.
    /// True when no position was left in the queue.
    bool computeJob(GridJob *job, const std::atomic<bool> *abort, bool showResults, const QStringList &peers,
                    const QString &project);

    /// Serialises every change of the current job's results.
    QMutex m_ResultMutex;
    std::atomic<int> m_Total{0};
    std::atomic<int> m_Processed{0};
    std::atomic<bool> m_WorkerFailed{false};
    /// The job of the last run (not owned here), null after a clear or its deletion. A run
    /// sets it on its command thread while a load or a model's change clears it elsewhere.
    std::atomic<GridJob *> mp_CurrentJob{nullptr};
    /// The job being run now (not owned here), null between runs.
    std::atomic<GridJob *> mp_RunningJob{nullptr};
    mutable std::mutex m_BusyMutex;
    std::multiset<const GridJob *> m_Refining;
    /// Guards the list's changes: a run adds its job on its command thread while a model
    /// added or removed elsewhere clears the list.
    std::mutex m_JobsMutex;
    JobList m_Jobs;
    QString m_Uuid;
    /// The job whose result was last put into the scene (not owned here).
    std::atomic<GridJob *> mp_ViewedJob{nullptr};
    /// Sets the pointer to null if it still points at job: a run may have set it meanwhile.
    static void forget(std::atomic<GridJob *> &pointer, GridJob *job);

    /// Owned; null while listening is off (application thread).
    Listener *mp_Listener = nullptr;
    unsigned int m_ListeningPort = 65432;
    mutable std::mutex m_PeerMutex;
    QStringList m_ConfiguredClients;
    QStringList m_DiscoveredClients;
    /// Owned; present while discovery is on and a DNS-SD library is there.
    qel::io::network::BonjourBrowser *mp_Browser = nullptr;
    /// What a peer's result is held against (the run's collision units, the scene's
    /// models, the placements), set when a shared run starts.
    ReturnedJobExpectations m_ImportExpectations;
    std::atomic<qint64> m_LocalTimeMs{0};
    std::atomic<int> m_LocalPositions{0};
    static std::atomic<int> s_MinimumResultWaitMs;
    static std::atomic<bool> s_LocalWorkerEnabled;
    static std::atomic<int> s_LocalWorkerCount;
    /// Set by prepareLocalWorkers for a run of several local workers (not owned).
    std::atomic<qel::collision::ConcurrentDetection *> mp_SharedDetection{nullptr};
};

} // namespace indentation
} // namespace qel
