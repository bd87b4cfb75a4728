#include "ostrel/gui/Viewer.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/SceneWindow.h"
#include "ostrel/gui/SharedContext.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QThread>

#include <atomic>

namespace qel {
namespace gui {

Viewer *Viewer::mp_This = nullptr;

namespace {
// Whether a scene exists, readable without the viewer (tests and the module's shut-down).
std::atomic<bool> g_SceneExists{false};
} // namespace

void Viewer::CreateGLWorker::work()
{
    mp_Viewer->mp_SharedContext = new SharedContext();
}

void Viewer::CreateWindowWorker::work()
{
    mp_Window = new SceneWindow(m_Scene);
    mp_Viewer->m_SceneWindows.insert(mp_Window);
    mp_Viewer->m_WindowCount = int(mp_Viewer->m_SceneWindows.size());
    QObject::connect(mp_Window, &QObject::destroyed, mp_Viewer, &Viewer::SceneWindowDestroyed);
}

void Viewer::CleanWindowsWorker::work()
{
    // Copy: closing takes each window out of the set.
    const WindowSet windows = mp_Viewer->m_SceneWindows;
    for (SceneWindow *window : windows)
        window->close();
}

Viewer *Viewer::getInstance()
{
    if (mp_This == nullptr)
        new Viewer();
    return mp_This;
}

Viewer::Viewer()
{
    mp_This = this;
    if (QCoreApplication *app = QCoreApplication::instance())
        if (thread() != app->thread())
            moveToThread(app->thread());
    getGlobalScene();
    auto *worker = new CreateGLWorker(this);
    worker->setWait(true);
    qel::util::Worker::runOnApplicationThread(worker);
    worker->wait();
}

Viewer::~Viewer()
{
    delete mp_SharedContext;
    mp_SharedContext = nullptr;
    if (mp_This == this)
        mp_This = nullptr;
    m_GlobalScene = nullptr;
    g_SceneExists = false;
    mp_ActivePanel = nullptr;
}

Viewer::SceneHandle &Viewer::getGlobalScene()
{
    if (m_GlobalScene.isNull()) {
        std::lock_guard<std::mutex> lock(m_SceneMutex);
        if (m_GlobalScene.isNull()) {
            m_GlobalScene = new qel::scene::Scene();
            g_SceneExists = true;
        }
    }
    return m_GlobalScene;
}

bool Viewer::hasGlobalScene()
{
    return g_SceneExists;
}

void Viewer::releaseGlobalScene()
{
    if (mp_This == nullptr)
        return;
    SceneHandle dropped;
    {
        std::lock_guard<std::mutex> lock(mp_This->m_SceneMutex);
        std::swap(dropped, mp_This->m_GlobalScene);
        g_SceneExists = false;
    }
    // The scene (and its elements' deletion events) goes here, outside the lock.
}

QOpenGLFunctions *Viewer::getGLFunctions()
{
    if (mp_GLFunctions == nullptr && mp_SharedContext && mp_SharedContext->hasContext())
        mp_GLFunctions = mp_SharedContext->glContext()->functions();
    return mp_GLFunctions;
}

bool Viewer::isFboAvailable() const
{
    return mp_SharedContext && mp_SharedContext->hasFBO();
}

void Viewer::setActivePanel(ScenePanel *panel)
{
    if (mp_ActivePanel.data() == panel)
        return;
    mp_ActivePanel = panel;
    qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENEPANEL_CHANGED, panel, nullptr);
}

SceneWindow *Viewer::createSceneWindow()
{
    auto *worker = new CreateWindowWorker(this, getGlobalScene());
    worker->setWait(true);
    worker->setDontDeleteMySelf(true);
    qel::main::Overseer::getInstance()->transmitWorker(worker);
    worker->wait();
    SceneWindow *window = worker->getWindow();
    delete worker;
    return window;
}

void Viewer::cleanUpWindows()
{
    auto *worker = new CleanWindowsWorker(this);
    worker->setWait(true);
    qel::main::Overseer::getInstance()->transmitWorker(worker);
    worker->wait();
}

int Viewer::getNumberOfSceneWindows() const
{
    return m_WindowCount;
}

void Viewer::windowClosing(SceneWindow *window)
{
    // At once, not when the event loop destroys the window: a script's next line (a save,
    // a load that opens a window when none is open) may run before that.
    if (m_SceneWindows.erase(window) == 0)
        return;
    m_WindowCount = int(m_SceneWindows.size());
    // Its view is no longer the one the view commands act on.
    if (!mp_ActivePanel.isNull() && mp_ActivePanel.data() == window->getPanel())
        setActivePanel(nullptr);
}

void Viewer::SceneWindowDestroyed(QObject *window)
{
    // Only the address is used: the object is past its SceneWindow part. A window the
    // program closed has left the set already (and was told then); one the user closed
    // leaves it here.
    if (m_SceneWindows.erase(static_cast<SceneWindow *>(window)) == 0)
        return;
    m_WindowCount = int(m_SceneWindows.size());
    if (mp_ActivePanel.isNull())
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENEPANEL_CHANGED, nullptr, nullptr);
}

} // namespace gui

namespace scene {

qel::util::VyrPointer<Scene> _GlobalScene()
{
    return qel::gui::Viewer::getInstance()->getGlobalScene();
}

qel::gui::SharedContext *_GlobalContext()
{
    return qel::gui::Viewer::getInstance()->getGLContext();
}

QOpenGLFunctions *_GlobalGLFunctions()
{
    return qel::gui::Viewer::getInstance()->getGLFunctions();
}

} // namespace scene
} // namespace qel
