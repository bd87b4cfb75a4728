// "setautomatedreports" and "setdipdirectionstyle": stored values, GUI defaults, refusals;
// the automated-report listener answers both trajectory events from any thread exactly
// once per event, also after switching off and on and after its first command object died.
#include "RunScriptLine.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/events/NewPathEvent.h"
#include "quarrow/commands/AutomatedReports.h"
#include "quarrow/commands/SettingsCommands.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

using qel::commands::diagram::AutomatedReports;
using qel::commands::diagram::SetAutomatedReport;
using qel::commands::diagram::SetDipDirectionStyle;

namespace {
// StartCounter compares whole messages with this text, so it must match the listener's notice
// exactly. A reworded notice would make every count 0.
const QString Started = QStringLiteral("Starting automated report generation");

// Counts the listener's notices while it exists.
class StartCounter
{
public:
    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards. From
    // then on the logger holds the sink, and mp_Sink may be used only until the destructor removes
    // it by its id.
    StartCounter()
    {
        auto sink = std::make_unique<qel::log::CapturingLogSink>();
        mp_Sink = sink.get();
        m_Id = qel::log::Logger::getInstance()->addSink(std::move(sink), qel::log::Notice);
    }
    ~StartCounter() { qel::log::Logger::getInstance()->removeSink(m_Id); }
    int count() const
    {
        // Other notices may reach the sink as well, so only records with exactly the expected text
        // are added up.
        int n = 0;
        for (const qel::log::LogRecord &record : mp_Sink->records())
            n += record.message == Started ? 1 : 0;
        return n;
    }

private:
    qel::log::CapturingLogSink *mp_Sink;
    int m_Id;
};

// Fires the event of a finished run of that many steps from a thread of its own, as a
// trajectory computation's command thread does: a simple run's for PATH_AVAILABLE, a
// triangle run's for ADVANCEDPATH_AVAILABLE.
void fireFromWorker(qel::events::EventId id, int steps = 1)
{
    // Only the lengths of these lists matter: their elements are default-constructed, and with 0
    // steps all but the delta map, which is empty in any case, go from filled to empty.
    const qel::trajectory::PointList points(static_cast<size_t>(steps));
    const qel::trajectory::TriangleList corners(static_cast<size_t>(steps));
    const qel::trajectory::DeltaMap deltas;
    const qel::trajectory::MatrixMapList matrices(static_cast<size_t>(steps));
    const qel::trajectory::ProperMotionFlags flags(static_cast<size_t>(steps), false);
    // Capturing by reference is sound only because the join below keeps this frame, and with it
    // the lists whose addresses the events carry, alive until the thread has ended.
    std::thread worker([&] {
        if (id == qel::events::trajectory::ADVANCEDPATH_AVAILABLE) {
            qel::events::trajectory::NewAdvancedPathEvent event(&corners, &deltas, &matrices, &flags);
            qel::main::EventManager::getInstance()->fireEvent(event);
        } else {
            qel::events::trajectory::NewPathEvent event(&points, &deltas, &matrices, nullptr, &flags);
            qel::main::EventManager::getInstance()->fireEvent(event);
        }
    });
    // Callers read their count right after this returns, so the listener has to log its notice
    // before fireEvent comes back in the worker.
    worker.join();
}
} // namespace

// The tests share one settings file and one process-wide listener. Qt Test runs the slots in the
// order of their declaration, and the first one needs a file without the key; the later ones set
// the value they start from themselves.
class TestDiagramSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    // Settings go to a temporary directory before any test runs, so the key is absent at first
    // whatever the user's own settings hold.
    void initTestCase() { qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini")); }

    void automatedReportsFollowTheSwitch()
    {
        // A fresh installation: the key is absent, reports are on.
        QVERIFY(!qelSettings()->contains(AutomatedReports::SettingsKey));
        // Held by pointer so that this object can be destroyed in the middle of the test while the
        // second one lives on.
        auto first = std::make_unique<SetAutomatedReport>();
        SetAutomatedReport second; // a later instance registers nothing more
        QCOMPARE(first->getParameterSets().front().getParameter(0)->getDefaultParameterForDefaultGUI(), QStringLiteral("1"));
        {
            StartCounter counter;
            fireFromWorker(qel::events::trajectory::PATH_AVAILABLE);
            fireFromWorker(qel::events::trajectory::ADVANCEDPATH_AVAILABLE);
            // One notice for each of the two events. If both command objects had registered a
            // listener, the count would be 4.
            QCOMPARE(counter.count(), 2);
        }
        QCOMPARE(testsupport::runScriptLine("setautomatedreports(0)"), QString());
        QCOMPARE(qelSettings()->value(AutomatedReports::SettingsKey).toBool(), false);
        {
            StartCounter counter;
            fireFromWorker(qel::events::trajectory::PATH_AVAILABLE);
            QCOMPARE(counter.count(), 0);
        }
        QCOMPARE(testsupport::runScriptLine("setautomatedreports(1)"), QString());
        // Switching on what is already on must not register again: a doubled registration would
        // give 2 instead of 1 in the count below.
        QCOMPARE(testsupport::runScriptLine("setautomatedreports(1)"), QString());
        // The first object goes; the listener does not go with it.
        first.reset();
        {
            StartCounter counter;
            fireFromWorker(qel::events::trajectory::PATH_AVAILABLE);
            QCOMPARE(counter.count(), 1);
        }
        // A new command object reads its GUI default from the stored value, which is 1 again after
        // the 0 in between.
        QCOMPARE(SetAutomatedReport().getParameterSets().front().getParameter(0)->getDefaultParameterForDefaultGUI(),
                 QStringLiteral("1"));
    }

    void noReportOfARunWithoutSteps_data()
    {
        QTest::addColumn<bool>("triangles");
        QTest::addColumn<int>("steps");
        QTest::newRow("simple run, no step") << false << 0;
        QTest::newRow("simple run, two steps") << false << 2;
        QTest::newRow("triangle run, no step") << true << 0;
        QTest::newRow("triangle run, one step") << true << 1;
    }

    void noReportOfARunWithoutSteps()
    {
        QFETCH(bool, triangles);
        QFETCH(int, steps);
        // The listener must be on, or the rows without steps would pass merely because nobody
        // listens.
        QCOMPARE(testsupport::runScriptLine("setautomatedreports(1)"), QString());
        StartCounter counter;
        fireFromWorker(triangles ? qel::events::trajectory::ADVANCEDPATH_AVAILABLE : qel::events::trajectory::PATH_AVAILABLE,
                       steps);
        // The count follows the run, not its length: two steps still give one notice, no step
        // gives none.
        QCOMPARE(counter.count(), steps > 0 ? 1 : 0);
    }

    void automatedReportsRefuseWhatIsNoBool()
    {
        // A known stored value of true lets the checks at the end show that neither refusal
        // changed it.
        QCOMPARE(testsupport::runScriptLine("setautomatedreports(1)"), QString());
        // The interpreter refuses a text that is no bool; a set without a value reaches the
        // command, which refuses it.
        QCOMPARE(testsupport::runScriptLine("setautomatedreports(maybe)"), QStringLiteral("refused"));
        // Selecting the set without giving its parameter a value passes by the interpreter and
        // tests the command's own check.
        SetAutomatedReport command;
        QVERIFY(command.selectParameterSet(0));
        QVERIFY_EXCEPTION_THROWN(command.execute(), qel::Exception);
        QCOMPARE(qelSettings()->value(AutomatedReports::SettingsKey).toBool(), true);
        QVERIFY(AutomatedReports::instance().isActive());
    }

    // An empty failure text means that the line succeeded. Refused rows expect 1, the value the
    // test stores before it runs the line.
    void dipDirectionStyle_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1") << "1" << QString() << 1 << QString::fromUtf8("0° - +360°");
        QTest::newRow("0") << "0" << QString() << 0 << QString::fromUtf8("-180° - +180°");
        QTest::newRow("2 refused") << "2" << "Parameter failure" << 1 << QString::fromUtf8("0° - +360°");
        QTest::newRow("-1 refused") << "-1" << "Parameter failure" << 1 << QString::fromUtf8("0° - +360°");
        QTest::newRow("text refused by the interpreter") << "x" << "refused" << 1 << QString::fromUtf8("0° - +360°");
    }

    void dipDirectionStyle()
    {
        QFETCH(QString, value);
        QFETCH(QString, failure);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        // Each row starts from 1, so the row for 0 shows a real change and the refused rows show
        // that the old value stays.
        qelSettings()->setValue(SetDipDirectionStyle::SettingsKey, 1);
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("setdipdirectionstyle(%1)").arg(value)), failure);
        QCOMPARE(qelSettings()->value(SetDipDirectionStyle::SettingsKey).toInt(), stored);
        // The stored number comes back as the text of the choice, for example 0 as the range from
        // -180° to +180°.
        QCOMPARE(SetDipDirectionStyle().getParameterSets().front().getParameter(0)->getDefaultParameterForDefaultGUI(), shown);
    }
};

QTEST_MAIN(TestDiagramSettings)
#include "tst_diagramsettings.moc"
