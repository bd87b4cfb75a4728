/*
 * Reads simple trajectory points from a text file and puts them in place of the current simple
 * result. execute() works in two halves: first it checks name, mode, file and content without
 * altering the results, then it deletes the collision time steps and sets the new points. Reading
 * runs in the command's own thread, while the scene's factors are fetched and the results changed
 * on the application thread. A refusal in the first half therefore leaves the open result as it
 * was.
 */
#include "menrith/commands/points/ImportPoints.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/FileParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/controller/Handler.h"
#include "menrith/commands/Refusal.h"
#include "menrith/commands/points/PointFileCommon.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/gui/PointFileDialogs.h"
#include "menrith/io/TrajectoryPointsFile.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QFile>
#include <QIcon>

namespace qel {
namespace commands {
namespace trajectory {

using namespace pointfiles;
using qel::trajectory::TrajectoryHandler;
namespace pointfile = qel::trajectory::pointfile;

namespace {
const QString FileParameter = QStringLiteral("filename");
const QString CalculateParameter = QStringLiteral("calculate collision");
} // namespace

const QString ImportPoints::CommandName = QStringLiteral("importpoints");
bool ImportPoints::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&ImportPoints::create);

qel::main::Command *ImportPoints::create()
{
    return new ImportPoints();
}

ImportPoints::ImportPoints()
    : Command(new qel::main::CommandDescriptor(tr("Imports calculated collision points"), CommandName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Trajectory"), 0,
                                                  CommandName, tr("Import calculated points"),
                                                  QIcon(QStringLiteral(":/menrith/image/importcollisionpoints.png")))),
      mp_FilePanelFactory(new qel::main::FileParameterPanelFactory(&qel::gui::trajectory::createImportPointsDialog))
{
    qel::main::ParameterSet set(0, tr("Single file format"));
    set.addParameter(new qel::main::Parameter<QString>(
        FileParameter, QStringLiteral("The name of the file with the points to load"), QString(), true, mp_FilePanelFactory));
    set.addParameter(new qel::main::Parameter<bool>(
        CalculateParameter,
        QStringLiteral("If enabled (1=true, 0=false) collision information will be calculated for every collisionpoint"),
        QString(), true));
    addParameterSet(set);
    m_CommandExecution = InCommandThread;
}

ImportPoints::~ImportPoints()
{
    // The file parameter still points to the factory, so the parameters are dropped before the
    // factory is deleted.
    getParameterSets().clear();
    delete mp_FilePanelFactory;
}

void ImportPoints::execute()
{
    // Kept in a named local so that the claim lasts until execute() returns; a discarded temporary
    // would end at once, before the time steps are deleted.
    const auto structureChange = qel::commands::scene::claimStructureChange("Trajectory", CommandName);
    const qel::main::CommandParameters parameters(*this);
    if (parameters.setId() != 0)
        refuse(QStringLiteral("Invalid ParameterSet selected"));
    QString fileName;
    bool calculate = false;
    // The calculate value has to be readable too: if it is not, the command ends here, even with a
    // valid file name.
    if (!parameters.read(FileParameter, fileName) || !parameters.read(CalculateParameter, calculate))
        parameterFailure();
    // Everything that can refuse the import is checked before the time steps and the old
    // result are given up.
    switch (suffixOf(fileName)) {
    // The refusing cases here and in the mode switch below have no break, so refuse() must not
    // return: None would otherwise run on into Binary and Text.
    case Suffix::None:
        refuse(QStringLiteral("No valid (qeltrajectorypoints, txt) file extension selected"));
    case Suffix::Binary:
        refuse(QStringLiteral("Binary not yet implemented"));
    case Suffix::Text:
        break;
    }
    TrajectoryHandler *controller = TrajectoryHandler::getInstance();
    switch (controller->getSelectedMode()) {
    case TrajectoryHandler::SIMPLE:
        break;
    case TrajectoryHandler::ADVANCED:
        refuse(QStringLiteral("Import of advanced trajectory points is not supported."));
    default:
        refuse(QStringLiteral("Unknown trajectroy mode selected!"));
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        refuse(QStringLiteral("Couldn't open file '%1' for reading").arg(fileName));
    double factor = 1.0;
    qel::util::WorkerDelegate::invokeSync([&factor] {
        const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
        // The inverse of the factor ExportPoints writes: with measuring 1000 and global scaling
        // 0.5 it is 0.0005, which turns 6000 in the file back into 3.
        factor = scene->getGlobalScalingFactor() / scene->getMeasuring();
    });
    updateProcessed(-1);
    pointfile::ReadResult read;
    QString error;
    // All points go into a local first, so a read that fails halfway leaves the old result in
    // place.
    if (!pointfile::readSimple(&file, factor, &read, &error))
        refuse(QStringLiteral("Couldn't read file '%1': %2").arg(fileName, error));
    file.close();
    // A file with lines but not one point (a wrong file chosen) is refused whole: the open
    // result stays. A file of comments only imports its no points.
    if (read.points.empty() && read.skippedCount > 0)
        refuse(QStringLiteral("No point could be read from '%1': %2 lines could not be interpreted")
                   .arg(fileName)
                   .arg(read.skippedCount));
    for (quint64 line : read.skippedLines)
        QEL_LOG(qel::log::Warning, Category, "Text in line %llu could not be interpreted, while importing points",
                static_cast<unsigned long long>(line));
    // skippedLines may hold fewer entries than skippedCount: with 120 skipped and 100 listed, this
    // reports the other 20. The comparison also keeps the subtraction from going below zero.
    if (read.skippedCount > read.skippedLines.size())
        QEL_LOG(qel::log::Warning, Category, "%llu further lines could not be interpreted, while importing points",
                static_cast<unsigned long long>(read.skippedCount - read.skippedLines.size()));

    // The imported points stand alone: no collision step of an older run stays beside them.
    // Both on the application thread, where the results and their path element change.
    qel::collision::Handler *collisions = qel::collision::Handler::getInstance();
    // Waits before anything is deleted, so that no detection is still running on the time steps
    // removed below.
    collisions->waitForDetections();
    QEL_LOG(qel::log::Information, Category, "Imported %d simple points.", int(read.points.size()));
    // One call does both, so no other work queued for the application thread comes between the
    // deletion and the new points. The call is synchronous, which keeps the captured read alive
    // while the lambda uses it.
    qel::util::WorkerDelegate::invokeSync([controller, collisions, &read] {
        collisions->deleteAllTimesteps();
        controller->getTrajectoryInfo()->setPoints(&read.points);
    });
    // No collision is computed for imported points in either mode (the switch is kept for
    // the scripts that pass it).
    Q_UNUSED(calculate);
}

} // namespace trajectory
} // namespace commands
} // namespace qel
