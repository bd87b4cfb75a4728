#pragma once

#include "kestovar/CollisionMaps.h"
#include "menrith/MenrithExport.h"

#include <QString>

#include <atomic>
#include <list>

namespace qel {
namespace io {
class VyrTarFile;
}
namespace main {
class Command;
class Event;
}
namespace scene {
class SceneElement;
}
namespace trajectory {

class AdvancedTrajectoryInfo;
class TrajectoryHistory;
class TrajectoryInfo;

/// The trajectory module's controller: the simple and the advanced result, which of them
/// is selected, the start of runs from the scene's path elements, the intake of finished
/// results, the path elements that show them, the synchronisation of the shown step with
/// the collision time step, and the group binding the collision module asks for.
///
/// Made by the module's start-up (getInstance) and destroyed with the module
/// (destroyInstance), which also withdraws the binding from the collision controller.
/// Event handlers run on the firing thread; results and the path elements showing them are
/// written on the application thread (a result arriving from a command thread is handed
/// over and waited for, so it is stored before the run ends).
class MENRITH_EXPORT TrajectoryHandler
{
public:
    /// Which result the tools work on; NEITHER when a script chose none ("switchtrajectorymode"
    /// with a number other than 1 or 2).
    enum MODE { SIMPLE = 0, ADVANCED = 1, NEITHER = 255 };

    static TrajectoryHandler *getInstance();
    /// The controller when it exists, else null (never makes one).
    static TrajectoryHandler *existingInstance();
    static void destroyInstance();

    TrajectoryHandler(const TrajectoryHandler &) = delete;
    TrajectoryHandler &operator=(const TrajectoryHandler &) = delete;

    /// Starts "starttrajectory" for element along the scene's collision path with step
    /// length lambda: checks the scene, moves the element to the path's first point,
    /// creates a savepoint and runs the script line. Off the application thread it posts
    /// itself there (holding the element) and returns at once. Refusals are logged.
    void startTrajectory(qel::scene::SceneElement *element, double lambda);
    /// What startTrajectory does before it hands the line over (application thread): the
    /// checks, the move to the path's first point and the savepoint. The line to run; empty,
    /// with the reason, when the start is refused.
    QString prepareTrajectoryStart(qel::scene::SceneElement *element, double lambda, QString *reason);
    /// The line a simple start hands over: the element's name, lambda and every child of
    /// path as a point, its translation times factor (the user's unit), each number 'g' 6.
    static QString simpleScriptLine(const qel::scene::SceneElement &element, double lambda,
                                    const qel::scene::SceneElement &path, double factor);
    /// Starts "starttriangletrajectory" along the scene's triangle path (application thread).
    void startAdvancedTrajectory(double lambda);
    void switchMode(MODE mode);
    MODE getSelectedMode() const { return m_SelectedMode.load(); }
    TrajectoryInfo *getTrajectoryInfo() { return m_TrajectoryInfo; }
    AdvancedTrajectoryInfo *getAdvancedTrajectoryInfo() { return m_AdvancedTrajectoryInfo; }
    void enableSyncWithCollision(bool enable);
    bool isSyncWithCollisionEnabled() const { return m_SyncWithCollision; }
    bool isTrajectoryCalculationInProgress() const { return m_CalculationInProgress; }
    void yesTrajectoryCalculationIsInProgress() { m_CalculationInProgress = true; }
    /// A stepping command ended, with or without a result: nothing is in progress any more.
    void trajectoryCalculationEnded() { m_CalculationInProgress = false; }
    /// Fills the part map (every model → the models moved with it) and the group map
    /// (every moving unit → its models) from the global scene; both are emptied first.
    void getPreCollisionInformation(qel::collision::GroupBindingMap &partMap,
                                    qel::collision::GroupBindingMap &groupMap);
    /// The same for any scene root, without a controller.
    static void bindingOf(const qel::scene::SceneElement *root, qel::collision::GroupBindingMap &partMap,
                          qel::collision::GroupBindingMap &groupMap);

    /// Writes the mode and both results into archive ("trajectorysave"), as a project save
    /// does; waits for the command. For savepoints; false when the command failed.
    bool save(qel::io::VyrTarFile *archive);
    /// Replaces the results by those of archive ("trajectoryload" below the global scene's
    /// root) and shows them; waits for the command. For savepoints; false when it failed
    /// (the open results then stay).
    bool load(qel::io::VyrTarFile *archive);

private:
    TrajectoryHandler();
    ~TrajectoryHandler();

    void newTrajectoryPath(qel::main::Event *event);
    void newAdvancedTrajectoryPath(qel::main::Event *event);
    void pointsChanged(qel::main::Event *event);
    void trianglesChanged(qel::main::Event *event);
    void positionChanged(qel::main::Event *event);
    void timeTChanged(qel::main::Event *event);
    void trajectoryStarted(qel::main::Event *event);
    void elementRemovedChild(qel::main::Event *event);
    void resetTrajectory(qel::main::Event *event);
    void rescaleData(qel::main::Event *event);
    /// While a project is opened and loaded the controller does not follow element
    /// additions, removals and collision steps; once it is loaded the results are shown
    /// again and the mode follows what was loaded.
    void projectOpened(qel::main::Event *event);
    void projectLoaded(qel::main::Event *event);
    /// "PROJECT_SAVING" / "PROJECT_LOADING": run the save or load command and wait for it,
    /// so the project's own wait covers it.
    void projectSaving(qel::main::Event *event);
    void projectLoading(qel::main::Event *event);
    /// Runs a project command in its own mode and waits; deletes it. True when it finished.
    static bool runProjectCommand(qel::main::Command *command);
    /// Announces both results, lets the mode follow them and moves the elements to the
    /// shown step again.
    void showLoadedResults();

    void updateTrajectoryPath();
    void updateAdvancedTrajectoryPath();
    /// Selects mode and announces it when it changed; "MODE_CHANGED" carries a copy of the
    /// new mode (a `const MODE *`, valid while the event is delivered).
    void selectMode(MODE mode);
    /// The trajectory groups below root, then the models that belong to none.
    static std::list<qel::collision::ElementHandle> getGroupedSceneElements(const qel::scene::SceneElement *root);

    TrajectoryInfo *m_TrajectoryInfo;
    AdvancedTrajectoryInfo *m_AdvancedTrajectoryInfo;
    TrajectoryHistory *mp_History;
    bool m_SyncWithCollision = true;
    /// Changed by switchMode on whichever thread runs it and read by commands on theirs.
    std::atomic<MODE> m_SelectedMode{SIMPLE};
    std::atomic<bool> m_CalculationInProgress{false};

    static TrajectoryHandler *mp_This;
};

} // namespace trajectory
} // namespace qel
