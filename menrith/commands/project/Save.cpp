/*
 * Writes the trajectory state into a project archive as one XML entry. execute() runs
 * saveEntries() through writeEntries(); saveEntries() collects the mode, both results and the
 * visibility of their path elements, turns them into bytes and adds these to the archive. Failures
 * are thrown, so they reach writeEntries() rather than being returned.
 */
#include "menrith/commands/project/Save.h"

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/EntryWriting.h"
#include "kernel/util/io/VyrTarFile.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/SceneTrajectoryPath.h"
#include "menrith/elements/SceneTriangleTrajectoryPath.h"
#include "menrith/io/TrajectoryInfosXml.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace trajectory {

const char *const Save::CommandName = "trajectorysave";

namespace {

/// 1 or 0 for the scene's first element of the type, -1 when there is none.
int visibility(const QString &typeName)
{
    // Checked first, so that get() is called only when a global scene exists.
    if (!qel::scene::GlobalScene::exists())
        return -1;
    const qel::scene::SceneElement::Handle path = qel::scene::GlobalScene::get()->getFirstSceneElementByType(typeName);
    // -1 keeps a missing path apart from a hidden one, which gives 0.
    return path ? (path->isVisible() ? 1 : 0) : -1;
}

} // namespace

Save::Save(qel::io::VyrTarFile *archive)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Save the trajectory data into the project"),
                                               QString::fromLatin1(CommandName))),
      mp_Archive(archive)
{
}

// The archive is not deleted here; it has to outlive the run.
Save::~Save() = default;

qel::main::Command *Save::clone() const
{
    QEL_LOG(log::Error, "Trajectory", "cloning of this command is not allowed");
    return nullptr;
}

void Save::execute()
{
    // A part that fails leaves the archive incomplete with the reason: the save then fails.
    qel::io::writeEntries(mp_Archive, QStringLiteral("The trajectory data"), [this] { saveEntries(); });
}

void Save::saveEntries()
{
    updateText(QCoreApplication::translate("qel::commands::trajectory::Save", "Saving trajectory infos"));
    qel::trajectory::TrajectoryHandler *controller = qel::trajectory::TrajectoryHandler::existingInstance();
    // Tested before the controller is dereferenced below.
    if (!mp_Archive || !controller)
        QEL_THROW(QStringLiteral("trajectory data not saved: the save was started without its archive or controller"));
    const QByteArray bytes = qel::trajectory::infos::write(
        controller->getSelectedMode(), *controller->getTrajectoryInfo(), *controller->getAdvancedTrajectoryInfo(),
        visibility(qel::scene::trajectory::SceneTrajectoryPath::TypeName),
        visibility(qel::scene::trajectory::SceneTriangleTrajectoryPath::TypeName));
    // The bytes are complete before this call, so a failure while they are built adds no entry.
    if (!mp_Archive->addData(bytes, QString::fromLatin1(qel::trajectory::infos::EntryName)))
        QEL_THROW(QStringLiteral("%1 could not be written: %2")
                      .arg(QLatin1String(qel::trajectory::infos::EntryName), mp_Archive->errorString()));
}

} // namespace trajectory
} // namespace commands
} // namespace qel
