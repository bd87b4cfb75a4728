#pragma once

#include "kernel/main/commands/SettingsCommand.h"
#include "menrith/MenrithExport.h"

#include <QString>

#include <limits>
#include <memory>
#include <vector>

namespace qel {
namespace main {
class SliderParameterPanelFactory;
}
namespace commands {
namespace trajectory {

/// One value a trajectory settings command stores: its key, type, default and range.
struct MENRITH_EXPORT TrajectorySetting
{
    QString key;
    bool isBool = true;
    int defaultValue = 0;    ///< 0/1 for a truth value
    int minimum = 0;         ///< whole numbers only
    int maximum = 0;
    QString name;
    QString help;
    QString rangeMessage;    ///< why a value outside the range is refused (empty: "Parameter failure")
    bool slider = true;      ///< whole numbers: edited with a slider over the range
};

/// The engine's settings commands: one parameter set, one parameter per key; stored values
/// become the panel defaults; a value that cannot be read or a whole number outside its
/// range fails the run with its message (qel::Exception) and nothing of the line is stored;
/// "SETTINGS_CHANGED" follows every successful run. Project-scoped
/// values live in the project settings (saved with the project), the others in the
/// application settings. Runs in any command thread.
class MENRITH_EXPORT TrajectorySettingsCommand : public qel::main::SettingsCommand
{
public:
    ~TrajectorySettingsCommand() override;
    void execute() override;

    /// The value stored under the setting's key (its default when there is none).
    int storedValue(const TrajectorySetting &setting) const;

protected:
    TrajectorySettingsCommand(const QString &scriptName, const QString &description, const QString &setName,
                              const QString &guiText, int order, std::vector<TrajectorySetting> settings,
                              bool projectScoped);
    /// Values in the order of the set, changed before they are stored (default: none).
    virtual void adjust(std::vector<int> &values);
    void store(const TrajectorySetting &setting, const QVariant &value);

    std::vector<TrajectorySetting> m_Settings;
    bool m_ProjectScoped;
    std::vector<std::unique_ptr<qel::main::SliderParameterPanelFactory>> m_Sliders;
};

/// "settrajectorysettings": approximation on/off and its finest step 10^-x.
class MENRITH_EXPORT SetTrajectorySettings : public TrajectorySettingsCommand
{
public:
    SetTrajectorySettings();
};

/// "setdeflectionsettings": the deflection's angle limit.
class MENRITH_EXPORT SetDeflectionSettings : public TrajectorySettingsCommand
{
public:
    SetDeflectionSettings();
};

/// "setbreakfreesettings": turning a stuck step free in degree steps up to a maximum.
class MENRITH_EXPORT SetBreakFreeSettings : public TrajectorySettingsCommand
{
public:
    SetBreakFreeSettings();
};

/// "setskippingsettings": skipping a path point the model is stuck at.
class MENRITH_EXPORT SetSkippingSettings : public TrajectorySettingsCommand
{
public:
    SetSkippingSettings();
};

/// "setpropermotionsettings": proper motion of group members; stacking and move back
/// exclude each other (with both on, stacking is stored off).
class MENRITH_EXPORT SetProperMotionSettings : public TrajectorySettingsCommand
{
public:
    SetProperMotionSettings();

protected:
    void adjust(std::vector<int> &values) override;
};

/// "settriangletrajectoryresults": every x-th result triangle is drawn (0: none); a negative
/// count is a parameter failure.
class MENRITH_EXPORT SetTriangleTrajectoryResults : public TrajectorySettingsCommand
{
public:
    SetTriangleTrajectoryResults();
};

/// "setsystembeepontrajectoryfinish": the end-of-run signal (application settings).
class MENRITH_EXPORT SetSystemBeepOnFinish : public TrajectorySettingsCommand
{
public:
    SetSystemBeepOnFinish();
};

} // namespace trajectory
} // namespace commands
} // namespace qel
