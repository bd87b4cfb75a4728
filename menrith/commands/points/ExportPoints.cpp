/*
 * Writes the selected trajectory result, simple points or advanced triangles, to a text file.
 * execute() checks the parameter set, the file name's ending and the selected mode, then hands
 * over to the save method of that mode. Both save methods copy the result and build a header in
 * one call on the application thread, stop if the copy is empty, and then write from the copy
 * through writeFile() in the command's own thread. The live results are therefore not touched
 * while the file is being written.
 */
#include "menrith/commands/points/ExportPoints.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/FileParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/io/StagedFile.h"
#include "menrith/commands/Refusal.h"
#include "menrith/commands/points/PointFileCommon.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/gui/PointFileDialogs.h"
#include "menrith/io/TrajectoryPointsFile.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>

namespace qel {
namespace commands {
namespace trajectory {

using namespace pointfiles;
using qel::trajectory::TrajectoryHandler;
namespace pointfile = qel::trajectory::pointfile;

namespace {

const QString FileParameter = QStringLiteral("filename");

/// The header of a file written now from the global scene: its models and the factor that
/// turns stored coordinates into the user's lengths.
pointfile::Header sceneHeader()
{
    // Reads the live scene, so both callers run it inside invokeSync, in the same call that copies
    // the result: models, scale and coordinates then belong to one moment.
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    pointfile::Header header;
    header.created = QDateTime::currentDateTimeUtc();
    for (const auto &model : scene->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName))
        header.models << model->getName();
    // With a measuring factor of 1000 and a global scaling factor of 0.5 this gives 2000, so a
    // stored coordinate of 3 stands for 6000. ImportPoints multiplies by the inverse.
    header.scaleFactor = scene->getMeasuring() / scene->getGlobalScalingFactor();
    return header;
}

// Gives write the opened staged file and commits only when it returns true; a false result skips
// the commit through the ||, so the target keeps its old content. Both failures report the file's
// own error text.
template <class Write>
void writeFile(const QString &fileName, Write write)
{
    qel::io::StagedFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        refuse(QStringLiteral("Couldn't open file '%1' for writting: %2").arg(fileName, file.errorString()));
    if (!write(&file) || !file.commit())
        refuse(QStringLiteral("Couldn't write file '%1': %2").arg(fileName, file.errorString()));
}

} // namespace

const QString ExportPoints::CommandName = QStringLiteral("exportpoints");
// Runs during static initialisation and hands create() to the factory. CommandName and
// FileParameter stand above it because statics in one file are built in order and the constructor
// uses both.
bool ExportPoints::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&ExportPoints::create);

qel::main::Command *ExportPoints::create()
{
    return new ExportPoints();
}

ExportPoints::ExportPoints()
    : Command(new qel::main::CommandDescriptor(tr("Exports the calculated trajectory points"), CommandName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Trajectory"), 0,
                                                  CommandName, tr("Export calculated points"),
                                                  QIcon(QStringLiteral(":/menrith/image/exportcollisionpoints.png")))),
      mp_FilePanelFactory(new qel::main::FileParameterPanelFactory(&qel::gui::trajectory::createExportPointsDialog))
{
    qel::main::ParameterSet set(0, QString());
    set.addParameter(new qel::main::Parameter<QString>(FileParameter, QStringLiteral("The name of the file to save the points"),
                                                       QString(), true, mp_FilePanelFactory));
    addParameterSet(set);
    getCommandGUIDescriptors().front()->setGUIOpenFunction(&qel::gui::trajectory::openExportPoints);
    // execute() thus runs outside the application thread, which is why the results and the scene
    // are reached through invokeSync.
    m_CommandExecution = InCommandThread;
}

ExportPoints::~ExportPoints()
{
    // The parameters keep a pointer to the factory: they go first.
    getParameterSets().clear();
    delete mp_FilePanelFactory;
}

void ExportPoints::execute()
{
    const qel::main::CommandParameters parameters(*this);
    if (parameters.setId() != 0)
        refuse(QStringLiteral("Invalid ParameterSet selected"));
    QString fileName;
    if (!parameters.read(FileParameter, fileName))
        parameterFailure();
    // "points.txt" goes on; "points.TXT" ends in None because the comparison is case-sensitive.
    // The refusing cases have no break and rely on refuse() not returning.
    switch (suffixOf(fileName)) {
    case Suffix::None:
        refuse(QStringLiteral("No valid (qeltrajectorypoints, txt) file extension selected"));
    case Suffix::Binary:
        refuse(QStringLiteral("Binary not yet implemented"));
    case Suffix::Text:
        break;
    }
    switch (TrajectoryHandler::getInstance()->getSelectedMode()) {
    case TrajectoryHandler::SIMPLE:
        saveAsciiSimple(fileName);
        break;
    case TrajectoryHandler::ADVANCED:
        saveAsciiAdvanced(fileName);
        break;
    // A handler set to NEITHER also ends here, before a file is opened.
    default:
        refuse(QStringLiteral("Unknown trajectroy mode selected!"));
    }
}

void ExportPoints::saveAsciiSimple(const QString &fileName)
{
    // Copied on the application thread, where the results are written.
    qel::trajectory::PointList points;
    pointfile::Header header;
    qel::util::WorkerDelegate::invokeSync([&] {
        qel::trajectory::TrajectoryInfo::Snapshot result =
            TrajectoryHandler::getInstance()->getTrajectoryInfo()->snapshot(false);
        // result is a local snapshot, so its points can be moved out without a second copy.
        points = std::move(result.points);
        // Assigns the whole header, so the selected element has to be filled in after it.
        header = sceneHeader();
        if (const qel::collision::ElementHandle element = result.element) {
            header.hasSelectedElement = true;
            header.selectedElement = element->getName();
        }
    });
    if (points.empty())
        refuse(QStringLiteral("There are not simple trajectory points available for export."));
    updateText(QStringLiteral("Saving points"));
    writeFile(fileName, [&](QIODevice *device) {
        return pointfile::writeSimple(device, header, points, [this](int percent) { updateProcessed(percent); });
    });
}

void ExportPoints::saveAsciiAdvanced(const QString &fileName)
{
    qel::trajectory::TriangleList triangles;
    pointfile::Header header;
    qel::util::WorkerDelegate::invokeSync([&] {
        // Only the triangles are kept from the snapshot; unlike the simple export, no selected
        // element goes into the header.
        triangles = TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo()->snapshot(false).triangles;
        header = sceneHeader();
    });
    if (triangles.empty())
        refuse(QStringLiteral("There are not advanced trajectory points available for export."));
    updateText(QStringLiteral("Saving triangles"));
    writeFile(fileName, [&](QIODevice *device) {
        return pointfile::writeAdvanced(device, header, triangles, [this](int percent) { updateProcessed(percent); });
    });
}

} // namespace trajectory
} // namespace commands
} // namespace qel
