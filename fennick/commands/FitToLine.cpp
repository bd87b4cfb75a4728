/*
 * Fits two points picked on a mesh model to lines that follow its surface. A script run enters at
 * execute(), which gets the points and a plane normal from its parameters, the scene's picked
 * points or an angle, checks them and calls fit(). fit() cuts the mesh with that plane and walks
 * the cut from one point to the other twice, adding up to two line elements under the model. The
 * toolbar enters at useSelectedElement() instead, which sets up a preview plane and its dialog.
 * Both ways share the global scene's picked points and use them up, except when execute() is given
 * the points as numbers.
 */
#include "fennick/commands/FitToLine.h"
#include "ostrel/commands/StructureRefusal.h"

#include "fennick/geometry/PlaneCut.h"
#include "fennick/geometry/PlaneFrame.h"
#include "fennick/geometry/SurfaceWalk.h"
#include "fennick/gui/FitToLineGUI.h"
#include "fennick/scene/SceneFitToLinePlane.h"
#include "fennick/scene/SceneFittingLine.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/StructureHolders.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QIcon>
#include <QMdiSubWindow>

#include <cmath>

namespace qel {
namespace commands {
namespace fittingtools {

using qel::scene::Point3d;
using qel::scene::Scene;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
using qel::scene::fittingtools::PointQueue;
using qel::scene::fittingtools::SceneFitToLinePlane;
using qel::scene::fittingtools::SceneFittingLine;

namespace {

const QString NameParameter = QStringLiteral("name");
const char *const Category = "FittingTools";
constexpr double Pi = 3.141592653589793;
/// How far the second point may lie off the cutting plane.
constexpr double PlaneTolerance = 1e-05;

Point3d point3(const SceneElement::Vector4 &v)
{
    return Point3d(v[0], v[1], v[2]);
}

// This translated text is the parameter's name, not just a label. The constructor declares the
// parameter with it and execute() reads by it, so both have to take it from here.
QString vectorName()
{
    return FitToLine::tr("vector of [first point, second point, normal]");
}

} // namespace

const QString FitToLine::CommandName = QStringLiteral("fittoline");
bool FitToLine::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&FitToLine::create);

qel::main::Command *FitToLine::create()
{
    return new FitToLine();
}

FitToLine::FitToLine()
    : SceneCommand(new qel::main::CommandDescriptor(QStringLiteral("Fits two selected points over an element to two lines"),
                                                    CommandName),
                   nullptr),
      mp_VectorCast(new qel::main::VectorCastClass<double>())
{
    using qel::main::Parameter;
    const QString nameHelp = QStringLiteral("the name of the scene element");
    // The ids 0, 1 and 2 select the branch in execute(), which also checks the number of
    // parameters in each set. A parameter added here needs a change there too.
    qel::main::ParameterSet normal(0, QString());
    normal.addParameter(new Parameter<QString>(NameParameter, nameHelp, QString(), true));
    normal.addParameter(new Parameter<double>(QStringLiteral("x"), QStringLiteral("the x coordinate of the normal"), QString(), true));
    normal.addParameter(new Parameter<double>(QStringLiteral("y"), QStringLiteral("the y coordinate of the normal"), QString(), true));
    normal.addParameter(new Parameter<double>(QStringLiteral("z"), QStringLiteral("the z coordinate of the normal"), QString(), true));
    addParameterSet(normal);
    qel::main::ParameterSet vector(1, QString());
    vector.addParameter(new Parameter<QString>(NameParameter, nameHelp, QString(), true));
    auto *values = new Parameter<std::vector<double>>(vectorName(),
                                                      tr("[first point,second point,normal] like [x,y,z,x,y,z,x,y,z]"),
                                                      QString(), true);
    values->setCastClass(mp_VectorCast.get());
    vector.addParameter(values);
    addParameterSet(vector);
    qel::main::ParameterSet angle(2, QString());
    angle.addParameter(new Parameter<QString>(NameParameter, nameHelp, QString(), true));
    angle.addParameter(new Parameter<double>(QStringLiteral("angle"), QStringLiteral("the angle in degree for the normal"),
                                             QString(), true));
    addParameterSet(angle);

    if (qel::util::WorkerDelegate::isApplicationThread()) {
        auto *entry = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Fitting Tools"),
                                                          10, CommandName, tr("Fit to line"),
                                                          QIcon(QStringLiteral(":/fennick/image/fittoline.png")));
        // Opening the toolbar entry leads to the preview dialog and not straight to execute().
        entry->setGUIOpenFunction([this] { useSelectedElement(); });
        addCommandGUIDescriptor(entry);
    }
    m_CommandExecution = InCommandThread;
    m_Abortable = true;

    auto *events = qel::main::EventManager::getInstance();
    // The entry depends on the picked points as well as on the focus, so a change of either has to
    // reach focusChanged().
    for (qel::events::EventId id : {qel::events::scene::POINTS_SELECTED, qel::events::scene::POINTS_DESELECTED,
                                    qel::events::scene::POINTS_REPLACED})
        events->registerEventFunction(id, this, &FitToLine::selectionChanged);
    focusChanged();
}

FitToLine::~FitToLine()
{
    // The event manager holds this object's address and would otherwise call selectionChanged() on
    // a destroyed command.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
    // The vector parameter's values were made by the converter: they go first.
    getParameterSets().clear();
}

void FitToLine::selectionChanged(qel::main::Event *)
{
    focusChanged();
}

void FitToLine::focusChanged()
{
    if (getCommandGUIDescriptors().empty())
        return;
    bool usable = m_FocusedElement && m_FocusedElement->getTypeName() == SceneVCGModel::TypeName;
    if (usable) {
        const Scene::PointList &points = qel::scene::GlobalScene::get()->getSelectedPoints();
        usable = points.size() == 2;
        // Two picks on different models also make a count of two, but the cut is made through one
        // mesh, so both must lie on the focused model.
        for (const Scene::PointHandle &point : points)
            usable = usable && point->getElement() == m_FocusedElement;
    }
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors())
        descriptor->enableQAction(usable);
}

// Does not return: the checks in execute() rely on the throw to keep bad values away from the code
// after them.
void FitToLine::refuse(const QString &text)
{
    ::qConsole(text);
    QEL_THROW(text);
}

// Starts from the normal of the plane through the origin, a and b, and turns it about the line
// from a to b. Turning about that line keeps the normal at right angles to it, so both points stay
// in the plane at any angle, as execute() demands. For a = (1, 0, 0) and b = (0, 1, 0), angle 0
// gives (0, 0, 1), and n.a and n.b are both 0. At 90 degrees the normal lies along (1, 1, 0), and
// the two products are again equal.
Point3d FitToLine::normalFromAngle(const Point3d &a, const Point3d &b, double angle)
{
    const Point3d c = a.cross(b).normalized();
    // The axis in single precision, as the dialog's plane computes it.
    float u[3] = {float(b.x() - a.x()), float(b.y() - a.y()), float(b.z() - a.z())};
    const float length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    // Equal points leave an axis of length zero, and dividing by it would give NaN.
    if (length > 0.0f)
        for (float &component : u)
            component /= length;
    const double row[4] = {c.x(), c.y(), c.z(), 1.0};
    double out[4];
    qel::fittingtools::geometry::rowTimesRotation(row, Point3d(double(u[0]), double(u[1]), double(u[2])),
                                                  angle / 180.0 * Pi, out);
    return Point3d(out[0], out[1], out[2]).normalized();
}

void FitToLine::execute()
{
    // Claimed before any parameter is read and kept in a local, so that it spans the whole run,
    // fit() included.
    const auto structureChange = qel::commands::scene::claimStructureChange("fennick/commands/fittoline", CommandName);
    const qel::main::CommandParameters parameters(*this);
    const qel::main::ParameterSet *set = parameters.parameterSet();
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    const int id = parameters.setId();
    // The name and x, y, z for set 0; the name and one value for sets 1 and 2.
    const std::size_t wanted = id == 0 ? 4 : 2;
    QString name;
    if (!set || id < 0 || id > 2 || set->size() != wanted || !parameters.read(NameParameter, name))
        refuse(tr("Parameter failure"));

    Point3d a, b, n;
    double angle = 0.0;
    if (id == 0) {
        double x = 0.0, y = 0.0, z = 0.0;
        // Infinite values must stop here. An infinite normal would pass the length test below and
        // become NaN when normalised, and NaN would then pass the tolerance test too, because any
        // "greater than" comparison with it is false.
        if (!parameters.read(QStringLiteral("x"), x) || !parameters.read(QStringLiteral("y"), y)
            || !parameters.read(QStringLiteral("z"), z) || !qel::commands::scene::allFinite({x, y, z}))
            refuse(tr("Parameter failure"));
        n = Point3d(x, y, z);
    } else if (id == 2) {
        if (!parameters.read(QStringLiteral("angle"), angle) || !std::isfinite(angle))
            refuse(tr("Parameter failure"));
    } else {
        std::vector<double> values;
        if (!parameters.read(vectorName(), values) || !qel::commands::scene::allFinite(values))
            refuse(tr("Parameter failure"));
        if (values.size() != 9)
            refuse(tr("Parameter failure - the vector has to be [first point,second point,normal] like "
                      "[x,y,z,x,y,z,x,y,z]"));
        a = Point3d(values[0], values[1], values[2]);
        b = Point3d(values[3], values[4], values[5]);
        n = Point3d(values[6], values[7], values[8]);
    }
    if (id != 1) {
        const Scene::PointList &points = scene->getSelectedPoints();
        if (points.size() != 2)
            refuse(tr("You have to select two points"));
        a = point3(points.front()->getOriginalPoint());
        b = point3(points.back()->getOriginalPoint());
        // The coordinates are copied into a and b first, as clearing may empty the list that
        // points refers to. From here on the picks are gone, even when a later check refuses the
        // run.
        scene->clearSelectedPoints();
        // The order of the picks counts: swapping them reverses both the cross product and the
        // axis, so the same angle tilts the plane the other way.
        if (id == 2)
            n = normalFromAngle(a, b, angle);
    }

    const SceneElement::Handle element = scene->getSceneElement(name);
    if (!element)
        refuse(tr("Scene element selected does not exist"));
    if (element->getTypeName() != SceneVCGModel::TypeName)
        refuse(tr("Scene element is not a model"));
    // A zero normal spans no plane: the cut would hold every point or none.
    if (!(n.Norm() > 0.0))
        refuse(tr("The normal has no direction"));
    n.Normalize();
    // The plane is the set of points p with n.p = d. It passes through a by construction, which
    // leaves only b to test. With n = (0, 0, 1) and a at z = 5, d is 5, and a b at z = 5.001 is
    // refused. As n has length 1 here, the tolerance is a true distance, whatever length the
    // caller's normal had.
    const double d = n.dot(a);
    if (std::abs(n.dot(b) - d) > PlaneTolerance)
        refuse(tr("normal not allowed"));
    // The cast is unchecked and rests on the type name compared above.
    fit(static_cast<SceneVCGModel *>(element.get()), a, b, n, d);
}

void FitToLine::fit(SceneVCGModel *model, const Point3d &a, const Point3d &b, const Point3d &n, double d)
{
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    // The model is worked on: structure changes are refused until the fit ends, aborts and
    // exceptions included.
    const qel::scene::structureholders::ComputationHold computation(scene);
    updateProcessed(-1);
    // Tied to the mesh's own resolution: an average edge of 0.5 gives a gap of 1.5.
    m_Gap = 3.0 * model->getAverageEdgeLength(1000);
    const qel::scene::MeshModel *mesh = model->getMeshModel();
    if (!mesh) {
        updateProcessed(100);
        return;
    }
    const qel::fittingtools::geometry::PlaneCut cut = qel::fittingtools::geometry::cutMesh(mesh->m_LoadedMesh, n, d, &m_Abort);
    updateProcessed(0);
    const long start = qel::fittingtools::geometry::nearestPoint(cut.points, a);
    const long end = qel::fittingtools::geometry::nearestPoint(cut.points, b);
    // A negative index stands for no point found. The abort is asked again because the cut takes
    // the same flag and may have ended early.
    if (start >= 0 && !isAborted()) {
        // Built once, outside the loop, so that marks left by the first walk can still be there
        // for the second. A new walker in each round would start both from the same state, with
        // nothing to send them along different sides.
        qel::fittingtools::geometry::SurfaceWalker walker(cut, m_Gap);
        const auto progress = [this](int percent) { updateProcessed(percent); };
        for (int side = 0; side < 2; ++side) {
            walker.markVisited(start);
            const std::vector<long> chain = walker.walk(start, end, &m_Abort, progress);
            // A chain of three points is dropped and one of four becomes a line. The loop goes on,
            // so a short first side does not cost the second.
            if (chain.size() <= 3)
                continue;
            PointQueue points;
            for (long index : chain)
                points.push_back(cut.points[std::size_t(index)]);
            const double length = qel::fittingtools::geometry::polylineLength(points);
            auto *line = new SceneFittingLine(model, &points, length, side == 0 ? QStringLiteral("left") : QStringLiteral("right"));
            SceneElement::Handle handle(line);
            // darker(200) halves the brightness, which tells the "right" line from the "left" one.
            if (side == 1)
                line->setLineColor(line->getLineColor().darker(200));
            scene->addElement(handle);
            model->addChild(handle.get(), true);
        }
    }
    updateProcessed(100);
}

// Problems are logged and the method returns, where execute() would throw. The checks all come
// before the first change, so a refused click leaves the scene and the picks alone.
void FitToLine::useSelectedElement()
{
    const char *const function = "qel::commands::fittingtools::FitToLine::useSelectedElement";
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    SceneElement *focused = m_FocusedElement;
    if (!focused || focused->getTypeName() != SceneVCGModel::TypeName) {
        qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, function, Category, "Focused element is not a model");
        return;
    }
    // A preview plane already under the model means a fit is being set up there, and a second one
    // is not allowed beside it.
    if (focused->findFirstChildOfType(SceneFitToLinePlane::TypeName, false)) {
        qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, function, Category,
                              "FitToLine for element '%s' is currently enabled", focused->getName().toLocal8Bit().constData());
        return;
    }
    // A copy, not a reference: removing the first point below changes the scene's list, and
    // points.back() is still needed after that.
    const Scene::PointList points = scene->getSelectedPoints();
    if (points.size() != 2) {
        qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, function, Category, "Please select only two points");
        return;
    }
    const SceneElement::Vector4 a = points.front()->getOriginalPoint();
    const SceneElement::Vector4 b = points.back()->getOriginalPoint();
    if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]) {
        qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, function, Category, "The two selected points are equal");
        return;
    }
    // Catches points that differ but lie on one line with the origin, such as (1, 1, 1) and (2, 2,
    // 2). Their cross product gives no direction from which an angle could be measured.
    if (point3(a).cross(point3(b)).Norm() == 0.0) {
        qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, function, Category,
                              "The cross product of both points is zero");
        return;
    }
    // The preview is hung under the model: not while a computation or a report holds the
    // scene (told on the console; the points stay picked for a later try).
    const auto structureChange = qel::commands::scene::claimStructureChangeOrTell(Category, CommandName);
    if (!structureChange.granted())
        return;
    scene->removeSelectedPoint(points.front());
    scene->removeSelectedPoint(points.back());

    const SceneElement::Handle plane(new SceneFitToLinePlane(focused, &a, &b, QStringLiteral("FitToLinePlane")));
    scene->addElement(plane);
    focused->addChild(plane.get(), true);
    auto *dialog = new qel::gui::fittingtools::FitToLineGUI(plane);
    QMdiSubWindow *window = qel::main::Overseer::getInstance()->getWorkspaceWindow(QStringLiteral("Fit to line"), dialog);
    // Without a workspace window the dialog is shown on its own and has to carry the title itself.
    QWidget *shown = window ? static_cast<QWidget *>(window) : dialog;
    if (!window)
        dialog->setWindowTitle(QStringLiteral("Fit to line"));
    // Changing the flags hides a widget that is already visible, so show() has to come after this.
    shown->setWindowFlags(shown->windowFlags() | Qt::WindowStaysOnTopHint);
    shown->show();
}

} // namespace fittingtools
} // namespace commands
} // namespace qel
