/*
 * Averages the normals and centroids of a model's selected faces into a plane, projects those
 * faces onto it and adds the result to the scene as a child of the model. The menu entry does none
 * of this itself: it sends the focused element's name as a script line, so menu and script both
 * end in execute. There the selection is copied once the name resolves to a model, cleared once it
 * proves non-empty, and the arithmetic runs on the copy.
 */
#include "fennick/commands/FitToPlane.h"
#include "ostrel/commands/StructureRefusal.h"

#include "fennick/scene/SceneFittingPlane.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/math/Flush.h"
#include "kernel/util/Exception.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>

namespace qel {
namespace commands {
namespace fittingtools {

using qel::scene::CFaceO;
using qel::scene::Point3d;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
using qel::scene::fittingtools::SceneFittingPlane;
using qel::scene::fittingtools::Triangle3d;
using qel::scene::fittingtools::TriangleQueue;

namespace {
const QString NameParameter = QStringLiteral("name");
}

const QString FitToPlane::CommandName = QStringLiteral("fittoplane");
// Initialised for its side effect, the registration. Statics of one source file are initialised in
// order, so the two names above, which the constructor reads, are ready before create is handed
// out.
bool FitToPlane::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&FitToPlane::create);

qel::main::Command *FitToPlane::create()
{
    return new FitToPlane();
}

FitToPlane::FitToPlane()
    : SceneCommand(new qel::main::CommandDescriptor(QStringLiteral("Fits all selected triangles to a plane"), CommandName),
                   nullptr)
{
    qel::main::ParameterSet set(0, QString());
    set.addParameter(new qel::main::Parameter<QString>(NameParameter, QStringLiteral("the name of the scene element"),
                                                       QString(), true));
    addParameterSet(set);
    // Instances that scripts run are made in command threads and carry no menu entry.
    if (qel::util::WorkerDelegate::isApplicationThread()) {
        auto *entry = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Fitting Tools"),
                                                          0, CommandName, tr("Fit to plane"),
                                                          QIcon(QStringLiteral(":/fennick/image/fittoplane.png")));
        entry->setGUIOpenFunction([this] { runForFocusedElement(); });
        addCommandGUIDescriptor(entry);
    }
    m_CommandExecution = InCommandThread;
    // Sets the entry's first enabled state, so it has to follow addCommandGUIDescriptor.
    focusChanged();
}

FitToPlane::~FitToPlane() = default;

// Compares the exact type name, the same test execute makes; without a focused element the entry
// is disabled.
void FitToPlane::focusChanged()
{
    const bool model = m_FocusedElement && m_FocusedElement->getTypeName() == SceneVCGModel::TypeName;
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors())
        descriptor->enableQAction(model);
}

void FitToPlane::runForFocusedElement()
{
    const SceneElement::Handle focused = qel::scene::GlobalScene::get()->getFocusedNode();
    if (!focused)
        return;
    // Passes on just the name: execute looks the element up again and repeats the checks, as the
    // scene may have changed by then.
    qel::main::Overseer::getInstance()->executeNativeCommand(
        qel::main::ScriptLine::build(CommandName, {focused->getName()}));
}

void FitToPlane::refuse(const QString &text)
{
    ::qConsole(text);
    // Throwing is what lets execute use a pointer or value right after its check without an else
    // branch.
    QEL_THROW(text);
}

void FitToPlane::execute()
{
    const auto structureChange = qel::commands::scene::claimStructureChange("fennick/commands/fittoplane", CommandName);
    const qel::main::CommandParameters parameters(*this);
    QString name;
    if (!parameters.parameterSet() || parameters.parameterSet()->isEmpty() || !parameters.read(NameParameter, name))
        refuse(tr("Parameter failure"));
    const SceneElement::Handle element = qel::scene::GlobalScene::get()->getSceneElement(name);
    if (!element)
        refuse(tr("Scene element selected does not exist"));
    if (element->getTypeName() != SceneVCGModel::TypeName)
        refuse(tr("Scene element is not a model"));
    auto *model = static_cast<SceneVCGModel *>(element.get());
    // A copy taken under the selection's read lock: another thread may change the selection.
    const std::set<const CFaceO *> faces = model->getSelectedFaces();
    if (faces.empty())
        refuse(tr("no faces selected"));
    // Comes after the last refusal, so a refused run keeps the user's selection, and after the
    // copy, which the loops below still need.
    model->clearFaceSelection();

    // Faces count equally whatever their area. Corners (0,0,0), (3,0,0) and (0,3,0) add the
    // centroid (1,1,0).
    Point3d normalSum, centroidSum;
    for (const CFaceO *face : faces) {
        normalSum += face->cN();
        centroidSum += (face->cP(0) + face->cP(1) + face->cP(2)) / 3.0;
    }
    const double count = double(faces.size());
    double mean[3], centroid[3];
    for (std::size_t i = 0; i < 3; ++i) {
        mean[i] = qel::math::flushed(normalSum[i] / count);
        centroid[i] = qel::math::flushed(centroidSum[i] / count);
    }

    // The projection below needs a unit normal; the new element is given the unnormalised mean
    // instead.
    Point3d n(mean[0], mean[1], mean[2]);
    n.Normalize();
    const Point3d c(centroid[0], centroid[1], centroid[2]);
    // This offset makes the plane n . p = d pass through the mean centroid.
    const double d = n.dot(c);
    TriangleQueue triangles;
    for (const CFaceO *face : faces) {
        Triangle3d projected;
        for (int j = 0; j < 3; ++j) {
            const Point3d &p = face->cP(j);
            // Moves p along n by its signed distance from the plane: with n = (0,0,1) and d = 2,
            // the corner (1,1,5) is 3 away and lands on (1,1,2).
            projected[std::size_t(j)] = p - n * (n.dot(p) - d);
        }
        triangles.push_back(projected);
    }

    SceneElement::Handle plane(new SceneFittingPlane(model, mean, centroid, &triangles, QStringLiteral("SceneFittingPlane")));
    qel::scene::GlobalScene::get()->addElement(plane);
    model->addChild(plane.get(), true);
}

} // namespace fittingtools
} // namespace commands
} // namespace qel
