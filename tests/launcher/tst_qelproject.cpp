#include "tests/launcher/QelProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

/// A project file named on the command line is opened at start-up: the real program
/// saves the sample scans as a project, a second run opens it by its file argument, and
/// a damaged file is reported without ending the run badly.
class TestQelProject : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void projectArgumentOpensTheProject();
    void damagedProjectArgumentIsReported();

private:
    QelRun run(const QStringList &arguments);

    QString m_Program;
    QString m_Source;
    QTemporaryDir m_Dir;
    QString m_Project;
};

QelRun TestQelProject::run(const QStringList &arguments)
{
    return runQel(m_Program, arguments, m_Source, m_Dir.filePath("settings.ini"));
}

void TestQelProject::initTestCase()
{
    m_Program = qEnvironmentVariable("QEL_BIN_DIR") + "/qel";
    m_Source = qEnvironmentVariable("QEL_SOURCE_DIR");
    if (!QFile::exists(m_Program))
        QSKIP("the program qel is not built");
    QVERIFY(m_Dir.isValid());
    // A name with a separator and a parenthesis must reach "loadproject" as one argument.
    m_Project = m_Dir.filePath("jaws, (both).qelproject");
    QFile script(m_Dir.filePath("save.qelscript"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QString("loadmodel(\"samples/lower-jaw.ply\", \"lower jaw\")\n"
                         "saveproject(\"%1\")\n").arg(m_Project).toUtf8());
    script.close();
    const QelRun saved = run({"--script", script.fileName(), "--quit"});
    QVERIFY2(saved.finished && QFile::exists(m_Project), qPrintable(saved.lines.join('\n') + saved.errors));
}

void TestQelProject::projectArgumentOpensTheProject()
{
    const QelRun result = run({m_Project});
    const QString output = result.lines.join('\n');
    QVERIFY2(result.finished, "the program ends by itself after opening the project");
    QCOMPARE(result.exitCode, 0);
    // What the scene tree shows: the model (the root and helpers are not counted).
    QVERIFY2(result.lines.contains(QString("Project %1 loaded: 1 model(s), 1 element(s) in all").arg(m_Project)),
             qPrintable(output + "\n" + result.errors));
}

void TestQelProject::damagedProjectArgumentIsReported()
{
    const QString broken = m_Dir.filePath("broken.qelproject");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\x1f\x8b not really compressed");
    file.close();
    const QelRun result = run({broken});
    const QString output = result.lines.join('\n');
    QVERIFY2(result.finished, "the program ends by itself");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(output.contains("Couldn't load the project '" + broken + "'"), qPrintable(output + "\n" + result.errors));
}

QTEST_GUILESS_MAIN(TestQelProject)
#include "tst_qelproject.moc"
