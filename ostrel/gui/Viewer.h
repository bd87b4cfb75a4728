#pragma once

#include "kernel/util/VyrPointer.h"
#include "kernel/util/Worker.h"
#include "ostrel/OstrelExport.h"
#include "ostrel/scene/Scene.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <mutex>
#include <set>

class QOpenGLFunctions;

namespace qel {
namespace gui {

class ScenePanel;
class SceneWindow;
class SharedContext;

/// What all 3-D views share: the one global scene, the shared GL context, the open
/// scene windows and the active view.
///
/// Made on first use (the scene module asks at start-up, on the application thread);
/// lives until the process ends. Windows and GL objects are made on the application
/// thread: callers on other threads hand a worker over and wait for it.
class OSTREL_EXPORT Viewer : public QObject
{
    Q_OBJECT
public:
    using SceneHandle = qel::util::VyrPointer<qel::scene::Scene>;
    using WindowSet = std::set<SceneWindow *>;

    /// Creates the shared GL context on the application thread.
    class CreateGLWorker : public qel::util::Worker
    {
    public:
        explicit CreateGLWorker(Viewer *viewer) : mp_Viewer(viewer) {}

    protected:
        void work() override;

    private:
        Viewer *mp_Viewer;
    };

    /// Creates a scene window on the application thread; the caller takes the window.
    class CreateWindowWorker : public qel::util::Worker
    {
    public:
        CreateWindowWorker(Viewer *viewer, const SceneHandle &scene) : mp_Viewer(viewer), m_Scene(scene) {}
        SceneWindow *getWindow() const { return mp_Window; }

    protected:
        void work() override;

    private:
        Viewer *mp_Viewer;
        SceneHandle m_Scene;
        SceneWindow *mp_Window = nullptr;
    };

    /// Closes every open scene window on the application thread.
    class CleanWindowsWorker : public qel::util::Worker
    {
    public:
        explicit CleanWindowsWorker(Viewer *viewer) : mp_Viewer(viewer) {}

    protected:
        void work() override;

    private:
        Viewer *mp_Viewer;
    };

    static Viewer *getInstance();
    ~Viewer() override;

    /// The handle of the global scene; never null (a released scene is made anew).
    SceneHandle &getGlobalScene();
    SharedContext *getGLContext() const { return mp_SharedContext; }
    /// The functions of the shared context's own context; null until a view has been
    /// initialised (before that no context exists to take them from).
    QOpenGLFunctions *getGLFunctions();
    bool isFboAvailable() const;

    const QPointer<ScenePanel> &getActivePanel() const { return mp_ActivePanel; }
    /// Fires "SCENEPANEL_CHANGED" when the active panel changes. Application thread.
    void setActivePanel(ScenePanel *panel);

    /// A new window on the global scene, made on the application thread.
    SceneWindow *createSceneWindow();
    /// Closes every window; each leaves the set and the count at once (their destruction
    /// follows in the event loop).
    void cleanUpWindows();
    int getNumberOfSceneWindows() const;
    /// The open windows. Application thread only (the set changes there).
    const WindowSet *getSceneWindows() const { return &m_SceneWindows; }
    /// Takes a window the program closes out of the set and the count, and its view out of
    /// the active one ("SCENEPANEL_CHANGED" with none). Application thread
    /// (SceneWindow::close calls it); a window not in the set is ignored.
    void windowClosing(SceneWindow *window);

    /// Whether a global scene exists now (without making the viewer or the scene).
    static bool hasGlobalScene();
    /// Drops the viewer's handle of the global scene (the scene module does so when it
    /// is unloaded, before the reader plug-ins go); the next getGlobalScene makes a new,
    /// empty scene.
    static void releaseGlobalScene();

private slots:
    void SceneWindowDestroyed(QObject *window);

private:
    Viewer();

    /// Written and read on the application thread only: windows are made, closed and
    /// destroyed there, while loads and saves ask for them from command threads.
    WindowSet m_SceneWindows;
    /// The set's size for any thread.
    std::atomic<int> m_WindowCount{0};
    SharedContext *mp_SharedContext = nullptr;
    QOpenGLFunctions *mp_GLFunctions = nullptr;
    QPointer<ScenePanel> mp_ActivePanel;
    SceneHandle m_GlobalScene;
    std::mutex m_SceneMutex;

    static Viewer *mp_This;
};

} // namespace gui

namespace scene {
/// A copy of the global scene's handle (creates the viewer on first use).
OSTREL_EXPORT qel::util::VyrPointer<Scene> _GlobalScene();
/// The shared GL context (creates the viewer on first use).
OSTREL_EXPORT qel::gui::SharedContext *_GlobalContext();
/// The shared context's GL functions; null before the first view was initialised.
OSTREL_EXPORT QOpenGLFunctions *_GlobalGLFunctions();
} // namespace scene
} // namespace qel
