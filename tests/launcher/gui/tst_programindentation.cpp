#include "ProgramFixture.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace programtest;

namespace {

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

/// Runs the script line as the script runner does and waits until nothing runs.
void run(const QString &line)
{
    qel::main::Overseer::getInstance()->executeNativeCommand(line);
    QVERIFY(programtest::waitUntilIdle(120000));
}

QString quoted(const QString &text)
{
    return qel::main::ScriptLine::quote(text);
}

/// What scripts/print-indentation-jobs.py prints of the project (the main job's check).
QStringList printedJobs(const QString &project, bool firstName = false)
{
    QProcess python;
    QStringList arguments{qEnvironmentVariable("QEL_SOURCE_DIR") + QStringLiteral("/scripts/print-indentation-jobs.py"),
                          project};
    if (firstName)
        arguments << QStringLiteral("--first-name");
    python.start(QStringLiteral("python3"), arguments);
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {QString::fromUtf8(python.readAllStandardError())};
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

/// The main job's search of the sample jaws through the whole program, by script lines: the
/// job kept in the saved project with its results ranked by area; the project loaded again
/// and the job (its name read from the file) refined into a second job; nothing of the
/// runs held afterwards.
class TestProgramIndentation : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    QString file(const char *name) const { return m_Dir.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        startProgram(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    }

    void cleanupTestCase() { stopProgram(); }

    void searchSaveLoadRefine()
    {
        run(QStringLiteral("loadmodel(%1,\"lower jaw\")").arg(quoted(sample("lower-jaw.ply"))));
        run(QStringLiteral("loadmodel(%1,\"upper jaw\")").arg(quoted(sample("upper-jaw.ply"))));
        run(QStringLiteral("startindentation([lower jaw,upper jaw],2.3,5,5,90,90,90,90,[0,0,1],1,15,0,0,1,0,0)"));
        run(QStringLiteral("saveproject(%1)").arg(quoted(file("search.qelproject"))));
        QStringList jobs = printedJobs(file("search.qelproject"));
        QVERIFY2(jobs.size() >= 3, qPrintable(jobs.join(QLatin1Char('\n'))));
        QVERIFY2(jobs[0].endsWith(QStringLiteral(": 1")), qPrintable(jobs[0]));
        QVERIFY2(jobs[1].contains(QStringLiteral("upper jaw against lower jaw, 389 positions x 1 directions")),
                 qPrintable(jobs[1]));
        QVERIFY2(jobs[1].contains(QStringLiteral("results, ranked by area")), qPrintable(jobs[1]));

        const QStringList name = printedJobs(file("search.qelproject"), true);
        QCOMPARE(name.size(), 1);
        run(QStringLiteral("loadproject(%1)").arg(quoted(file("search.qelproject"))));
        QTRY_VERIFY(scene()->getSceneElement(QStringLiteral("upper jaw")));
        run(QStringLiteral("refine(%1,2,5,0.2,2,0.2,0.5,5,1,0,1)").arg(quoted(name.front())));
        run(QStringLiteral("saveproject(%1)").arg(quoted(file("refined.qelproject"))));
        jobs = printedJobs(file("refined.qelproject"));
        QVERIFY2(jobs.size() >= 1 && jobs[0].endsWith(QStringLiteral(": 2")), qPrintable(jobs.join(QLatin1Char('\n'))));
        const QStringList refined = jobs.filter(QStringLiteral("  \"Iteration: 1 "));
        QCOMPARE(refined.size(), 1);
        QVERIFY2(refined.front().contains(QStringLiteral("ranked by area")), qPrintable(refined.front()));

        QVERIFY(!scene()->isTransformLocked());
        QVERIFY(!scene()->isStructureLocked());
        qel::main::Command *activate =
            qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("activatecollision"));
        QVERIFY(activate);
        QVERIFY(!activate->isDisabled());
    }
};

QTEST_MAIN(TestProgramIndentation)
#include "tst_programindentation.moc"
