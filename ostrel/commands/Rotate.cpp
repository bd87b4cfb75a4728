/*
 * Turns one scene element about an axis for a script line or a menu entry. The constructor
 * declares two parameter sets that differ in a leading name, and execute reads both through one
 * offset. It refuses bad input first and then takes, in this order, the element's move hold, the
 * claim on moves and the scene's transform lock; the turn runs between transformStart and
 * transformFinish. The parameter order is shared by addRotation, execute and buildCommandString,
 * so a change to it has to be made in all three.
 */
#include "ostrel/commands/Rotate.h"
#include "ostrel/commands/VetoedMove.h"
#include "ostrel/commands/Refusal.h"
#include "ostrel/commands/ElementMoveLock.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/parameters/TypeSolver.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/math/Quaternion.h"
#include "kernel/util/Logger.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SceneLocker.h"

#include <QIcon>

#include <cmath>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/rotate";

// Appends x, y, z, angle, degree and absolute in this order. Execute reads them by position, not
// by name: in set 0 the angle is parameter 4, in set 1 it is parameter 3.
void addRotation(qel::main::ParameterSet &set)
{
    using qel::main::Parameter;
    struct Entry
    {
        const char *name;
        const char *help;
        const char *byDefault;
    };
    const Entry axes[] = {{"x", "Specifies the x-coordinate of the rotation vector", "0"},
                          {"y", "Specifies the y-coordinate of the rotation vector", "0"},
                          {"z", "Specifies the z-coordinate of the rotation vector", "0"},
                          {"angle", "Angle in radian or degree, selected by the last parameter", "0"}};
    for (const Entry &entry : axes) {
        auto *parameter = new Parameter<double>(QString::fromLatin1(entry.name), QString::fromLatin1(entry.help));
        // With all three axis components left at 0 execute refuses the line, so a user has to fill
        // in at least one.
        parameter->setDefaultParameterForDefaultGUI(QString::fromLatin1(entry.byDefault));
        set.addParameter(parameter);
    }
    auto *degree = new Parameter<bool>(QStringLiteral("degree"), QStringLiteral("Angle in radian (0) or degree (1)"));
    degree->setDefaultParameterForDefaultGUI(QStringLiteral("1"));
    set.addParameter(degree);
    set.addParameter(new Parameter<bool>(QStringLiteral("absolute"), QStringLiteral("An absolute or relative rotation")));
}
} // namespace

const char *const Rotate::CommandName = "rotate";
// Registration is a side effect of initializing this static, so it happens before any function
// here is called.
bool Rotate::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&Rotate::create);

qel::main::Command *Rotate::create()
{
    return new Rotate();
}

Rotate::Rotate()
    : SceneCommand(
          new qel::main::CommandDescriptor(
              QStringLiteral("Rotates a scene element around the given vector by degree or radian"),
              QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ContextMenu, QStringLiteral("scenetree"),
                                              70, QString::fromLatin1(CommandName), QStringLiteral("Rotate element"),
                                              QIcon(QStringLiteral(":/ostrel/image/rotate.png"))))
{
    // Replaces the InApplicationThread that the SceneCommand constructor has just set; execute
    // waits for locks and must not do so in the GUI.
    m_CommandExecution = InCommandThread;
    getCommandGUIDescriptors().back()->useOnly(1);

    qel::main::ParameterSet named(0);
    named.addParameter(new qel::main::Parameter<QString>(QStringLiteral("name"),
                                                         QStringLiteral("The name of the scene element to rotate")));
    addRotation(named);
    addParameterSet(named);
    qel::main::ParameterSet focused(1);
    addRotation(focused);
    addParameterSet(focused);

    // From here on the lock events reach this object, and the release of the lock leads back into
    // focusChanged.
    followTransformLock();
}

Rotate::~Rotate()
{
    // The event handlers end in the virtual focusChanged, so they are removed while the Rotate
    // part still exists; in ~SceneCommand that override is already gone.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

QString Rotate::buildCommandString(const QString &name, double x, double y, double z, double angle, bool absolute)
{
    // The literal 1 before the last place is the degree flag, so callers pass degrees: Arm, 0, 0,
    // 1, 90, false becomes rotate(Arm,0,0,1,90,1,0).
    return QStringLiteral("%1(%2,%3,%4,%5,%6,1,%7)")
        .arg(QString::fromLatin1(CommandName), qel::main::ScriptLine::quote(name))
        .arg(x, 0, 'g', -1)
        .arg(y, 0, 'g', -1)
        .arg(z, 0, 'g', -1)
        .arg(angle, 0, 'g', -1)
        .arg(absolute ? QStringLiteral("1") : QStringLiteral("0"));
}

QString Rotate::buildCommandString(const QString &name, bool x, bool y, bool z, double angle, bool absolute)
{
    // The double literals select the other overload; bool arguments would call this one again
    // without end. Flags true, false, true give the diagonal axis (1,0,1).
    return buildCommandString(name, x ? 1.0 : 0.0, y ? 1.0 : 0.0, z ? 1.0 : 0.0, angle, absolute);
}

void Rotate::focusChanged()
{
    enableForTransformableFocus();
}

void Rotate::execute()
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    // -1 stands for no selected set. It fails the id test below before set is dereferenced.
    const int setId = set ? set->getParameterSetId() : -1;
    using qel::main::TypeSolver;
    // Set 0 starts with the element's name; x, y, z, angle and the two flags follow in both sets.
    const std::size_t first = setId == 0 ? 1 : 0;
    const QString noName = QStringLiteral("noName");
    const QString noDesc = QStringLiteral("noDesc");
    qel::main::Parameter<QString> name(noName, noDesc);
    qel::main::Parameter<double> numbers[4] = {{noName, noDesc}, {noName, noDesc}, {noName, noDesc}, {noName, noDesc}};
    qel::main::Parameter<bool> flags[2] = {{noName, noDesc}, {noName, noDesc}};
    // The first failed read clears ok, and both loops test ok before they touch the set, so later
    // parameters are not read after a failure.
    bool ok = (setId == 0 || setId == 1) && (setId != 0 || TypeSolver::solve(&name, set->getParameter(0)));
    for (std::size_t i = 0; i < 4 && ok; ++i)
        ok = TypeSolver::solve(&numbers[i], set->getParameter(first + i));
    for (std::size_t i = 0; i < 2 && ok; ++i)
        ok = TypeSolver::solve(&flags[i], set->getParameter(first + 4 + i));
    // The values are dereferenced only when all reads succeeded; otherwise zeros stand in until
    // the refusal below.
    double x = ok ? *numbers[0].getValue() : 0.0;
    double y = ok ? *numbers[1].getValue() : 0.0;
    double z = ok ? *numbers[2].getValue() : 0.0;
    const double angle = ok ? *numbers[3].getValue() : 0.0;
    const bool degree = ok && *flags[0].getValue();
    const bool absolute = ok && *flags[1].getValue();
    // NaN compares unequal to 0.0 and would pass the axis test further down, so non-finite numbers
    // are refused here. The code after each refuse counts on it not returning.
    if (!ok || !allFinite({x, y, z, angle})) {
        refuse(Category, QStringLiteral("Parameter failure"));
    }
    // Set 1 asks the scene for the focus at run time and keeps a handle, instead of using
    // m_FocusedElement, which holds no reference and is written in another thread.
    const qel::scene::SceneElement::Handle element =
        setId == 0 ? scene->getSceneElement(*name.getValue()) : scene->getFocusedNode();
    if (!element && setId == 0)
        refuse(Category, QStringLiteral("Scene element '%1' does not exist").arg(*name.getValue()));
    if (!element)
        refuse(Category, QStringLiteral("No selected scene element"));
    // 90 degrees become 90 / 180 * pi = 1.5708; with the degree flag off the angle is used as
    // given.
    const double radians = degree ? angle / 180.0 * 3.141592653589793 : angle;
    // The comparison is exact: only the zero vector has no direction. A short axis such as
    // (0,0,0.001) passes and is normalized in the relative branch.
    if (x == 0.0 && y == 0.0 && z == 0.0) {
        refuse(Category, QStringLiteral("Not a valid rotation axis"));
    }
    if (!element->isTransformable()) {
        refuse(Category, QStringLiteral("Element '%1' is not transformable").arg(element->getName()));
    }

    // Moves of one element run one after another: a relative move reads its start, and the
    // veto check reads the move just made, which another line's move must not change meanwhile.
    const auto moving = holdElementMove(Category, QString::fromLatin1(CommandName), *element, element->getName());
    // A model turned under a running trajectory or search corrupts its steps.
    const auto move = claimMove(Category, QString::fromLatin1(CommandName));
    // Taken after all the checks, so a refused line never locks the scene.
    qel::scene::SceneLocker locker(scene, qel::scene::SceneLocker::TRANSFORM);
    element->transformStart(true);
    bool vetoed = false;
    // An absolute turn by 0 still runs, because it names an orientation to reach. A relative turn
    // by 0 changes nothing and is skipped, with vetoed left false.
    if (absolute) {
        element->rotate(x, y, z, radians);
        vetoed = moveWasVetoed(*element);
    } else if (radians != 0.0) {
        // Scales the axis to length 1, which the quaternion below needs to be a pure rotation:
        // (0,3,4) has length 5 and becomes (0,0.6,0.8). The test guards the division, since the
        // squares of very small components can underflow to 0.
        const double length = std::sqrt(qel::math::NumericTraits<double>::Zero + x * x + y * y + z * z);
        if (length > 0.0) {
            x /= length;
            y /= length;
            z /= length;
        }
        // A unit quaternion holds the axis times the sine of half the angle, then the cosine of
        // half the angle. For 90 degrees about z, s is 0.7071 and q is (0,0,0.7071,0.7071).
        const double s = std::sin(radians / 2.0);
        const qel::math::Quaternion<double> q(x * s, y * s, z * s, std::cos(radians / 2.0));
        *element += q.toMatrix();
        vetoed = moveWasVetoed(*element);
    }
    // A vetoed move is finished and unlocked too. The refusal comes after both, so it leaves
    // neither an open transform nor a held scene lock.
    element->transformFinish(nullptr);
    locker.unlock();
    // A listener may veto the turn (the real-time collision check): the element keeps its
    // placement, and the line says so instead of passing for done.
    if (vetoed)
        refuse(Category, vetoedMoveText(element->getName()));
}

} // namespace scene
} // namespace commands
} // namespace qel
