#include "quarrow/commands/AutomatedReports.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "menrith/TrajectoryEvents.h"

#include <QSettings>

namespace qel {
namespace commands {
namespace diagram {

const QString AutomatedReports::SettingsKey = QStringLiteral("settings/automatedcollisionreports");

AutomatedReports &AutomatedReports::instance()
{
    static AutomatedReports listener;
    return listener;
}

bool AutomatedReports::isSwitchedOn()
{
    return qelSettings()->value(SettingsKey, true).toBool();
}

void AutomatedReports::start()
{
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (m_Started)
            return;
        m_Started = true;
    }
    setActive(isSwitchedOn());
}

void AutomatedReports::setActive(bool active)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Started = true;
    if (active == m_Active)
        return;
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    if (active) {
        events->registerEventFunction(qel::events::trajectory::PATH_AVAILABLE, this, &AutomatedReports::newTrajectoryPath);
        events->registerEventFunction(qel::events::trajectory::ADVANCEDPATH_AVAILABLE, this,
                                      &AutomatedReports::newTrajectoryPath);
    } else {
        events->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
    }
    m_Active = active;
}

void AutomatedReports::stop()
{
    setActive(false);
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Started = false;
}

bool AutomatedReports::isActive() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Active;
}

// The firing command thread only hands the line on; the report covers whatever results
// exist when "createreport" runs, so the event's data is not read.
void AutomatedReports::newTrajectoryPath(qel::main::Event *)
{
    QEL_LOG(qel::log::Notice, "Diagram", "Starting automated report generation");
    qel::main::Overseer::getInstance()->executeNativeCommand(QStringLiteral("createreport"));
}

} // namespace diagram
} // namespace commands
} // namespace qel
