/*
 * Checks the conversion between millimetres and inches and how the measuring unit follows the
 * stored settings. The measure system and the settings are process-wide objects, so the cases
 * share state and depend on their order: QtTest runs the slots as declared, with initTestCase()
 * first. That one points the settings at a file in a temporary directory, the next case needs the
 * key still unwritten, and store() writes it from then on.
 */
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/app/Overseer.h"
#include "ostrel/scene/MeasureSystem.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using qel::util::MeasureSystem;

class TstMeasureSystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void metricWithoutStoredSetting();
    void followsSettingsChanges();
    void conversions_data();
    void conversions();
    void fixedConversions();

private:
    void store(bool metric);
    QTemporaryDir m_Dir;
};

void TstMeasureSystem::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
}

// The value is written before the event is fired, so that whoever reads the setting on
// SETTINGS_CHANGED finds the new one.
void TstMeasureSystem::store(bool metric)
{
    qel::main::Overseer::getInstance()->getQSettings()->setValue("settings/metricsystem", metric);
    qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED, nullptr, nullptr);
}

void TstMeasureSystem::metricWithoutStoredSetting()
{
    QVERIFY(!qel::main::Overseer::getInstance()->getQSettings()->contains("settings/metricsystem"));
    MeasureSystem *m = MeasureSystem::getInstance();
    QVERIFY(m->isMetric());
    QCOMPARE(m->measure(12.5), 12.5);
    QCOMPARE(m->getMeasureExtension(), QString("mm"));
    QCOMPARE(m->getMeasureQuadricExtension(), QString("qmm"));
}

void TstMeasureSystem::followsSettingsChanges()
{
    MeasureSystem *m = MeasureSystem::getInstance();
    store(false);
    QVERIFY(!m->isMetric());
    QCOMPARE(m->measure(25.4), 1.0);
    QCOMPARE(m->getMeasureExtension(), QString("inch"));
    QCOMPARE(m->getMeasureQuadricExtension(), QString("sq in"));
    store(true);
    QVERIFY(m->isMetric());
    m->setMetric(false);
    QVERIFY(!m->isMetric());
    m->setMetric(true);
}

void TstMeasureSystem::conversions_data()
{
    QTest::addColumn<bool>("metric");
    QTest::addColumn<double>("value");
    for (bool metric : {true, false})
        for (double value : {0.0, 1.0, 25.4, -3.75, 1e6})
            QTest::newRow(qPrintable(QString("%1 %2").arg(metric ? "metric" : "imperial").arg(value))) << metric << value;
}

void TstMeasureSystem::conversions()
{
    QFETCH(bool, metric);
    QFETCH(double, value);
    MeasureSystem *m = MeasureSystem::getInstance();
    m->setMetric(metric);
    // Adding 1.0 to both sides is for the 0.0 rows: qFuzzyCompare scales its tolerance by the
    // smaller operand, so next to zero it would accept no rounding error.
    QVERIFY(qFuzzyCompare(1.0 + m->unmeasure(m->measure(value)), 1.0 + value));
    QCOMPARE(m->measure(value), metric ? value : value / 25.4);
    // Puts the shared instance back to metric for whatever runs next.
    m->setMetric(true);
}

void TstMeasureSystem::fixedConversions()
{
    QCOMPARE(MeasureSystem::toImperial(50.8), 2.0);
    QCOMPARE(MeasureSystem::toMetric(2.0), 50.8);
    QCOMPARE(MeasureSystem::INCH_MILIMETER, 25.4);
}

QTEST_GUILESS_MAIN(TstMeasureSystem)
#include "tst_measuresystem.moc"
