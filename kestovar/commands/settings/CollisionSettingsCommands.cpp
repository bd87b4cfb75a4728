/*
 * Registers three settings commands for collision detection and carries them out. Each constructor
 * fills its parameters from the stored values; each execute waits for the requested passes, reads
 * both parameters, stores them, refreshes the panel defaults and announces the change. The handler
 * and the distance go to the project settings, the group and real-time options to the
 * application's QSettings. A refusal leaves execute at once, so the order of checks and writes
 * decides what is already stored when a line fails.
 */
#include "kestovar/commands/settings/CollisionSettingsCommands.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "kernel/main/panels/SliderParameterPanelFactory.h"
#include "kestovar/commands/Refusal.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "kernel/util/Exception.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSlider>

#include <cmath>

namespace qel {
namespace commands {
namespace collision {

using qel::main::CommandDescriptor;
using qel::main::CommandGUIDescriptor;
using qel::main::Parameter;
using qel::main::ParameterSet;
using qel::project::ProjectSettings;

namespace {

// These keys tie the reads in the constructors to the writes in execute. The handler and the
// distance are looked up in ProjectSettings, the other four in QSettings.
const QString HandlerKey = QStringLiteral("settings/collisionhandler");
// Has no "settings/" prefix, unlike the others; adding one would leave distances already stored
// under this key unread.
const QString DistanceKey = QStringLiteral("collisiondistance");
const QString PredecessorKey = QStringLiteral("settings/collisiongroupspredecessor");
const QString AdjacencyKey = QStringLiteral("settings/collisiongroupsfaceadjacency");
const QString RealTimeKey = QStringLiteral("settings/realtimecollision");
const QString PointsKey = QStringLiteral("settings/realtimecollisionpoints");

// Registration is a side effect of initialising these constants. The keys stand earlier in the
// file and are therefore initialised first, so they are ready whenever a lambda builds its
// command.
const bool s_HandlerRegistered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new SetCollisionHandler(); });
const bool s_GroupsRegistered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new SetCalculatePredecessor(); });
const bool s_RealTimeRegistered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new SetRealTimeCollision(); });

QString menu()
{
    return QCoreApplication::translate("kestovar", "Collision");
}

// The same "1" and "0" that the parameters' help names, so a stored value, a panel default and a
// typed argument look alike.
QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Rounds to six significant digits: 0.123456789 becomes "0.123457". Only the text is rounded, the
// stored setting keeps the full double.
QString distanceText(double distance)
{
    return QString::number(distance, 'g', 6);
}

// Callers test the result for null; they then use their fallback or skip the storing.
QSettings *settings()
{
    return qel::main::Overseer::getInstance()->getQSettings();
}

// The fallback goes through the same conversion as a stored text ("1" gives true, "0" false), so a
// missing store and a missing key give the same answer.
bool readSetting(const QString &key, const QString &fallback)
{
    QSettings *store = settings();
    return (store ? store->value(key, fallback) : QVariant(fallback)).toBool();
}

// The index counts the parameters of the first set in the order the constructor added them.
// Reordering them there means changing the indexes in execute as well.
void setPanelDefault(qel::main::Command &command, std::size_t index, const QString &text)
{
    if (command.getParameterSets().empty())
        return;
    if (qel::main::AbstractParameter *parameter = command.getParameterSets().front().getParameter(index))
        parameter->setDefaultParameterForDefaultGUI(text);
}

/// The two values of the selected set; refuses the line with "Parameter failure".
template <class A, class B>
void readTwo(const qel::main::Command &command, const QString &first, A &a, const QString &second, B &b)
{
    // The names are the lookup keys and must match the texts given to the parameters in the
    // constructor. Both reads come before a caller stores anything, so a failed one leaves the
    // settings as they were.
    const qel::main::CommandParameters parameters(command);
    if (!parameters.read(first, a) || !parameters.read(second, b))
        refuse(QStringLiteral("Parameter failure"));
}

} // namespace

// "setcollisionhandler" ---------------------------------------------------------------------

SetCollisionHandler::SetCollisionHandler()
    : SettingsCommand(new CommandDescriptor(QStringLiteral("Sets the collision handler"), QStringLiteral("setcollisionhandler")),
                      new CommandGUIDescriptor(CommandGUIDescriptor::SettingsMenu, menu(), 70,
                                               QStringLiteral("setcollisionhandler"),
                                               QStringLiteral("The collision handler")))
{
    m_CommandExecution = InApplicationThread;
    // Taken once, when the command is built. execute checks against this list, so this object
    // neither offers nor accepts a handler registered later.
    m_Handlers = qel::collision::CollisionTypes::getInstance()->getRegisteredHandlers();
    mp_Factory.reset(new qel::main::ComboBoxParameterPanelFactory(m_Handlers));
    // The refusal of an unknown handler sends the user to the help, so the help has to list every
    // accepted name.
    QString help;
    for (const QString &name : m_Handlers)
        help += name + QLatin1Char('\n');
    auto *name = new Parameter<QString>(QStringLiteral("Choose a handler"), help, QString(), true, mp_Factory.get());
    const QString current = ProjectSettings::getInstance()
                                ->getValue(HandlerKey, qel::collision::CollisionTypes::DefaultHandlerName)
                                .toString();
    // The project may name a handler that is not registered here; the combo box has no entry for
    // it, so it does not become the default.
    if (m_Handlers.contains(current))
        name->setDefaultParameterForDefaultGUI(current);
    auto *distance = new Parameter<double>(QStringLiteral("set distance"),
                                           QStringLiteral("Set the distance in which it is regarded as a collision"));
    distance->setDefaultParameterForDefaultGUI(distanceText(
        ProjectSettings::getInstance()->getValue(DistanceKey, qel::collision::CollisionTypes::DefaultCollisionDistance).toDouble()));
    ParameterSet set(0, QCoreApplication::translate("kestovar", "Handler setup"));
    set.addParameter(name);
    set.addParameter(distance);
    addParameterSet(set);
}

// Defined here because the header only forward-declares the panel factory, and the unique_ptr
// needs the complete type to delete it.
SetCollisionHandler::~SetCollisionHandler() = default;

void SetCollisionHandler::execute()
{
    // Waits before anything is read or stored, so that passes requested earlier are not caught by
    // a change of handler or distance.
    qel::collision::Handler::awaitRequestedPasses();
    QString name;
    double distance = 0.0;
    readTwo(*this, QStringLiteral("Choose a handler"), name, QStringLiteral("set distance"), distance);
    // Nothing comes closer than a distance of 0 or less: every later pass would silently
    // find nothing.
    if (!(std::isfinite(distance) && distance > 0.0))
        refuse(QStringLiteral("The collision distance must be a positive number, not %1; nothing was changed")
                   .arg(distanceText(distance)));
    // The distance counts even when the handler name is refused below.
    ProjectSettings::getInstance()->setValue(DistanceKey, distance);
    // Index 1 is the distance. It is refreshed before the name is checked, so the panel agrees
    // with the stored distance even when the line then fails.
    setPanelDefault(*this, 1, distanceText(distance));
    // The comparison is case-sensitive: a name in other capitals is refused.
    if (!m_Handlers.contains(name))
        refuse(QStringLiteral("The supplied parameter is not supported. Please use help to see all available handlers."));
    // The handler is chosen before its name is stored, so a failed choice leaves the previous name
    // in the project.
    if (!qel::collision::CollisionTypes::getInstance()->chooseHandler(name))
        refuse(QStringLiteral("The collision handler '%1' could not be chosen").arg(name));
    ProjectSettings::getInstance()->setValue(HandlerKey, name);
    setPanelDefault(*this, 0, name);
    announceChange();
}

// "setcollisiongroupsettings" -------------------------------------------------------------------

SetCalculatePredecessor::SetCalculatePredecessor()
    : SettingsCommand(new CommandDescriptor(QStringLiteral("Set collisiongroup settings"),
                                            QStringLiteral("setcollisiongroupsettings")),
                      new CommandGUIDescriptor(CommandGUIDescriptor::SettingsMenu, menu(), 80,
                                               QStringLiteral("setcollisiongroupsettings"),
                                               QStringLiteral("Collision groups settings")))
{
    m_CommandExecution = InApplicationThread;
    auto *predecessor = new Parameter<bool>(QStringLiteral("Calculate predecessor"), QStringLiteral("0=false, 1=true"));
    // With nothing stored yet, predecessors are on and the face adjacency below is off.
    predecessor->setDefaultParameterForDefaultGUI(boolText(readSetting(PredecessorKey, QStringLiteral("1"))));
    auto *adjacency = new Parameter<bool>(QStringLiteral("Use face adjacency"), QStringLiteral("0=false, 1=true"));
    adjacency->setDefaultParameterForDefaultGUI(boolText(readSetting(AdjacencyKey, QStringLiteral("0"))));
    ParameterSet set(0, QCoreApplication::translate("kestovar", "Collision groups"));
    set.addParameter(predecessor);
    set.addParameter(adjacency);
    addParameterSet(set);
}

SetCalculatePredecessor::~SetCalculatePredecessor() = default;

void SetCalculatePredecessor::execute()
{
    qel::collision::Handler::awaitRequestedPasses();
    bool predecessor = true;
    bool adjacency = false;
    readTwo(*this, QStringLiteral("Calculate predecessor"), predecessor, QStringLiteral("Use face adjacency"), adjacency);
    // Both values are stored as "1" or "0", the form that readSetting turns back into a bool.
    if (QSettings *store = settings()) {
        store->setValue(PredecessorKey, boolText(predecessor));
        store->setValue(AdjacencyKey, boolText(adjacency));
    }
    setPanelDefault(*this, 0, boolText(predecessor));
    setPanelDefault(*this, 1, boolText(adjacency));
    announceChange();
}

// "setrealtimecollision" ----------------------------------------------------------------------------

SetRealTimeCollision::SetRealTimeCollision()
    : SettingsCommand(new CommandDescriptor(QStringLiteral("Sets the realtime collision"),
                                            QStringLiteral("setrealtimecollision")),
                      new CommandGUIDescriptor(CommandGUIDescriptor::SettingsMenu, menu(), 90,
                                               QStringLiteral("setrealtimecollision"),
                                               QStringLiteral("Realtime collision settings")))
{
    m_CommandExecution = InApplicationThread;
    // The lambda asks for the store each time it runs, so a new slider starts from the percentage
    // stored at that time, not from the one at construction.
    mp_Slider.reset(new qel::main::SliderParameterPanelFactory([]() {
        auto *slider = new QSlider(Qt::Horizontal);
        // The range has to come before the value: a new QSlider ends at 99, so a stored 100 would
        // otherwise be cut to 99.
        slider->setMinimum(1);
        slider->setMaximum(100);
        QSettings *store = settings();
        slider->setValue(store ? store->value(PointsKey, QStringLiteral("50")).toInt() : 50);
        return slider;
    }));
    auto *on = new Parameter<bool>(QStringLiteral("Activate realtime collision"), QStringLiteral("0=false, 1=true"));
    on->setDefaultParameterForDefaultGUI(boolText(readSetting(RealTimeKey, QStringLiteral("1"))));
    auto *points = new Parameter<int>(QStringLiteral("% of Points to use"), QStringLiteral("x = 1-100"), QString(), true,
                                      mp_Slider.get());
    QSettings *store = settings();
    // This text is not limited to the slider's range: after a script stored 150 it reads "150",
    // while the slider stops at 100.
    points->setDefaultParameterForDefaultGUI(
        QString::number(store ? store->value(PointsKey, QStringLiteral("50")).toInt() : 50));
    ParameterSet set(0, QCoreApplication::translate("kestovar", "Realtime collison test"));
    set.addParameter(on);
    set.addParameter(points);
    addParameterSet(set);
}

// Needs the complete slider factory type, which the header only forward-declares.
SetRealTimeCollision::~SetRealTimeCollision() = default;

void SetRealTimeCollision::execute()
{
    qel::collision::Handler::awaitRequestedPasses();
    bool on = true;
    int points = 50;
    readTwo(*this, QStringLiteral("Activate realtime collision"), on, QStringLiteral("% of Points to use"), points);
    if (QSettings *store = settings()) {
        store->setValue(RealTimeKey, boolText(on));
        store->setValue(PointsKey, points);
    }
    setPanelDefault(*this, 0, boolText(on));
    setPanelDefault(*this, 1, QString::number(points));
    announceChange();
}

} // namespace collision
} // namespace commands
} // namespace qel
