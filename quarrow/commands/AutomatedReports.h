#pragma once

#include "quarrow/QuarrowExport.h"

#include <QString>

#include <mutex>

namespace qel {
namespace main {
class Event;
}
namespace commands {
namespace diagram {

/// The listener that runs "createreport" after every finished trajectory computation
/// ("PATH_AVAILABLE", "ADVANCEDPATH_AVAILABLE") while "settings/automatedcollisionreports"
/// is on (absent means on). One object for the whole library, so that no command object the
/// framework creates or destroys carries the registration; it is registered at most once.
class QUARROW_EXPORT AutomatedReports
{
public:
    static const QString SettingsKey; ///< "settings/automatedcollisionreports"

    static AutomatedReports &instance();

    /// Registers for both events once per process, when the stored setting is on.
    void start();
    /// Registers (on) or unregisters (off) for both events; calling it twice with the same
    /// value changes nothing. Any thread.
    void setActive(bool active);
    bool isActive() const;
    /// Unregisters and forgets the start (the module unloads); the next start reads the
    /// setting again.
    void stop();

    /// The stored setting (absent reads as true).
    static bool isSwitchedOn();

private:
    AutomatedReports() = default;
    void newTrajectoryPath(qel::main::Event *event);

    mutable std::mutex m_Mutex;
    bool m_Active = false;
    bool m_Started = false;
};

} // namespace diagram
} // namespace commands
} // namespace qel
