/*
 * Checks the table of collision groups that the controller writes, by running export script lines
 * or calling exportTimesteps directly and reading the file back. One jaw scene is lowered three
 * times at the start, and the tests share its three steps; the expected rows are worked out from
 * the controller's live results, not from fixed numbers. Each test writes its own files into a
 * temporary directory, and cleanup() restores the number format after each. The order of the tests
 * matters: additionalColumns registers columns that are not taken off again, so the test that
 * compares the plain header has to run before it.
 */
#include "kestovar/controller/ControllerTestSupport.h"
#include "CapturedLog.h"

#include "kernel/main/app/Overseer.h"
#include "ostrel/scene/MeasureSystem.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

// "exportcollisiondata" and the controller's export: columns, rows per group and step,
// number formats (decimal delimiter, imperial areas), and the failures it reports.

using namespace controllertest;

namespace {

// Rows end with a carriage return and a line feed, so a lone line feed does not split a row here.
// The empty piece after the last row end is dropped. A file that cannot be opened gives an empty
// list, and rows.value(0) is then an empty string that fails the comparison instead of an access
// out of range.
QStringList lines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return out;
}

// Counts the groups of all models in the steps from "from" up to but not including "to"; a model
// with fewer steps adds what it has. With 0 and 3 that is the whole recording, with 2 and 3 the
// last step alone.
int groupsOf(Handler *controller, size_t from, size_t to)
{
    int n = 0;
    for (const auto &entry : *controller->getCollisionGroups())
        for (size_t t = from; t < to && t < entry.second->getCollisionTimes(); ++t)
            n += int(entry.second->getCollisionGroupTimeT(t)->size());
    return n;
}

} // namespace

class TestExportCollisionData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        startController();
        QVERIFY(m_Dir.isValid());
        m_Jaws.reset(new JawScene);
        // Each lowering records one step, so the results hold steps 0, 1 and 2 and the last is the
        // current one. The limits of 3 in the tests below depend on this count.
        for (int i = 0; i < 3; ++i)
            m_Jaws->lowerBy(0.14);
        // Without a single group the row checks would compare empty tables and pass without
        // testing anything.
        QVERIFY(groupsOf(Handler::getInstance(), 0, 3) > 0);
    }
    void cleanupTestCase()
    {
        // The reverse of the setup: the scene goes first, while the controller that recorded it
        // still exists.
        m_Jaws.reset();
        Handler::destroyInstance();
    }
    // Qt Test calls this after every test and after each data row, also when a check failed. A
    // comma delimiter or imperial units set by formats() thus never reach the next test.
    void cleanup()
    {
        qelSettings()->setValue(QStringLiteral("settings/setdecimaldelimiter"), QStringLiteral("."));
        qel::util::MeasureSystem::getInstance()->setMetric(true);
    }

    void everyStepEveryGroup()
    {
        const QString file = m_Dir.filePath(QStringLiteral("all.csv"));
        QVERIFY(run(QStringLiteral("exportcollisiondata(\"%1\",1)").arg(file)));
        const QStringList rows = lines(file);
        QCOMPARE(rows.value(0), QStringLiteral("Timestep,Model,Name,Triangles,Area,Comment"));
        Handler *controller = Handler::getInstance();
        // One row per group, and one more for the header, which is subtracted.
        QCOMPARE(rows.size() - 1, groupsOf(controller, 0, 3));
        // Rows by model (map order), then by step, then in list order.
        int row = 1;
        for (const auto &entry : *controller->getCollisionGroups())
            for (size_t t = 0; t < 3; ++t)
                for (CollisionGroup *group : *entry.second->getCollisionGroupTimeT(t)) {
                    const QStringList cells = rows.value(row++).split(QLatin1Char(','));
                    QCOMPARE(cells.value(0), QString::number(t));
                    QCOMPARE(cells.value(1), entry.first->getName());
                    QCOMPARE(cells.value(3), QString::number(group->getNumberOfFaces()));
                    // Six significant digits: an area of 12.3456789 is written as 12.3457. The
                    // expected text has to be built with the same format, or rounding alone would
                    // make the cells differ.
                    QCOMPARE(cells.value(4), QString::number(group->getArea(), 'g', 6));
                }
    }

    // A line break in a model's name cannot start a row of its own.
    void aLineBreakInANameStaysInItsRow()
    {
        const QString file = m_Dir.filePath(QStringLiteral("names.csv"));
        const qel::scene::SceneElement::Handle lower = m_Jaws->lower;
        const QString name = lower->getName();
        lower->setName(QStringLiteral("lower\n0,evil"));
        // The result is kept and the name restored before anything is checked, because a failing
        // QVERIFY leaves the function at once and the shared scene would keep the altered name.
        const bool ran = run(QStringLiteral("exportcollisiondata(\"%1\",1)").arg(file));
        lower->setName(name);
        QVERIFY(ran);
        const QStringList rows = lines(file);
        QCOMPARE(rows.size() - 1, groupsOf(Handler::getInstance(), 0, 3));
        // The literal stands for a backslash followed by the letter n: the line break is written
        // as two visible characters, so the name stays in one row and can still be read.
        QVERIFY(rows.filter(QStringLiteral("lower\\n0,evil")).size() > 0);
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY2(!rows[i].startsWith(QStringLiteral("0,evil")), qPrintable(rows[i]));
    }

    void currentStepOnly()
    {
        const QString file = m_Dir.filePath(QStringLiteral("current.csv"));
        QVERIFY(run(QStringLiteral("exportcollisiondata(\"%1\",0)").arg(file)));
        const QStringList rows = lines(file);
        // The current step is the last one recorded, index 2, so the range from 2 up to 3 gives
        // the number of rows to expect.
        QCOMPARE(rows.size() - 1, groupsOf(Handler::getInstance(), 2, 3));
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i].startsWith(QStringLiteral("2,")));
    }

    void formats_data()
    {
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<bool>("metric");
        QTest::addColumn<int>("mode");
        QTest::newRow("point, metric") << "." << true << 1;
        QTest::newRow("comma delimiter, Excel") << "," << true << 3;
        // Every setting other than a point is expected to give a decimal comma, so this row looks
        // for commas in its numbers although the setting is a semicolon.
        QTest::newRow("semicolon delimiter, imperial") << ";" << false << 3;
        QTest::newRow("point, imperial") << "." << false << 1;
    }
    void formats()
    {
        QFETCH(QString, delimiter);
        QFETCH(bool, metric);
        QFETCH(int, mode);
        qelSettings()->setValue(QStringLiteral("settings/setdecimaldelimiter"), delimiter);
        qel::util::MeasureSystem::getInstance()->setMetric(metric);
        const QString file = m_Dir.filePath(QStringLiteral("formats.csv"));
        QVERIFY(run(QStringLiteral("exportcollisiondata(\"%1\",%2)").arg(file).arg(mode)));
        const QStringList rows = lines(file);
        // Modes from 2 upwards separate the cells with semicolons, which leaves the comma free to
        // be the decimal sign.
        const QChar separator = mode >= 2 ? QLatin1Char(';') : QLatin1Char(',');
        const auto &first = *Handler::getInstance()->getCollisionGroups()->begin();
        CollisionGroup *group = nullptr;
        size_t t = 0;
        // Finds the first group of the first model. The increment still runs once after the group
        // is found, so t ends one past its step: a group in step 0 leaves t at 1, and the row is
        // looked up with t - 1.
        for (; t < 3 && !group; ++t)
            if (!first.second->getCollisionGroupTimeT(t)->empty())
                group = first.second->getCollisionGroupTimeT(t)->front();
        QVERIFY(group);
        // Squares of lengths: the inch factor counts twice.
        const double area = metric ? group->getArea() : group->getArea() / (25.4 * 25.4);
        QString expected = QString::number(area, 'g', 6);
        if (delimiter != QLatin1String("."))
            expected.replace(QLatin1Char('.'), QLatin1Char(','));
        // Without this flag the test would also pass when the group's row is missing, since the
        // comparison inside the loop would never run.
        bool seen = false;
        for (const QString &row : rows) {
            const QStringList cells = row.split(separator);
            // Name, model and step are compared together, as one name or model alone can occur in
            // several rows. value() returns an empty string for a row with too few cells, so such
            // a row is simply no match.
            if (cells.value(2) == group->getName() && cells.value(1) == first.first->getName() &&
                cells.value(0) == QString::number(t - 1)) {
                // A comma inside a comma-separated field comes quoted.
                const QString cell = separator == QLatin1Char(',') && expected.contains(QLatin1Char(','))
                                         ? QStringLiteral("\"") + expected + QStringLiteral("\"")
                                         : expected;
                QCOMPARE(cells.value(4), cell);
                seen = true;
            }
        }
        QVERIFY(seen);
    }

    void additionalColumns()
    {
        // Regression: a column registered without a function made the export throw.
        Handler *controller = Handler::getInstance();
        Handler::AdditionalTableColumn faces{QStringLiteral("Faces again"), {}};
        faces.function = [](const qel::scene::SceneElement *, CollisionGroups *, CollisionGroup *g) {
            return QString::number(g->getNumberOfFaces());
        };
        controller->registerAdditionalTableColumn(faces);
        // A column without a function keeps its place: its header is written and its cells stay
        // empty.
        controller->registerAdditionalTableColumn({QStringLiteral("Nothing"), {}});
        const QString file = m_Dir.filePath(QStringLiteral("columns.csv"));
        QVERIFY(controller->exportTimesteps(-1, true, file, QString()));
        const QStringList rows = lines(file);
        QCOMPARE(rows.value(0), QStringLiteral("Timestep,Model,Name,Triangles,Area,Comment,Faces again,Nothing"));
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList cells = rows[i].split(QLatin1Char(','));
            // Six fixed columns and the two registered ones. The last cell is empty, and split()
            // keeps empty parts by default, so it still counts towards the eight.
            QCOMPARE(cells.size(), 8);
            QCOMPARE(cells[6], cells[3]);
            QCOMPARE(cells[7], QString());
        }
    }

    void oneElementAndRefusals()
    {
        testsupport::CapturedLog log;
        const QString named = m_Dir.filePath(QStringLiteral("lower.csv"));
        // The form with an element puts its name first, then the file, then the mode. Both texts
        // go into one arg() call, which replaces them in a single pass, so a percent sign in the
        // name cannot be taken for the second placeholder.
        QVERIFY(run(QStringLiteral("exportcollisiondata(\"%1\",\"%2\",1)").arg(m_Jaws->lower->getName(), named)));
        for (const QString &row : lines(named).mid(1))
            QCOMPARE(row.split(QLatin1Char(',')).value(1), m_Jaws->lower->getName());
        // An unknown element: the line fails and nothing is written (the staged file is dropped).
        const QString unknown = m_Dir.filePath(QStringLiteral("unknown.csv"));
        // run() returns true although the export fails, so its result says nothing about success;
        // the log and the absent file do.
        QVERIFY(run(QStringLiteral("exportcollisiondata(\"nobody\",\"%1\",1)").arg(unknown)));
        // Waits for commands that are still running, as one of them could otherwise write the file
        // after the check for its absence.
        qel::main::CommandProcessor::getInstance()->waitForIdle(5000);
        QVERIFY(!QFile::exists(unknown));
        QVERIFY(log.sink->contains(QStringLiteral("Element 'nobody' does not exists.")));
        QVERIFY(log.sink->contains(QStringLiteral("Timesteps could not be exported to")));
        // Mode 4 writes nothing; a name without ".csv" is written as given, with a warning.
        const QString invalid = m_Dir.filePath(QStringLiteral("mode4.csv"));
        QVERIFY(run(QStringLiteral("exportcollisiondata(\"%1\",4)").arg(invalid)));
        QVERIFY(log.sink->contains(QStringLiteral("Invalid mode selected.")));
        QVERIFY(!QFile::exists(invalid));
        const QString plain = m_Dir.filePath(QStringLiteral("table.txt"));
        QVERIFY(run(QStringLiteral("exportcollisiondata(\"%1\",1)").arg(plain)));
        QVERIFY(log.sink->contains(QStringLiteral("Filename does not end with .csv")));
        QVERIFY(QFile::exists(plain));
        // A file that cannot be written is reported as such.
        QVERIFY(!Handler::getInstance()->exportTimesteps(-1, true, m_Dir.filePath(QStringLiteral("no/such/dir.csv")),
                                                         QString()));
    }

private:
    QTemporaryDir m_Dir;
    // Held by pointer because the scene has to be built after startController() and destroyed
    // before the controller; a plain member would live as long as the test object.
    std::unique_ptr<JawScene> m_Jaws;
};

QTEST_MAIN(TestExportCollisionData)
#include "tst_exportcollisiondata.moc"
