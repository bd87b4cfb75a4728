/*
 * Implements the commands that store the trajectory settings, and registers each command type with
 * the module factory during static initialisation. A command's constructor passes a table of
 * settings to the shared base, which builds one parameter set from it with the stored values as
 * panel defaults. A run goes through execute(): read every value, check the ranges, let adjust()
 * settle combinations, then store the values, refresh the panel defaults and announce the change.
 * The base finds values, settings and parameters by the same index, so the order of the table
 * matters. The scope flag given to the base decides whether values go to the project settings or
 * to the application settings.
 */
#include "menrith/commands/settings/TrajectorySettingsCommands.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/SliderParameterPanelFactory.h"
#include "kernel/util/Logger.h"
#include "menrith/commands/Refusal.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSlider>

namespace qel {
namespace commands {
namespace trajectory {

using qel::main::CommandDescriptor;
using qel::main::CommandGUIDescriptor;
using qel::main::Parameter;
using qel::main::ParameterSet;

namespace {

// The factory receives a function rather than an object, so each call of it builds a new T whose
// constructor reads the settings stored at that moment.
template <class T>
bool registerCommand()
{
    return qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new T(); });
}

// The && chain registers from left to right and stops at the first call that returns false, so the
// commands after a failed one stay unregistered.
const bool s_Registered = registerCommand<SetTrajectorySettings>() && registerCommand<SetDeflectionSettings>()
                          && registerCommand<SetBreakFreeSettings>() && registerCommand<SetSkippingSettings>()
                          && registerCommand<SetProperMotionSettings>() && registerCommand<SetSystemBeepOnFinish>()
                          && registerCommand<SetTriangleTrajectoryResults>();

// A free function with the fixed context "menrith", so that the constructors can translate texts
// before their base object exists. Qt returns the text itself when there is no translation.
QString tr(const char *text)
{
    return QCoreApplication::translate("menrith", text);
}

const QString Switch = QStringLiteral("0=false, 1=true");

// Leaves minimum and maximum at 0, which has no effect because execute() skips the range check for
// truth values.
TrajectorySetting flag(const char *key, bool defaultValue, const char *name, const QString &help = Switch)
{
    TrajectorySetting s;
    s.key = QLatin1String(key);
    s.isBool = true;
    s.defaultValue = defaultValue ? 1 : 0;
    s.name = QLatin1String(name);
    s.help = help;
    return s;
}

// Both limits are inclusive: with 1 and 10, the values 1 and 10 pass while 0 and 11 are refused
// with rangeMessage.
TrajectorySetting whole(const char *key, int defaultValue, int minimum, int maximum, const char *name,
                        const QString &help, const QString &rangeMessage)
{
    TrajectorySetting s;
    s.key = QLatin1String(key);
    s.isBool = false;
    s.defaultValue = defaultValue;
    s.minimum = minimum;
    s.maximum = maximum;
    s.name = QLatin1String(name);
    s.help = help;
    s.rangeMessage = rangeMessage;
    return s;
}

// Gives the constructor and execute() the same text form for panel defaults. Any non-zero truth
// value becomes "1", while a whole number such as 72 becomes "72".
QString text(const TrajectorySetting &setting, int value)
{
    return setting.isBool ? (value ? QStringLiteral("1") : QStringLiteral("0")) : QString::number(value);
}

// May be null; storedValue() then falls back to the default and store() writes nothing.
QSettings *applicationSettings()
{
    return qel::main::Overseer::getInstance()->getQSettings();
}

} // namespace

// The base ------------------------------------------------------------------------------------

TrajectorySettingsCommand::TrajectorySettingsCommand(const QString &scriptName, const QString &description,
                                                     const QString &setName, const QString &guiText, int order,
                                                     std::vector<TrajectorySetting> settings, bool projectScoped)
    : SettingsCommand(new CommandDescriptor(description, scriptName),
                      new CommandGUIDescriptor(CommandGUIDescriptor::SettingsMenu, tr("Trajectory"), order, scriptName,
                                               guiText)),
      m_Settings(std::move(settings)), m_ProjectScoped(projectScoped)
{
    Q_UNUSED(s_Registered);
    ParameterSet set(0, setName);
    for (const TrajectorySetting &setting : m_Settings) {
        // From here on m_Settings has to be used, because the constructor argument was moved into
        // it.
        const int stored = storedValue(setting);
        qel::main::AbstractParameter *parameter = nullptr;
        if (setting.isBool) {
            parameter = new Parameter<bool>(setting.name, setting.help, QString(), true);
        } else if (!setting.slider) {
            parameter = new Parameter<int>(setting.name, setting.help, QString(), true);
        } else {
            // The lambda runs after this loop has ended, so it holds its own copy of the setting.
            // It also captures this, so the factory may be used only while the command exists.
            const TrajectorySetting copy = setting;
            // The slider stands at the value stored when the panel is made.
            m_Sliders.emplace_back(new qel::main::SliderParameterPanelFactory([copy, this]() {
                auto *slider = new QSlider(Qt::Horizontal);
                slider->setMinimum(copy.minimum);
                slider->setMaximum(copy.maximum);
                slider->setValue(storedValue(copy));
                return slider;
            }));
            // The parameter gets a plain pointer while m_Sliders owns the factory. Holding it
            // through unique_ptr keeps its address stable when the vector grows for a further
            // slider.
            parameter = new Parameter<int>(setting.name, setting.help, QString(), true, m_Sliders.back().get());
        }
        parameter->setDefaultParameterForDefaultGUI(text(setting, stored));
        set.addParameter(parameter);
    }
    // execute() reaches this set again as getParameterSets().front() and relies on its parameters
    // having the order of m_Settings.
    addParameterSet(set);
}

// Defined here, where SliderParameterPanelFactory is a complete type. The header only declares it,
// and the unique_ptr members could not be destroyed there.
TrajectorySettingsCommand::~TrajectorySettingsCommand() = default;

// Truth values come back as exactly 0 or 1, whatever form the store holds them in. For whole
// numbers toInt() gives 0 when the stored value cannot be converted.
int TrajectorySettingsCommand::storedValue(const TrajectorySetting &setting) const
{
    QVariant value;
    if (m_ProjectScoped) {
        value = qel::project::ProjectSettings::getInstance()->getValue(setting.key, setting.defaultValue);
    } else {
        QSettings *store = applicationSettings();
        value = store ? store->value(setting.key, setting.defaultValue) : QVariant(setting.defaultValue);
    }
    return setting.isBool ? (value.toBool() ? 1 : 0) : value.toInt();
}

// Runs after the range check and before the first store() call. Its result is not checked again,
// so an override must keep the number of values, their order and their ranges.
void TrajectorySettingsCommand::adjust(std::vector<int> &)
{
}

void TrajectorySettingsCommand::store(const TrajectorySetting &setting, const QVariant &value)
{
    if (m_ProjectScoped) {
        qel::project::ProjectSettings::getInstance()->setValue(setting.key, value);
    } else if (QSettings *store = applicationSettings()) {
        store->setValue(setting.key, value);
    }
}

void TrajectorySettingsCommand::execute()
{
    // All values are read and checked before the first one is stored, so a line with one bad value
    // leaves the earlier settings as they were.
    const qel::main::CommandParameters parameters(*this);
    const ParameterSet *set = parameters.parameterSet();
    std::vector<int> values;
    // A set of another size counts as a failure before anything is read. The loop also stops at
    // the first value that cannot be read, leaving values shorter than m_Settings.
    bool ok = set && set->size() == m_Settings.size();
    for (size_t i = 0; ok && i < m_Settings.size(); ++i) {
        if (m_Settings[i].isBool) {
            bool value = false;
            ok = parameters.read(m_Settings[i].name, value);
            values.push_back(value ? 1 : 0);
        } else {
            int value = 0;
            ok = parameters.read(m_Settings[i].name, value);
            values.push_back(value);
        }
    }
    // Has to leave the run by exception, because the loops below index values once for each
    // setting.
    if (!ok)
        parameterFailure();
    // A value outside its range is refused and nothing of the line is stored: the engine
    // cannot work with it (an approximation of 10^-50 is a step of 0, a break-free step of 0
    // never turns the model).
    for (size_t i = 0; i < m_Settings.size(); ++i) {
        const TrajectorySetting &setting = m_Settings[i];
        // For the approximation value with its range 1 to 10, 5 continues here, while 11 reaches
        // refuse() and ends the run with the setting's own message.
        if (setting.isBool || (values[i] >= setting.minimum && values[i] <= setting.maximum))
            continue;
        refuse((setting.rangeMessage.isEmpty() ? QStringLiteral("Parameter failure") : setting.rangeMessage) +
               QStringLiteral(" - nothing was stored"));
    }
    adjust(values);
    for (size_t i = 0; i < m_Settings.size(); ++i) {
        // Truth values are stored as a real bool and not as 0 or 1, which keeps their type in the
        // store.
        store(m_Settings[i], m_Settings[i].isBool ? QVariant(values[i] != 0) : QVariant(values[i]));
        // Without this the panel would go on offering the value read when the command was
        // constructed.
        if (qel::main::AbstractParameter *parameter = getParameterSets().front().getParameter(i))
            parameter->setDefaultParameterForDefaultGUI(text(m_Settings[i], values[i]));
    }
    // Announced once after the whole loop, so a listener that reads the settings back finds the
    // complete new set and not a mixture.
    announceChange();
}

// The commands --------------------------------------------------------------------------------

SetTrajectorySettings::SetTrajectorySettings()
    : TrajectorySettingsCommand(
          QStringLiteral("settrajectorysettings"), QStringLiteral("Sets the trajectory settings"), tr("Approximation"),
          tr("Trajectory settings"), 100,
          {flag("settings/trajectoryapproximation", true, "Activate approximation"),
           whole("settings/trajectoryapproxvalue", 5, 1, 10, "e^-x", QStringLiteral("x = 1-10"),
                 QStringLiteral("The value for approximation is between 1 and10"))},
          true)
{
}

// The limit and the two switches are independent: the angle is checked against 45 to 90 even when
// the limitation is switched off in the same line.
SetDeflectionSettings::SetDeflectionSettings()
    : TrajectorySettingsCommand(
          QStringLiteral("setdeflectionsettings"), QStringLiteral("Sets the deflection settings"), tr("Deflection"),
          tr("Deflection settings"), 120,
          {flag("settings/deflectanglelimitation", true, "Activate angle limitation"),
           whole("settings/deflectangleallowed", 72, 45, 90, "Angle allowed smaller then", QStringLiteral("x = 45-90"),
                 QStringLiteral("The smallest angle alllowed is between 45 and 90")),
           flag("settings/smallestpossible", true, "Use smallest angle if above defined angle")},
          true)
{
}

// The step and the maximum are checked separately, not against each other. The ranges still fit
// together: the smallest maximum, 20, is twice the largest step, 10.
SetBreakFreeSettings::SetBreakFreeSettings()
    : TrajectorySettingsCommand(
          QStringLiteral("setbreakfreesettings"), QStringLiteral("Configures settings to break free if deflection is stuck"),
          tr("Break free"), tr("Break free settings"), 140,
          {flag("settings/breakfree", true, "Activate break free"),
           whole("settings/degreesteps", 5, 1, 10, "Use given degree steps for break free", QStringLiteral("1-10"),
                 QStringLiteral("the steps for break free has to bee between 1 and 10")),
           whole("settings/degreemax", 350, 20, 350, "The maximum degree for break free", QStringLiteral("x = 20-350"),
                 QStringLiteral("the max value for break free has to bee between 20 and 350"))},
          true)
{
}

SetSkippingSettings::SetSkippingSettings()
    : TrajectorySettingsCommand(QStringLiteral("setskippingsettings"),
                                QStringLiteral("Allows to skip a defined collision path vertex if the model is stuck"),
                                tr("Skip collision path points"), tr("Skipping settings"), 140,
                                {flag("settings/allowskipping", true, "Activate skipping of path points")}, true)
{
}

// adjust() picks its values by their position in this list, with stacking at index 2 and move back
// at index 3. Inserting or moving an entry before them means changing those indices too.
SetProperMotionSettings::SetProperMotionSettings()
    : TrajectorySettingsCommand(
          QStringLiteral("setpropermotionsettings"),
          QStringLiteral("Sets how the models of a trajectory group give way on their own"), tr("Proper motion"),
          tr("Proper motion settings"), 230,
          {flag("settings/allowpropermotion", false, "Activate proper motion per model"),
           flag("settings/checkonlyagainstowngroup", true, "Check only against own group",
                QStringLiteral("0=false, 1=true: if true will increase performance, but might get unchecked collisions")),
           flag("settings/usestackingforpropermotion", false, "Use stacking",
                QStringLiteral("0=false, 1=true: will stack steppings instead of radius distance calculation, if true it "
                               "will slightly reduce calculation time for proper motion")),
           flag("settings/allowmoveback", true, "Allow move back",
                QStringLiteral("0=false, 1=true: will try to move each model back into its orignal position based on "
                               "the group position"))},
          true)
{
}

// Move back wins over stacking: the values 1, 1, 1, 1 become 1, 1, 0, 1. Since this happens before
// storing, the settings and the panel default both show stacking as off, and the run still
// succeeds.
void SetProperMotionSettings::adjust(std::vector<int> &values)
{
    if (values[2] && values[3]) {
        QEL_LOG(log::Warning, "Trajectory", "Stacking and move back can not be combined - setting stacking to false");
        values[2] = 0;
    }
}

// The upper limit is the largest int, so the range check can refuse only negative numbers; 0 is
// accepted.
SetTriangleTrajectoryResults::SetTriangleTrajectoryResults()
    : TrajectorySettingsCommand(QStringLiteral("settriangletrajectoryresults"),
                                QStringLiteral("Sets the triangle trajectory result settings"), tr("Show result triangles"),
                                tr("Triangle trajectory settings"), 220,
                                {whole("settings/resulttriangles", 2, 0, std::numeric_limits<int>::max(),
                                       "Show every x result triangles", QStringLiteral("e.g x = 2 = 50%"),
                                       QStringLiteral("Parameter failure"))},
                                true)
{
    m_Settings[0].slider = false;
}

// The false at the end sends this switch to the application settings, so it holds across projects
// and is not saved with one.
SetSystemBeepOnFinish::SetSystemBeepOnFinish()
    : TrajectorySettingsCommand(
          QStringLiteral("setsystembeepontrajectoryfinish"),
          QStringLiteral("Emits a system beeb after the calculation of a trajectroy algorithm"),
          tr("System Beep on trajectory finish"), tr("System Beep"), 240,
          {flag("settings/setsystembeepontrajectoryfinish", true,
                "Enable a system beep after the calculation of a trajectroy path")},
          false)
{
}

} // namespace trajectory
} // namespace commands
} // namespace qel
