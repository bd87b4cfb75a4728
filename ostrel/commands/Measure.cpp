/*
 * Sets the measuring factor of the global scene, either from a number given directly or from a
 * unit length divided by the distance between two points. The constructor sets up a menu entry, a
 * toolbar entry and one parameter set for each way. Selection events lead to updatePoints, which
 * offers the two selected points as defaults for the second set and switches the toolbar entry. A
 * run goes through execute, which checks the chosen set's values and passes the factor to
 * setFactor.
 */
#include "ostrel/commands/Measure.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/parameters/TypeSolver.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/util/Logger.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QIcon>
#include <QKeySequence>

#include <cmath>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/measure";

// The comparison is strict and ignores the sign. It is false for a NaN, so finiteness has to be
// tested separately.
bool isZero(double value)
{
    return std::fabs(value) < qel::math::NumericTraits<double>::Epsilon;
}

// A point (1, 2.5, -3) becomes "[1,2.5,-3]". The %1 markers format without the user's locale, so a
// decimal comma cannot be mistaken for a separator.
QString pointText(const qel::scene::Scene::PointHandle &point)
{
    const auto p = point->getPoint();
    return QStringLiteral("[%1,%2,%3]").arg(p[0], 0, 'g', -1).arg(p[1], 0, 'g', -1).arg(p[2], 0, 'g', -1);
}
} // namespace

const char *const Measure::CommandName = "measure";
// Initialising this static is what registers the command, so no explicit call is needed.
bool Measure::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&Measure::create);

qel::main::Command *Measure::create()
{
    return new Measure();
}

Measure::Measure()
    : qel::main::Command(
          new qel::main::CommandDescriptor(tr("Sets the measure of the scene"), QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Scene"), 100,
                                              QString::fromLatin1(CommandName), tr("Measure"),
                                              QIcon(QStringLiteral(":/ostrel/image/measure.png"))))
{
    m_CommandExecution = InApplicationThread;
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("M")));
    auto *tool = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Scene"), 40,
                                                     QString::fromLatin1(CommandName), tr("Measure"),
                                                     QIcon(QStringLiteral(":/ostrel/image/measure.png")));
    tool->useOnly(1);
    // Disabled until updatePoints finds exactly two points selected.
    tool->enableQAction(false);
    // Added after the menu entry: updatePoints reaches this one through back(), while the shortcut
    // above went to front().
    addCommandGUIDescriptor(tool);

    using qel::main::Parameter;
    qel::main::ParameterSet typed(0);
    typed.addParameter(new Parameter<double>(tr("measure"), tr("The measure of the scene")));
    addParameterSet(typed);

    // One converter serves both point parameters and belongs to this command; the destructor
    // deletes it.
    m_PointCastClass = new qel::main::VectorCastClass<double>();
    qel::main::ParameterSet calibrated(1);
    calibrated.addParameter(new Parameter<double>(tr("unit length"), tr("The length of the unit line")));
    auto *first = new Parameter<std::vector<double>>(tr("point 1"), tr("first point"));
    first->setCastClass(m_PointCastClass);
    calibrated.addParameter(first);
    auto *second = new Parameter<std::vector<double>>(tr("point 2"), tr("second point"));
    second->setCastClass(m_PointCastClass);
    calibrated.addParameter(second);
    addParameterSet(calibrated);

    namespace ev = qel::events::scene;
    for (qel::events::EventId id : {ev::POINTS_SELECTED, ev::POINTS_DESELECTED, ev::POINTS_REPLACED})
        qel::main::EventManager::getInstance()->registerEventFunction(id, this, &Measure::updatePoints);
}

Measure::~Measure()
{
    // Unregistering comes first, so that no selection event calls updatePoints while the members
    // are being taken down.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
    // The point parameters use the converter; they go first.
    getParameterSets().clear();
    delete m_PointCastClass;
}

// The event itself is ignored: the selection is read afresh, so one handler serves selecting,
// deselecting and replacing.
void Measure::updatePoints(qel::main::Event *)
{
    const qel::scene::Scene::PointList points = qel::scene::GlobalScene::get()->getSelectedPoints();
    const bool two = points.size() == 2;
    qel::main::ParameterSet *calibrated = nullptr;
    for (qel::main::ParameterSet &set : getParameterSets())
        if (set.getParameterSetId() == 1)
            calibrated = &set;
    // The three parameters are the unit length at index 0 and the points at 1 and 2; only the
    // points get defaults here.
    if (calibrated && calibrated->size() == 3) {
        calibrated->getParameter(1)->setDefaultParameterForDefaultGUI(two ? pointText(points.front()) : QString());
        calibrated->getParameter(2)->setDefaultParameterForDefaultGUI(two ? pointText(points.back()) : QString());
    }
    getCommandGUIDescriptors().back()->enableQAction(two);
}

// Does no checking of its own: execute has already refused factors that are not finite or are
// numerically zero.
void Measure::setFactor(double factor)
{
    qel::scene::GlobalScene::get()->setMeasuring(factor);
}

// The steps after each check rely on refuse not returning, since no return or else follows those
// calls.
void Measure::execute()
{
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    using Number = qel::main::Parameter<double>;
    // Without a selected set the id becomes -1, which ends in the default branch.
    switch (set ? set->getParameterSetId() : -1) {
    case 0: {
        Number read(QStringLiteral("noName"), QStringLiteral("noDesc"));
        // The value is dereferenced only once solve has succeeded, because || stops at the first
        // failure.
        if (!qel::main::TypeSolver::solve(&read, set->getParameter(0)) || !allFinite({*read.getValue()})) {
            refuse(Category, QStringLiteral("Parameter failure"));
        }
        const double value = *read.getValue();
        if (isZero(value)) {
            refuse(Category, QStringLiteral("Measure value cannot be 0 - ignoring."));
        }
        setFactor(value);
        return;
    }
    case 1: {
        Number read(QStringLiteral("noName"), QStringLiteral("noDesc"));
        if (!qel::main::TypeSolver::solve(&read, set->getParameter(0)) || !allFinite({*read.getValue()})) {
            refuse(Category, QStringLiteral("Parameter failure"));
        }
        const double unitLength = *read.getValue();
        // The points are taken from the point parameters as they are; a missing one has no numbers.
        auto pointAt = [set](std::size_t index) {
            const qel::main::AbstractParameter *parameter = set->getParameter(index);
            const auto *values = parameter ? parameter->getNativeValue<std::vector<double>>() : nullptr;
            return values ? *values : std::vector<double>();
        };
        const std::vector<double> p1 = pointAt(1);
        const std::vector<double> p2 = pointAt(2);
        // The size must be checked before the loop below indexes 0 to 2. A point without a value
        // arrives as an empty vector and is refused here with size 0.
        if (p1.size() != 3) {
            refuse(Category, QStringLiteral("Invalid size (%1) of vector 1 found").arg(p1.size()), qel::log::Error);
        }
        if (p2.size() != 3) {
            refuse(Category, QStringLiteral("Invalid size (%1) of vector 2 found").arg(p2.size()), qel::log::Error);
        }
        if (!allFinite(p1) || !allFinite(p2)) {
            refuse(Category, QStringLiteral("Parameter failure"));
        }
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            double d = p2[i] - p1[i];
            // Differences below the epsilon count as none, so points that nearly coincide give a
            // length of exactly 0 and are refused below.
            if (isZero(d))
                d = 0.0;
            sum += d * d;
        }
        const double length = std::sqrt(sum);
        // Equal points give no length to calibrate by; the quotient would not be a number.
        if (length == 0.0 || !std::isfinite(unitLength / length)) {
            refuse(Category, QStringLiteral("The two points of the unit line are equal - ignoring."));
        }
        // With unit length 10 and points (0,0,0) and (3,4,0), the sum is 25, the length 5 and the
        // factor 2.
        const double factor = unitLength / length;
        // A unit length that is zero, or tiny compared with the distance, ends here.
        if (isZero(factor)) {
            refuse(Category, QStringLiteral("Measure results to 0 - ignoring."));
        }
        setFactor(factor);
        return;
    }
    default:
        refuse(Category, QStringLiteral("Invalid parameterset specified!"));
    }
}

} // namespace scene
} // namespace commands
} // namespace qel
