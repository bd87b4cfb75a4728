#pragma once

#include "snelling/SnellingExport.h"

#include "kernel/main/commands/Command.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QString>

#include <memory>
#include <set>

class QFileDialog;
class QMutex;

namespace qel {
namespace main {
class Event;
class FileParameterPanelFactory;
}
namespace grab {
class VideoHandler;
}
namespace commands {
namespace grab {

/// "grabvideo": records the active scene window into a video file, clock-paced (a frame
/// every 40 ms until the command is stopped) or one frame per step of the current
/// trajectory ("sync" true). One recording per scene window; several windows can record
/// at once. Stopping the command, or closing the recorded window, ends the recording and
/// encodes what was recorded. A clock-paced recording is refused where nobody can stop it
/// (Overseer::isUnattended); every refusal fails the run (qel::Exception).
///
/// The registered instance is enabled exactly while a scene panel is active that is not
/// being recorded. execute runs in a command thread and waits there until the recording
/// ends; the slots only set the aborted flag, disconnect and release the wait, or forward
/// progress, in whatever thread signals them.
class SNELLING_EXPORT GrabVideo : public QObject, public qel::main::Command
{
    Q_OBJECT
public:
    static const QString CommandName;
    static bool m_Registered;

    GrabVideo();
    ~GrabVideo() override;

    qel::main::Command *clone() const override;
    /// Stops the recording; what was recorded is encoded.
    void abort() override;
    void execute() override;

    static qel::main::Command *create();
    /// The "filename" parameter's save dialog; the caller owns it.
    static QFileDialog *createSaveDialog();

    /// Whether panel is being recorded now. Any thread.
    static bool isRecording(QObject *panel);
    /// Frames this instance's recording has grabbed so far (0 when none runs). Any thread.
    int grabbedFrames() const;

private slots:
    void grabbingPanelClosed();
    void grabbingFinished();
    void progressChanged(int value);

private:
    void scenePanelChanged(qel::main::Event *event);
    /// Re-enables the registered instance when panel is still the active one and no
    /// recording holds it.
    void enableRegistered(QObject *panel);
    /// Logs the reason, lets the registered instance follow the active panel again and
    /// ends the run failed.
    [[noreturn]] void refuse(const QString &reason);
    void releaseWait();
    void setHandler(qel::grab::VideoHandler *handler);

    std::unique_ptr<qel::main::FileParameterPanelFactory> mp_FileFactory;
    QPointer<QObject> mp_Panel;
    /// Released once by whichever of finished, stop or close comes first; emptied when a
    /// recording starts (late releases of an ended one leave a stale permit only).
    QSemaphore m_Wait;
    /// The running recording's handler (on execute()'s stack); guarded by m_HandlerMutex.
    qel::grab::VideoHandler *mp_Handler = nullptr;
    mutable QMutex m_HandlerMutex;
    /// The instance this one was cloned from; null in the registered instance itself.
    GrabVideo *mp_RegisteredCommand = nullptr;

    /// Shared by the registered instance and all clones, used from command threads and
    /// the event handler: guarded by panelMutex().
    static QPointer<QObject> mp_ActivePanel;
    static std::set<QObject *> m_PanelSet;
    static QMutex &panelMutex();
};

} // namespace grab
} // namespace commands
} // namespace qel
