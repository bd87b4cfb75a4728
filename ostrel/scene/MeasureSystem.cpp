/*
 * Caches the metric setting in one process-wide object, read at construction and again on each
 * SETTINGS_CHANGED event, so conversions need no settings lookup.
 */
#include "ostrel/scene/MeasureSystem.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/app/Overseer.h"

#include <QSettings>

namespace qel {
namespace util {

namespace {

// The one place the measuring system reads the application settings.
bool readMetricSetting()
{
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    // Metric is the default, both without a settings object and without a stored value.
    return settings ? settings->value(QStringLiteral("settings/metricsystem"), true).toBool() : true;
}

} // namespace

MeasureSystem *MeasureSystem::getInstance()
{
    // Made on first use and not deleted, so the pointer stays valid until the process ends.
    static MeasureSystem *instance = new MeasureSystem();
    return instance;
}

MeasureSystem::MeasureSystem() : m_Metric(readMetricSetting())
{
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::global::SETTINGS_CHANGED, this,
                                                                  &MeasureSystem::settingsUpdate);
}

MeasureSystem::~MeasureSystem()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void MeasureSystem::settingsUpdate(qel::main::Event *)
{
    // Overwrites what setMetric chose: that choice lasts only until the next event.
    m_Metric = readMetricSetting();
}

QString MeasureSystem::getMeasureExtension() const
{
    return m_Metric ? QStringLiteral("mm") : QStringLiteral("inch");
}

QString MeasureSystem::getMeasureQuadricExtension() const
{
    return m_Metric ? QStringLiteral("qmm") : QStringLiteral("sq in");
}

} // namespace util
} // namespace qel
