// The real program on two models whose names XML would not carry as they are (or that differ
// from such a name only in how it would be spelt): a trajectory, a collision run and a report
// of one of them, saved, loaded and saved again. Every entry of the second save is the first
// one's (nothing was bound to the other model or dropped on the way), and the trajectory names
// its model exactly.
#include "tests/harrowby/ProjectTestSupport.h"
#include "tests/launcher/QelProcess.h"

#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/io/XmlExactText.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace projecttest;

namespace {

/// The model the trajectory entry names (its "activeelement"); a null string when it names none.
QString trajectoryModel(const QByteArray &infos)
{
    QXmlStreamReader xml(infos);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("activeelement"))
            return qel::io::readExactText(xml);
    }
    return QString();
}

/// The trajectory, collision and report entries of a project. A model's collision steps are
/// "collision/<md5 of its name>-<number>.qelcollision", numbered in the order the models
/// happen to be in memory: they are keyed by their model alone.
QMap<QString, QByteArray> modelEntries(const ProjectEntries &entries)
{
    QMap<QString, QByteArray> found;
    for (const QString &name : entries.order) {
        QString key = name;
        if (name.endsWith(QLatin1String(".qelcollision")))
            key = name.left(name.lastIndexOf(QLatin1Char('-')));
        else if (!name.startsWith(QLatin1String("trajectory/")) && !name.startsWith(QLatin1String("documents/")))
            continue;
        found.insert(key, entries.data.value(name));
    }
    return found;
}

} // namespace

class TestExactNames : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        // The sanitizer build makes the readers and their tests, not the program.
        if (!QFile::exists(qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/qel")))
            QSKIP("the program qel is not built");
        QVERIFY(m_Dir.isValid());
        QVERIFY(writeBox(m_Dir.filePath(QStringLiteral("lower.ply")), -2, 0));
        QVERIFY(writeBox(m_Dir.filePath(QStringLiteral("upper.ply")), 1, 3));
        QFile settings(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly) && settings.write(quietScreenSettings()) > 0);
    }

    void entriesComeBackOnTheSameModel_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("moved");
        QTest::newRow("carriage return") << "L\\rX" << "L\rX";
        QTest::newRow("backslash and r") << "L\rX" << "L\\rX";
        QTest::newRow("line feed") << "L\\nX" << "L\nX";
        QTest::newRow("U+0001") << "lower" << QStringLiteral("low\u0001er");
        QTest::newRow("quotes") << "upper 'jaw'" << "upper \"jaw\"";
        QTest::newRow("non-ASCII") << "Unterkiefer" << QStringLiteral("Oberkiefer \u00e4\u00df \u2211 \U0001D11E");
    }

    void entriesComeBackOnTheSameModel()
    {
        QFETCH(QString, other);
        QFETCH(QString, moved);
        using qel::main::ScriptLine;
        const auto file = [this](const QString &name) { return ScriptLine::quote(m_Dir.filePath(name)); };
        const QString first = QStringLiteral("names %1.qelproject").arg(QTest::currentDataTag());
        const QString second = QStringLiteral("names %1 again.qelproject").arg(QTest::currentDataTag());
        const QStringList script{
            QStringLiteral("loadmodel(%1,%2)").arg(file(QStringLiteral("lower.ply")), ScriptLine::quote(other)),
            QStringLiteral("loadmodel(%1,%2)").arg(file(QStringLiteral("upper.ply")), ScriptLine::quote(moved)),
            QStringLiteral("setrealtimecollision(0,50)"),
            QStringLiteral("activatecollision"),
            QStringLiteral("translate(%1,0,0,-1.2,0)").arg(ScriptLine::quote(moved)),
            QStringLiteral("translate(%1,0,0,-0.1,0)").arg(ScriptLine::quote(moved)),
            QStringLiteral("createreport"),
            QStringLiteral("starttrajectory(%1,0.1,[0,0,-0.2,0,0,-0.5])").arg(ScriptLine::quote(moved)),
            QStringLiteral("saveproject(%1)").arg(file(first)),
            QStringLiteral("loadproject(%1)").arg(file(first)),
            QStringLiteral("saveproject(%1)").arg(file(second)),
        };
        const QelRun run = runQelScript(m_Dir.path(), script.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        const QString all = run.lines.join(QLatin1Char('\n'));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(all + run.errors));
        // Nothing failed, no name missed its element, and the reports' diagrams were drawn.
        const QString told = all + run.errors;
        QVERIFY2(!told.contains(QStringLiteral("failed")) && !told.contains(QStringLiteral("not part of"))
                     && !told.contains(QStringLiteral("not valid svg")),
                 qPrintable(told));

        ProjectEntries saved;
        ProjectEntries again;
        QVERIFY(readEntries(m_Dir.filePath(first), saved));
        QVERIFY(readEntries(m_Dir.filePath(second), again));
        QCOMPARE(trajectoryModel(saved.data.value(QStringLiteral("trajectory/infos.xml"))), moved);
        QVERIFY2(saved.order.contains(QStringLiteral("documents/master.xml")), qPrintable(saved.order.join(", ")));
        const QMap<QString, QByteArray> kept = modelEntries(saved);
        QCOMPARE(kept.size(), 1 + 2 + 3); // the trajectory, both models' collision steps, two reports and their index
        QCOMPARE(modelEntries(again), kept);
    }
};

QTEST_MAIN(TestExactNames)
#include "tst_exactnames.moc"
