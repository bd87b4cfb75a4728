#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/util/VyrObserver.h"

#include <QObject>
#include <QString>

#include <list>
#include <mutex>

namespace qel {
namespace main {
class Command;
class Event;
} // namespace main
namespace indentation {

class GridJob;

/// The process-wide store and controller of the project's indentation jobs (singleton,
/// made by the indentation module's start-up and destroyed with the module).
///
/// Ownership: the manager owns every job in its list and deletes it when it removes it.
/// It answers the project's events: "PROJECT_SAVING" and "PROJECT_LOADING" run
/// "indentationsave" and "indentationload" and hold the event until they have ended,
/// "PROJECT_OPENED" and every mesh model added to or removed from the scene clear the list.
/// Changes of the list fire "GRIDJOB_DONE" (not deleteJob).
///
/// Threads: the list is changed by commands (project load, the search commands) and read by
/// the project save and the windows; a change happens while no run uses the list.
class DUNMIRE_EXPORT GridManager : public QObject
{
    Q_OBJECT

public:
    using JobList = std::list<GridJob *>;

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
    /// collision time steps with it. Fires nothing.
    void deleteJob(GridJob *job);
    /// Deletes every job and fires "GRIDJOB_DONE".
    void clearJobs();
    /// Takes every job's grid preview out of the scene.
    void removeSceneGrids();
    /// The instance identifier (braced UUID), made once per manager.
    QString getUuid() const { return m_Uuid; }
    /// The name the job would get in the list: its own, or with " (n)" appended when
    /// another job of the list has it.
    QString uniqueName(const GridJob *job) const;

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

    /// The job of the last run (not owned here), null after a clear or its deletion.
    GridJob *mp_CurrentJob = nullptr;
    JobList m_Jobs;
    QString m_Uuid;
    /// The job whose result was last put into the scene (not owned here).
    GridJob *mp_ViewedJob = nullptr;
};

} // namespace indentation
} // namespace qel
