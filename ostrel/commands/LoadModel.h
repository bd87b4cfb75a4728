#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/main/commands/Command.h"
#include "kernel/util/VyrPointer.h"

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QFileDialog;

namespace qel {
namespace main {
class Event;
class FileParameterPanelFactory;
class QStringVectorCastClass;
class CommandGUIDescriptor;
} // namespace main
namespace scene {
class Scene;
class SceneVCGModel;
} // namespace scene

namespace commands {
namespace scene {

/// "loadmodel": reads mesh files through the reader plug-ins, wraps each mesh in a scene
/// element, adds it to the scene and places it where it lay in the file ("in place") or
/// stacked above the elements already there.
///
/// Parameter sets: 0 (file, element name), 1 (list of files), 2 (file, in-place flag,
/// placeholder). A file that cannot be loaded is logged; when any file of the run could
/// not be loaded the run ends as failed, after the others were loaded.
class OSTREL_EXPORT LoadModel : public QObject, public qel::main::Command
{
    Q_OBJECT

public:
    static const char *const CommandName;
    static bool m_registered;

    /// Where the models go and whether a scene window shows them. The viewer installs
    /// both; without a scene source the command loads nothing.
    using SceneSource = std::function<qel::util::VyrPointer<qel::scene::Scene>()>;
    using WindowCounter = std::function<int()>;
    static void setSceneSource(SceneSource source);
    static void setSceneWindowCounter(WindowCounter counter);
    /// Opens a scene window and returns once it is open (or could not be opened); called
    /// on the command's thread when the counter says no window is open, by one load at a
    /// time. Without an opener no window is opened.
    using WindowOpener = std::function<void()>;
    static void setSceneWindowOpener(WindowOpener opener);
    /// Opens a scene window through the opener when the counter says none is open (or
    /// there is no counter) and no other caller is opening one; returns once it is open or
    /// could not be opened. Called on a command's thread (never the application thread,
    /// which the opener waits for): by this command for its models, and by a project load
    /// whose project brought no window along.
    static void openSceneWindowIfNone();

    LoadModel();
    ~LoadModel() override;

    void execute() override;
    void abort() override;

    /// The file dialog for choosing models, owned by the caller.
    static QFileDialog *createDialog();
    /// The name filters of that dialog for the registered loaders.
    static QStringList nameFilters();
    /// Runs the script lines (recorded, as user actions) one after another, each once the
    /// one before has ended, from a thread of its own; returns at once.
    static void runOneAfterAnother(const QStringList &lines);

    /// Adds the model to the scene under its data lock, rescales the positions of the
    /// elements already there to the new global scaling factor and places the model.
    static void addModelToScene(const qel::util::VyrPointer<qel::scene::Scene> &scene,
                                qel::scene::SceneVCGModel *model, bool inPlace);

    static qel::main::Command *create();

signals:
    void abortLoading();

protected:
    void showGUIWindow(QAction *action, qel::main::CommandGUIDescriptor *descriptor);

private slots:
    void updateProgress(int percent, QString text);

private:

    bool askUserToAbort();
    void structureLockChanged(qel::main::Event *event);

    QString m_LastProgressText;
    qel::main::FileParameterPanelFactory *mp_FilePanelFactory = nullptr;
    qel::main::QStringVectorCastClass *mp_FileListCastClass = nullptr;
};

} // namespace scene
} // namespace commands
} // namespace qel
