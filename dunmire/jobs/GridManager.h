#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/util/VyrObserver.h"

#include "dunmire/jobs/GridJob.h"
#include "kestovar/CollisionMaps.h"
#include "kernel/math/Vector.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <list>
#include <mutex>
#include <set>

namespace qel {
namespace main {
class Command;
class Event;
} // namespace main
namespace indentation {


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
/// taking positions from the run's queue; the scene and the collision module are locked
/// for the run and given back in reverse order however it ends.
///
/// Threads: the list is changed by commands (project load, the search commands) and read by
/// the project save and the windows; a change happens while no run uses the list. Workers
/// call addResult, processd and workerFailed from their own threads.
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
    /// was to be stored. Fires "GRIDJOB_DONE" after every run that started.
    void startJob(GridJob *job, const std::atomic<bool> *abort, bool showResults, bool store, bool addSceneGrid);
    /// A worker's result for the current job (under the result mutex): the matrices and the
    /// info text are copied, the groups taken over.
    void addResult(const qel::collision::ElementMatrixMap &matrices, qel::collision::CollisionGroupsMap *groups,
                   double area, const QString &info, Vector4 *position, Vector4 *direction, double selfAngle);
    /// A worker's failure (its exception's text): the run's collision time steps are deleted
    /// when it has ended.
    void workerFailed(const QString &reason);
    /// Puts the result into the scene: the models at the entry's matrices, its contacts as
    /// the collision controller's time step 0.
    void viewJobEntry(GridJob *job, const GridJob::GridResultEntry *entry);
    /// The job being run, or of the last run when it was stored (not owned here).
    GridJob *getCurrentJob() const { return mp_CurrentJob; }
    /// Whether the job runs or is being refined: such a job is not deleted.
    bool isBusy(const GridJob *job) const;
    /// Marks the job as being refined (or no longer).
    void setRefining(const GridJob *job, bool refining);

signals:
    /// The run's progress in percent (may pass 100 when positions are handed out again).
    void process(int processed);
    /// For the start command's status text; the manager itself does not emit it.
    void textUpdate(QString text);

public slots:
    /// Adds the number of finished positions and emits process; runs in the workers' threads.
    void processd(int percent);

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
    /// Runs the command for the event and waits (Event::wait) until it has ended.
    void runProjectCommand(qel::main::Command *command, qel::main::Event *event);

    static GridManager *mp_Instance;

    /// Runs steps 7 to 11 of a run: queue, worker, waiting, indices and areas.
    void computeJob(GridJob *job, const std::atomic<bool> *abort, bool showResults);

    /// Serialises every change of the current job's results.
    QMutex m_ResultMutex;
    std::atomic<int> m_Total{0};
    std::atomic<int> m_Processed{0};
    std::atomic<bool> m_WorkerFailed{false};
    /// The job of the last run (not owned here), null after a clear or its deletion.
    GridJob *mp_CurrentJob = nullptr;
    /// The job being run now (not owned here), null between runs.
    std::atomic<GridJob *> mp_RunningJob{nullptr};
    mutable std::mutex m_BusyMutex;
    std::multiset<const GridJob *> m_Refining;
    JobList m_Jobs;
    QString m_Uuid;
    /// The job whose result was last put into the scene (not owned here).
    GridJob *mp_ViewedJob = nullptr;
};

} // namespace indentation
} // namespace qel
