/*
 * Records a scene panel to a video file and encodes it, blocking in execute until the recording
 * ends. execute checks its parameters, claims the panel in a set shared by all instances, starts a
 * VideoHandler and waits on a semaphore. The handler's finish signal, a stop or the panel's
 * destruction releases it; execute then frees the panel and encodes. The registered command is
 * disabled when it is cloned, and the clone enables it again once its recording ends or is
 * refused.
 */
#include "snelling/commands/GrabVideo.h"

#include "snelling/gui/GrabDialogs.h"
#include "snelling/gui/PanelView.h"
#include "snelling/video/VideoHandler.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/FileParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/scene/SceneEvents.h"

#include <QFileInfo>
#include <QIcon>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSettings>

namespace qel {
namespace commands {
namespace grab {

namespace {
const QString FileNameParameter = QStringLiteral("filename");
const QString WidthParameter = QStringLiteral("width");
const QString HeightParameter = QStringLiteral("height");
const QString SyncParameter = QStringLiteral("sync");
constexpr int MinimumSize = 16;
} // namespace

const QString GrabVideo::CommandName = QStringLiteral("grabvideo");
bool GrabVideo::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&GrabVideo::create);
QPointer<QObject> GrabVideo::mp_ActivePanel;
std::set<QObject *> GrabVideo::m_PanelSet;

// Guards the static mp_ActivePanel and m_PanelSet for all instances. A QMutex is not recursive by
// default, so code holding it must not call isRecording or enableRegistered, which lock it
// themselves.
QMutex &GrabVideo::panelMutex()
{
    static QMutex mutex;
    return mutex;
}

qel::main::Command *GrabVideo::create()
{
    return new GrabVideo();
}

QFileDialog *GrabVideo::createSaveDialog()
{
    return qel::grab::gui::createVideoSaveDialog();
}

// The pointer is only compared, not dereferenced, so asking about a panel that is already gone
// does no harm.
bool GrabVideo::isRecording(QObject *panel)
{
    QMutexLocker lock(&panelMutex());
    return m_PanelSet.count(panel) != 0;
}

GrabVideo::GrabVideo()
    : qel::main::Command(new qel::main::CommandDescriptor(QStringLiteral("Grabs a video of the active view"), CommandName),
                         new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Grab"), 20,
                                                             CommandName, tr("Video"),
                                                             QIcon(QStringLiteral(":/snelling/image/grabvideo.png")))),
      mp_FileFactory(new qel::main::FileParameterPanelFactory([] { return createSaveDialog(); }))
{
    m_Abortable = true;
    qel::main::ParameterSet set(0, QString());
    set.addParameter(new qel::main::Parameter<QString>(FileNameParameter, tr("Filename to save video"), QString(), true,
                                                       mp_FileFactory.get()));
    auto *width = new qel::main::Parameter<int>(WidthParameter, tr("Width of the video (0=window-width)"));
    width->setDefaultParameterForDefaultGUI(QStringLiteral("0"));
    set.addParameter(width);
    auto *height = new qel::main::Parameter<int>(HeightParameter, tr("Height of the video (0=window-height)"));
    height->setDefaultParameterForDefaultGUI(QStringLiteral("0"));
    set.addParameter(height);
    auto *sync = new qel::main::Parameter<bool>(
        SyncParameter, tr("If enabled (1=true, 0=false) then the grabbing will be synced with the collisionpath steps"));
    sync->setDefaultParameterForDefaultGUI(QStringLiteral("1"));
    set.addParameter(sync);
    addParameterSet(set);
    selectParameterSet(0);

    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::scene::SCENEPANEL_CHANGED, this,
                                                                  &GrabVideo::scenePanelChanged);
    // Stays disabled until an event names a panel that is not being recorded.
    disableCommand(true);
}

GrabVideo::~GrabVideo()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

// The copy does the recording while the registered command stands for the menu entry, so the two
// are switched in opposite directions: the entry off, the copy on.
qel::main::Command *GrabVideo::clone() const
{
    auto *copy = static_cast<GrabVideo *>(qel::main::Command::clone());
    if (copy == nullptr)
        return nullptr;
    // Panel events must switch only the registered command; left in place, they could disable the
    // copy while it is recording.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(copy), qel::main::EventManager::CallsElsewhere::Leave);
    // A copy of a copy points to the registered command as well, not to the copy in between.
    auto *registered = mp_RegisteredCommand != nullptr ? mp_RegisteredCommand : const_cast<GrabVideo *>(this);
    registered->disableCommand(true);
    copy->disableCommand(false);
    copy->mp_RegisteredCommand = registered;
    return copy;
}

void GrabVideo::scenePanelChanged(qel::main::Event *event)
{
    QObject *panel = event ? qel::grab::gui::scenePanelFromEventData(event->getData()) : nullptr;
    QMutexLocker lock(&panelMutex());
    // A panel that is being recorded counts like no panel: the command stays off until that
    // recording has ended.
    disableCommand(panel == nullptr || m_PanelSet.count(panel) != 0);
    mp_ActivePanel = panel;
}

// With a panel, after a recording, the command is enabled only if that panel is still the active
// one. If panel A's recording ends while B is active, nothing changes, as scenePanelChanged has
// already decided for B. With null, after a refusal, the active panel decides, provided it is not
// being recorded.
void GrabVideo::enableRegistered(QObject *panel)
{
    // Null on a command that is not a clone; there is nothing to enable again.
    if (mp_RegisteredCommand == nullptr)
        return;
    QMutexLocker lock(&panelMutex());
    if (panel != nullptr && mp_ActivePanel.data() == panel && m_PanelSet.count(panel) == 0)
        mp_RegisteredCommand->disableCommand(false);
    else if (panel == nullptr && !mp_ActivePanel.isNull() && m_PanelSet.count(mp_ActivePanel.data()) == 0)
        mp_RegisteredCommand->disableCommand(false);
}

// The semaphore keeps count, so a release that comes before execute reaches its acquire is not
// lost.
void GrabVideo::releaseWait()
{
    m_Wait.release();
}

// Ends the recording but keeps it: the flag is cleared, so execute goes on to the encoding branch
// once released. The panel is disconnected first so that closing it later does not release the
// wait again.
void GrabVideo::abort()
{
    m_Abort.store(false);
    if (mp_Panel)
        disconnect(mp_Panel.data(), nullptr, this, nullptr);
    releaseWait();
}

// Emitted by the handler when it has finished by itself; it takes the same path as a stop.
void GrabVideo::grabbingFinished()
{
    abort();
}

void GrabVideo::grabbingPanelClosed()
{
    // What was recorded up to the close is kept and encoded, as after a stop: closing a
    // window never throws a user's recording away.
    if (mp_Handler != nullptr)
        disconnect(mp_Handler, nullptr, this, nullptr);
    releaseWait();
}

// Does not return: it ends in a throw, and execute relies on that after each failed test. The
// registered command is enabled first, because cloning switched it off and no recording will
// follow to switch it on.
void GrabVideo::refuse(const QString &reason)
{
    enableRegistered(nullptr);
    QEL_LOG(qel::log::Warning, "Grab", "%s", qPrintable(reason));
    QEL_THROW(reason);
}

// The handler is a local object of execute. Because grabbedFrames uses it under the same mutex,
// setting null here waits for such a call to end before the handler is destroyed.
void GrabVideo::setHandler(qel::grab::VideoHandler *handler)
{
    QMutexLocker lock(&m_HandlerMutex);
    mp_Handler = handler;
}

// Answers 0 before a recording starts and after it has ended.
int GrabVideo::grabbedFrames() const
{
    QMutexLocker lock(&m_HandlerMutex);
    return mp_Handler ? mp_Handler->grabbedFrames() : 0;
}

void GrabVideo::progressChanged(int value)
{
    updateProcessed(value);
}

void GrabVideo::execute()
{
    if (getSelectedParameterSetId() != 0)
        refuse(tr("Parameter failure"));
    qel::main::CommandParameters parameters(*this);
    QString fileName;
    int width = 0;
    int height = 0;
    bool sync = true;
    if (!parameters.read(FileNameParameter, fileName) || !parameters.read(WidthParameter, width)
        || !parameters.read(HeightParameter, height) || !parameters.read(SyncParameter, sync))
        refuse(tr("Parameter failure"));
    // 0 takes the window's size; a negative size is no size either.
    if ((width > 0 && width < MinimumSize) || (height > 0 && height < MinimumSize) || width < 0 || height < 0)
        refuse(tr("Selected width or height is to small (min. 16)"));
    // A clock-paced recording ends only when somebody stops it.
    if (!sync && qel::main::Overseer::isUnattended())
        refuse(tr("A clock-paced recording runs until it is stopped, and nobody can stop it in this run: "
                  "record the trajectory's steps instead (sync 1)"));
    QObject *panel = nullptr;
    {
        QMutexLocker lock(&panelMutex());
        panel = mp_ActivePanel.data();
    }
    // The lock is already released here, so waiting for the application thread cannot block a
    // scenePanelChanged that wants the same mutex.
    if (panel == nullptr) {
        // No panel event seen yet (a script at start-up): ask the viewer.
        qel::util::WorkerDelegate::invokeSync([&panel] { panel = qel::grab::gui::activeScenePanel(); });
    }
    if (panel == nullptr)
        refuse(tr("There is no active scene window selected"));
    {
        QMutexLocker lock(&panelMutex());
        if (m_PanelSet.count(panel) != 0) {
            // refuse locks panelMutex again through enableRegistered, so keeping it locked here
            // would deadlock.
            lock.unlock();
            refuse(QStringLiteral("Video grabbing is currently running on that scene window"));
        }
        // Done under the same lock as the test above, so two commands cannot both claim one panel.
        // From here on endRecording has to take the panel out again.
        m_PanelSet.insert(panel);
    }
    qelSettings()->setValue(QStringLiteral("lastGrabVideoDirectory"), QFileInfo(fileName).absolutePath());

    // Drops permits left from an earlier run; a single one would let the acquire below return at
    // once.
    m_Wait.tryAcquire(m_Wait.available());
    qel::grab::VideoHandler handler;
    setHandler(&handler);
    mp_Panel = panel;
    // Direct connections run the slots in the emitting thread. Queued ones could wait for this
    // very thread, which is blocked in acquire and handles no events.
    connect(&handler, &qel::grab::VideoHandler::grabbingFinished, this, &GrabVideo::grabbingFinished,
            Qt::DirectConnection);
    connect(&handler, &qel::grab::VideoHandler::progressChanged, this, &GrabVideo::progressChanged,
            Qt::DirectConnection);
    connect(panel, &QObject::destroyed, this, &GrabVideo::grabbingPanelClosed, Qt::DirectConnection);
    updateProcessed(-1);
    updateText(tr("RAW-Video grabbing started"));

    const bool started = sync ? handler.startSyncedGrabbing(fileName, width, height, panel)
                              : handler.startGrabbing(fileName, width, height, panel);
    // Shared by the failed start and the normal end. The panel leaves the set before
    // enableRegistered looks there, and the inner block ends first because enableRegistered takes
    // the same mutex. The captured panel may already be destroyed; it serves only as an address to
    // compare.
    auto endRecording = [this, panel, &handler] {
        disconnect(&handler, nullptr, this, nullptr);
        if (mp_Panel)
            disconnect(mp_Panel.data(), nullptr, this, nullptr);
        {
            QMutexLocker lock(&panelMutex());
            m_PanelSet.erase(panel);
        }
        enableRegistered(panel);
    };
    // No wait follows a failed start, so the panel is freed and the handler withdrawn here, before
    // the throw destroys the handler.
    if (!started) {
        endRecording();
        setHandler(nullptr);
        QEL_THROW(QStringLiteral("Video grabbing of '%1' couldn't start").arg(fileName));
    }
    m_Wait.acquire();
    // Runs before the encoding, so the panel is free for another recording while this one is still
    // being encoded.
    endRecording();

    // A failure is only noted at first and thrown after setHandler(nullptr); otherwise
    // grabbedFrames could reach a handler that unwinding has destroyed.
    bool failed = false;
    QString reason;
    if (m_Abort.load()) {
        QEL_LOG(qel::log::Information, "Grab", "%s", qPrintable(tr("Video grabbing aborted")));
        handler.abortGrabbing();
    } else {
        QEL_LOG(qel::log::Notice, "Grab", "%s", qPrintable(tr("Video encoding started")));
        updateText(tr("Video encoding started"));
        if (handler.finishGrabbing())
            QEL_LOG(qel::log::Information, "Grab", "%s", qPrintable(tr("Video '%1' encoding done").arg(fileName)));
        else {
            failed = true;
            reason = handler.errorString();
        }
    }
    setHandler(nullptr);
    if (failed)
        QEL_THROW(QStringLiteral("Video '%1' couldn't be encoded: %2").arg(fileName, reason));
}

} // namespace grab
} // namespace commands
} // namespace qel
