#pragma once

#include "ostrel/OstrelExport.h"

#include <QString>

namespace qel {
namespace main {
class Event;
}
namespace util {

/// Process-wide choice between metric and imperial display of lengths and areas. Model
/// data stay in millimetres; panels and exports convert for display with measure and read
/// input back with unmeasure. The choice follows the setting "settings/metricsystem".
class OSTREL_EXPORT MeasureSystem
{
public:
    static constexpr double INCH_MILIMETER = 25.4;

    static MeasureSystem *getInstance();

    void setMetric(bool metric) { m_Metric = metric; }
    bool isMetric() const { return m_Metric; }
    /// Reads the setting again (handler of "SETTINGS_CHANGED").
    void settingsUpdate(qel::main::Event *event = nullptr);

    double measure(double millimetres) const { return m_Metric ? millimetres : millimetres / INCH_MILIMETER; }
    double unmeasure(double displayed) const { return m_Metric ? displayed : displayed * INCH_MILIMETER; }
    static double toImperial(double value) { return value / INCH_MILIMETER; }
    static double toMetric(double value) { return value * INCH_MILIMETER; }
    QString getMeasureExtension() const;
    QString getMeasureQuadricExtension() const;

    MeasureSystem &operator=(const MeasureSystem &other)
    {
        m_Metric = other.m_Metric;
        return *this;
    }

protected:
    MeasureSystem();
    ~MeasureSystem();

private:
    bool m_Metric = true;
};

} // namespace util
} // namespace qel
