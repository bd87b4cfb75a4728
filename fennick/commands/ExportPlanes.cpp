/*
 * Writes the fitted planes found under a mesh model to a text file, one line for each plane. The
 * constructor declares two parameter sets, and the id of the one in use tells execute() whether to
 * look the model up by name or to take the focused element. execute() then checks the element,
 * collects its planes, transforms and rescales them, and prints them into a staged file that
 * commit() puts in place. Errors end the run with an exception, while an empty parameter set or a
 * model without planes ends it quietly.
 */
#include "fennick/commands/ExportPlanes.h"

#include "fennick/scene/SceneFittingPlane.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/FileParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/math/Flush.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/io/OneLineText.h"
#include "kernel/util/io/StagedFile.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QFileDialog>
#include <QIcon>
#include <QTextStream>

#include <cmath>

namespace qel {
namespace commands {
namespace fittingtools {

using qel::math::flushed;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
using qel::scene::fittingtools::SceneFittingPlane;

namespace {

const QString NameParameter = QStringLiteral("name");
const QString FileParameter = QStringLiteral("filename");
const char *const Category = "FittingTools";
const char *const Function = "qel::commands::fittingtools::ExportPlanes::execute";

SceneElement::Vector4 flushedAll(const SceneElement::Vector4 &v)
{
    return SceneElement::Vector4(flushed(v[0]), flushed(v[1]), flushed(v[2]), flushed(v[3]));
}

} // namespace

const QString ExportPlanes::CommandName = QStringLiteral("exportplanes");
// Initialised while the library loads, which is what registers the command. CommandName has to
// stay above it: statics in one file are built in the order they are written, and the constructor
// behind create() reads that string.
bool ExportPlanes::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&ExportPlanes::create);

qel::main::Command *ExportPlanes::create()
{
    return new ExportPlanes();
}

QFileDialog *ExportPlanes::createFileDialog()
{
    auto *dialog = new QFileDialog(nullptr, QString(), QString(), QString());
    dialog->setWindowTitle(tr("Save plane informations"));
    dialog->setNameFilter(QStringLiteral("Text File (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // A name typed without a suffix gets this one, so "planes" is saved as "planes.txt".
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    return dialog;
}

ExportPlanes::ExportPlanes()
    : SceneCommand(new qel::main::CommandDescriptor(QStringLiteral("Exports the planeinformation to a text file"),
                                                    CommandName),
                   nullptr),
      mp_FilePanelFactory(new qel::main::FileParameterPanelFactory([] { return createFileDialog(); }))
{
    using qel::main::Parameter;
    const QString fileHelp = QStringLiteral("Filename to save the planeinformations");
    qel::main::ParameterSet byName(0, QString());
    byName.addParameter(new Parameter<QString>(NameParameter, QStringLiteral("The name of the scene element to extract all planes"),
                                               QString(), true));
    byName.addParameter(new Parameter<QString>(FileParameter, fileHelp, QString(), true, mp_FilePanelFactory));
    addParameterSet(byName);
    qel::main::ParameterSet focused(1, QString());
    focused.addParameter(new Parameter<QString>(FileParameter, fileHelp, QString(), true, mp_FilePanelFactory));
    addParameterSet(focused);

    // Icons and menu entries belong to the application thread. A command made in another thread
    // gets no entry, which is why focusChanged() first tests for an empty descriptor list.
    if (qel::util::WorkerDelegate::isApplicationThread()) {
        auto *entry = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ContextMenu,
                                                          QStringLiteral("scenetree"), 150, CommandName,
                                                          QStringLiteral("Export planes"),
                                                          QIcon(QStringLiteral(":/fennick/image/fittoplanesave.png")));
        entry->useOnly(1);
        addCommandGUIDescriptor(entry);
    }
    m_CommandExecution = InCommandThread;
    focusChanged();
}

ExportPlanes::~ExportPlanes()
{
    // The parameters keep a pointer to the factory: they go first.
    getParameterSets().clear();
    delete mp_FilePanelFactory;
}

void ExportPlanes::focusChanged()
{
    if (getCommandGUIDescriptors().empty())
        return;
    const bool model = m_FocusedElement && m_FocusedElement->getTypeName() == SceneVCGModel::TypeName;
    getCommandGUIDescriptors().front()->enableQAction(model);
}

void ExportPlanes::fail(const QString &text)
{
    qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, Function, Category, text);
    QEL_THROW(text);
}

void ExportPlanes::execute()
{
    const qel::main::CommandParameters parameters(*this);
    const qel::main::ParameterSet *set = parameters.parameterSet();
    QString fileName;
    SceneElement::Handle element;
    switch (parameters.setId()) {
    case 0: {
        if (set->isEmpty())
            return;
        QString name;
        if (!parameters.read(NameParameter, name) || !parameters.read(FileParameter, fileName)) {
            ::qConsole(tr("Parameter failure"));
            QEL_THROW(QStringLiteral("Parameter failure"));
        }
        element = qel::scene::GlobalScene::get()->getSceneElement(name);
        break;
    }
    case 1:
        if (set->isEmpty())
            return;
        if (!parameters.read(FileParameter, fileName)) {
            ::qConsole(tr("Parameter failure"));
            QEL_THROW(QStringLiteral("Parameter failure"));
        }
        element = SceneElement::Handle(m_FocusedElement);
        break;
    default:
        ::qConsole(tr("Parameter failure"));
        QEL_THROW(QStringLiteral("Parameter failure"));
    }
    // Covers both ways in: a name that gave no element and a run without a focused element.
    if (!element)
        fail(QStringLiteral("No scenelement selected"));
    if (element->getTypeName() != SceneVCGModel::TypeName)
        fail(QStringLiteral("Selected sceneelement isn't a model"));

    const SceneElement::HandleList planes = element->findAllChildsOfType(SceneFittingPlane::TypeName, true);
    // Returns before the file is opened, so an existing target stays as it was and the run does
    // not count as failed.
    if (planes.empty()) {
        qel::log::Logger::log(qel::log::Information, __FILE__, __LINE__, Function, Category,
                              "There are no planes to export");
        return;
    }

    qel::io::StagedFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        fail(QStringLiteral("Couldn't open filename '%1' for write").arg(fileName));
    // The stream keeps Qt's default of six significant digits: 123.456789 is written as 123.457.
    QTextStream stream(&file);
    const SceneElement::Matrix m = element->getCompleteTransformMatrix();
    const double s = element->getScalingFactor();
    for (const SceneElement::Handle &child : planes) {
        // The search went by type name, the cast checks the real class. A mismatch costs that one
        // line and the other planes are still written.
        const auto *plane = dynamic_cast<const SceneFittingPlane *>(child.get());
        if (!plane) {
            qCritical("Not a SceneFittingPlane!");
            continue;
        }
        const SceneElement::Vector4 b = flushedAll(m * plane->getPlaneBase());
        // With a scaling factor of 2, a transformed base of (4, 6, 8) is written as 2 3 4.
        const double bx = flushed(b[0] / s), by = flushed(b[1] / s), bz = flushed(b[2] / s);
        SceneElement::Vector4 n = flushedAll(m * plane->getPlaneNormal());
        n = flushedAll(SceneElement::Vector4(n[0] / s, n[1] / s, n[2] / s, n[3] / s));
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + n[3] * n[3]);
        // A normal of length zero is written as it is, since dividing by the length would give
        // NaN. Otherwise (0, 0, 4, 0) with a scaling factor of 2 becomes (0, 0, 2, 0), has length
        // 2 and is written as 0 0 1.
        if (length > 0.0)
            n = SceneElement::Vector4(n[0] / length, n[1] / length, n[2] / length, n[3] / length);
        // The name goes last so that blanks in it cannot shift the six number columns before it.
        stream << bx << " " << by << " " << bz << " " << n[0] << " " << n[1] << " " << n[2] << " " << qel::io::oneLine(plane->getName())
               << Qt::endl;
    }
    stream.flush();
    // Read after the flush, because text still in the buffer has not reached the file and could
    // not have failed yet.
    if (stream.status() != QTextStream::Ok)
        file.fail(file.errorString());
    if (!file.commit())
        fail(QStringLiteral("Couldn't write the planes to '%1': %2").arg(fileName, file.errorString()));
    ::qConsole(QStringLiteral("Export of fitting planes for element '%1' done").arg(qel::io::oneLine(element->getName())));
}

} // namespace fittingtools
} // namespace commands
} // namespace qel
