#include "quarrow/commands/AutomatedReports.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/RunFollowUps.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kernel/util/Logger.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/events/NewPathEvent.h"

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
        events->unregisterAllEventFunctionsOf(static_cast<const void *>(this), qel::main::EventManager::CallsElsewhere::Leave);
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

// The report covers whatever results exist when "createreport" runs, so the event's data
// is not read. The report joins the firing trajectory's run: that run ends (and a script's
// next line starts) once the report is built, so no later line clears or changes the scene
// and the collision steps while the report reads them. The firing thread does not wait
// here: it still holds the collision tools, and the report is waited for once the run has
// released everything.
void AutomatedReports::newTrajectoryPath(qel::main::Event *event)
{
    // A run that accepted no step has nothing to report. The stepping commands fire both
    // events as these classes only.
    using namespace qel::events::trajectory;
    bool noStep = false;
    if (event && event->getId() == PATH_AVAILABLE) {
        const auto *path = static_cast<const NewPathEvent *>(event);
        noStep = !path->mp_Points || path->mp_Points->empty();
    } else if (event && event->getId() == ADVANCEDPATH_AVAILABLE) {
        const auto *advanced = static_cast<const NewAdvancedPathEvent *>(event);
        noStep = !advanced->mp_Triangles || advanced->mp_Triangles->empty();
    }
    if (noStep) {
        QEL_LOG(qel::log::Notice, "Diagram", "No automated report: the trajectory accepted no step");
        return;
    }
    QEL_LOG(qel::log::Notice, "Diagram", "Starting automated report generation");
    QString reason;
    qel::main::Command *report = qel::main::SimpleCommandInterpreter::interpret(QStringLiteral("createreport"), &reason);
    if (!report) {
        QEL_LOG(qel::log::Error, "Diagram", "The automated report could not be started: %s", qPrintable(reason));
        return;
    }
    const qel::util::VyrPointer<qel::main::Future> future = report->getFuture();
    // Recorded as a user action, as a report asked for from the menu.
    if (qel::main::CommandProcessor::getInstance()->processCommand(report, report->getExecutionMode(), true))
        qel::main::RunFollowUps::join(future);
}

} // namespace diagram
} // namespace commands
} // namespace qel
