/*
 * Puts a selected point on a mesh model of the global scene. The constructor declares three
 * parameter sets; execute() reads the one that was filled and reduces it to a name, three
 * coordinates and an optional face index. From there all sets share one path: the element is
 * looked up by name, its type is checked, and the point is built and handed to the scene. Failures
 * end in refuse(), and the steps behind it count on that call not returning, since they
 * dereference what was just checked.
 */
#include "ostrel/commands/SelectPoint.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/selectpoint";
const QString X = QStringLiteral("x");
const QString Y = QStringLiteral("y");
const QString Z = QStringLiteral("z");
const QString PointParameter = QStringLiteral("point");
const QString IndexParameter = QStringLiteral("index");
// A function rather than a constant, so tr() runs at each use and not during static
// initialisation, before a translator is installed. The text is also the key execute() reads by,
// so both places must go through this function.
QString nameName() { return SelectPoint::tr("name"); }
} // namespace

const char *const SelectPoint::CommandName = "selectpoint";
bool SelectPoint::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SelectPoint::create);

qel::main::Command *SelectPoint::create()
{
    return new SelectPoint();
}

SelectPoint::SelectPoint()
    : SceneCommand(new qel::main::CommandDescriptor(tr("Adds a point to the scene"), QString::fromLatin1(CommandName)),
                   new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu,
                                                       QStringLiteral("Scene"), 11, QString::fromLatin1(CommandName),
                                                       QStringLiteral("Add point"),
                                                       QIcon(QStringLiteral(":/ostrel/image/addselectedpoint.png"))))
{
    m_CommandExecution = InApplicationThread;
    using qel::main::Parameter;
    // Shared by sets 0 and 1 so both offer the coordinates under the names execute() reads. Each
    // call makes new Parameter objects, so the sets don't share them.
    auto coordinates = [](qel::main::ParameterSet &set) {
        set.addParameter(new Parameter<double>(X, tr("x coordinate"), QString(), true));
        set.addParameter(new Parameter<double>(Y, tr("y coordinate"), QString(), true));
        set.addParameter(new Parameter<double>(Z, tr("z coordinate"), QString(), true));
    };
    qel::main::ParameterSet named(0);
    named.addParameter(new Parameter<QString>(nameName(), tr("Element name"), QString(), true));
    coordinates(named);
    addParameterSet(named);
    qel::main::ParameterSet onSelected(1);
    coordinates(onSelected);
    addParameterSet(onSelected);
    qel::main::ParameterSet onFace(2);
    onFace.addParameter(new Parameter<QString>(nameName(), tr("Element name"), QString(), true));
    onFace.addParameter(new Parameter<std::vector<double>>(PointParameter, tr("Array with 3 elements [x,y,z]"),
                                                           QString(), true));
    onFace.addParameter(new Parameter<unsigned int>(IndexParameter, tr("face index"), QString(), true));
    addParameterSet(onFace);

    qel::main::CommandGUIDescriptor *menu = getCommandGUIDescriptors().front();
    menu->setShortcut(QKeySequence(QStringLiteral("P")));
    menu->useOnly(1);
    // Gives the entry its enabled state before any focus change arrives. Called from a
    // constructor, this runs the version of this class even for a derived object.
    focusChanged();
}

void SelectPoint::focusChanged()
{
    // Without a focused element the null test stops the expression and the entry is disabled.
    // execute() goes by the selection or a name, not by the focus, so it checks the type itself.
    getCommandGUIDescriptors().front()->enableQAction(
        m_FocusedElement && m_FocusedElement->getTypeName() == qel::scene::SceneVCGModel::TypeName);
}

void SelectPoint::execute()
{
    qel::main::CommandParameters parameters(*this);
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    std::size_t face = qel::scene::SelectedPoint::NoFace;
    QString name;
    double x = 0.0, y = 0.0, z = 0.0;
    bool ok = false;
    switch (parameters.setId()) {
    case 0:
        ok = parameters.read(nameName(), name) && parameters.read(X, x) && parameters.read(Y, y)
             && parameters.read(Z, z);
        break;
    case 1: {
        ok = parameters.read(X, x) && parameters.read(Y, y) && parameters.read(Z, z);
        // Leaves the switch so that the common test of ok reports the bad value, before the
        // selection is looked at.
        if (!ok)
            break;
        const qel::scene::Scene::HandleList &selected = scene->getSelectedElements();
        if (selected.empty() || !selected.front()
            || selected.front()->getTypeName() != qel::scene::SceneVCGModel::TypeName) {
            refuse(Category, QStringLiteral("Please select an model"));
        }
        name = selected.front()->getName();
        // The user's values in the scene's units.
        const double s = scene->getGlobalScalingFactor() / scene->getMeasuring();
        // With a global scaling factor of 2 and a measuring of 10, s is 0.2 and an entered x of 5
        // becomes 1. Sets 0 and 2 skip this step.
        x *= s;
        y *= s;
        z *= s;
        break;
    }
    case 2: {
        std::vector<double> point;
        unsigned int index = 0;
        ok = parameters.read(nameName(), name) && parameters.read(PointParameter, point)
             && parameters.read(IndexParameter, index);
        if (!ok)
            break;
        // Must come before the indexing below, which does no bounds check of its own.
        if (point.size() != 3) {
            refuse(Category, QStringLiteral("Invalid array"));
        }
        x = point[0];
        y = point[1];
        z = point[2];
        face = index;
        break;
    }
    default:
        refuse(Category, QStringLiteral("Invalid parameterset specified!"));
    }
    if (!ok) {
        refuse(Category, tr("Parameter failure"));
    }
    const qel::scene::Scene::Handle element = scene->getSceneElement(name);
    if (!element) {
        refuse(Category, tr("Sceneelement '%1' not found").arg(name));
    }
    if (element->getTypeName() != qel::scene::SceneVCGModel::TypeName) {
        refuse(Category, tr("Sceneelement is not a model"), qel::log::Notice);
    }
    // Stays null if the constructor throws; new then frees the memory itself, and refuse() leaves
    // before the null could reach the scene.
    qel::scene::SelectedPoint *point = nullptr;
    try {
        point = new qel::scene::SelectedPoint(element.get(), qel::scene::Point3f(float(x), float(y), float(z)), face);
    } catch (const qel::Exception &e) {
        // A model scaled to nothing has no own coordinates for the point.
        refuse(Category, e.getMessage());
    }
    scene->addSelectedPoint(qel::scene::Scene::PointHandle(point));
}

} // namespace scene
} // namespace commands
} // namespace qel
