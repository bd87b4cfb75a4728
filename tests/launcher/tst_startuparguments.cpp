/*
 * Checks the steps that turn a command line into a project load at startup: the project path is
 * taken out of the arguments, becomes a loadproject script line, and that line goes into a
 * temporary script whose name is added to the arguments. The last step, the conversion to a C argv
 * array, is checked on its own. Slots ending in _data fill the table for the slot of the same
 * name, which Qt Test then runs once per row. Built lines are read back with ScriptLine::parse, so
 * writer and parser are held to the same quoting rules.
 */
#include "kernel/main/script/ScriptLine.h"
#include "launcher/StartupArguments.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

using qel::main::ScriptLine;
using qel::main::StartupArguments;

class TestStartupArguments : public QObject
{
    Q_OBJECT
private slots:
    void takeProject_data();
    void takeProject();
    void loadProjectLine_data();
    void loadProjectLine();
    void startupScriptWrittenForReadableProject_data();
    void startupScriptWrittenForReadableProject();
    void missingProjectGivesNoScript();
    void argvKeepsEveryCharacter_data();
    void argvKeepsEveryCharacter();
};

void TestStartupArguments::takeProject_data()
{
    // The column names and types must match the QFETCH calls in takeProject(), and each row
    // streams its values in this column order.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("project");

    QTest::newRow("no project") << QStringList{"qel", "--quit"} << QStringList{"qel", "--quit"} << QString();
    QTest::newRow("one project") << QStringList{"qel", "/data/jaw.qelproject", "-x"} << QStringList{"qel", "-x"}
                                 << QString("/data/jaw.qelproject");
    // Both paths end in ".qelproject", so both leave the list, and the later one replaces the
    // first as the project.
    QTest::newRow("last of two wins, both removed")
        << QStringList{"qel", "/a/first.qelproject", "--flag", "/b/second.qelproject"}
        << QStringList{"qel", "--flag"} << QString("/b/second.qelproject");
    QTest::newRow("ending in other case is an ordinary argument")
        << QStringList{"qel", "/a/upper.QELPROJECT", "/a/mixed.QelProject"}
        << QStringList{"qel", "/a/upper.QELPROJECT", "/a/mixed.QelProject"} << QString();
    // The raw text ends in a blank and a tab, so the ending is only recognised once the argument
    // is trimmed; the blank inside "b c" must survive.
    QTest::newRow("arguments are trimmed")
        << QStringList{" qel ", "  /a/b c.qelproject \t", " --quit\n"} << QStringList{"qel", "--quit"}
        << QString("/a/b c.qelproject");
    QTest::newRow("suffix inside a name is no project")
        << QStringList{"qel", "/a/x.qelproject.bak"} << QStringList{"qel", "/a/x.qelproject.bak"} << QString();
}

void TestStartupArguments::takeProject()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QFETCH(QString, project);
    // Starting from a text that no row expects shows that the output is written even without a
    // project: the "no project" row needs it emptied.
    QString found = "unchanged";
    QCOMPARE(StartupArguments::takeProject(arguments, &found), expected);
    QCOMPARE(found, project);
}

void TestStartupArguments::loadProjectLine_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain path stays as written")
        << "/home/u/jaw.qelproject" << "loadproject(/home/u/jaw.qelproject)";
    QTest::newRow("blanks inside are written unquoted")
        << "/home/u/my jaws/upper jaw.qelproject" << "loadproject(/home/u/my jaws/upper jaw.qelproject)";
    // An empty expected line means that the exact quoted form is left open; loadProjectLine() then
    // only asks for a quote character and a correct read-back.
    QTest::newRow("comma is quoted") << "/home/u/a,b.qelproject" << QString();
    QTest::newRow("brackets are quoted") << "/home/u/(x)[y].qelproject" << QString();
    QTest::newRow("quote and backslash are quoted") << "/home/u/\"q\"\\z.qelproject" << QString();
}

void TestStartupArguments::loadProjectLine()
{
    QFETCH(QString, path);
    QFETCH(QString, line);
    const QString built = StartupArguments::loadProjectLine(path);
    if (!line.isEmpty())
        QCOMPARE(built, line);
    else
        QVERIFY2(built.contains('"'), qPrintable(built));
    // Whatever the path holds, the line reads back as one argument equal to the path.
    QString name;
    QStringList arguments;
    QString error;
    // A comma left unquoted would split the path into two arguments, so comparing the whole list
    // below also catches a wrong argument count.
    QVERIFY2(ScriptLine::parse(built, &name, &arguments, &error), qPrintable(error));
    QCOMPARE(name, QString("loadproject"));
    QCOMPARE(arguments, QStringList{path});
}

void TestStartupArguments::startupScriptWrittenForReadableProject_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "jaw.qelproject";
    QTest::newRow("blanks") << "upper jaw.qelproject";
    QTest::newRow("comma and bracket") << "scan,1(a).qelproject";
    QTest::newRow("outside Latin-1") << QString::fromUtf8("Kiefer_\u65e5\u672c.qelproject");
}

void TestStartupArguments::startupScriptWrittenForReadableProject()
{
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString projectPath = dir.filePath(fileName);
    QFile project(projectPath);
    QVERIFY(project.open(QIODevice::WriteOnly));
    // One byte is enough, because writing the script needs a readable file and not a valid
    // project.
    project.write("x");
    project.close();

    // Two entries to begin with, so the appended option and script name must land at indexes 2 and
    // 3.
    QStringList arguments{"qel", "--other"};
    std::unique_ptr<QTemporaryFile> script = StartupArguments::writeStartupScript(projectPath, &arguments);
    QVERIFY(script);
    QCOMPARE(arguments.size(), 4);
    QCOMPARE(arguments.at(2), QString("--script"));
    QCOMPARE(arguments.at(3), script->fileName());

    // The script is opened a second time by name while its QTemporaryFile still exists, so the
    // line must already have been flushed to disk.
    QFile written(script->fileName());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString content = QString::fromLocal8Bit(written.readAll());
    QVERIFY2(!content.endsWith('\n'), "the script line has no line end");
    // The script holds the absolute path, so loading does not depend on the working directory.
    QCOMPARE(content, StartupArguments::loadProjectLine(QFileInfo(projectPath).absoluteFilePath()));
    QString name;
    QStringList values;
    QVERIFY(ScriptLine::parse(content, &name, &values));
    QCOMPARE(values, QStringList{QFileInfo(projectPath).absoluteFilePath()});

    // The name is copied first, since reset() destroys the object that knows it.
    const QString scriptName = script->fileName();
    script.reset();
    QVERIFY2(!QFile::exists(scriptName), "the script goes with its file object");
}

void TestStartupArguments::missingProjectGivesNoScript()
{
    QTemporaryDir dir;
    QStringList arguments{"qel"};
    // An absent file, an empty path and a folder each give a null pointer, and the arguments must
    // stay as they were, without a "--script" left behind.
    QVERIFY(!StartupArguments::writeStartupScript(dir.filePath("absent.qelproject"), &arguments));
    QVERIFY(!StartupArguments::writeStartupScript(QString(), &arguments));
    QVERIFY2(!StartupArguments::writeStartupScript(dir.path(), &arguments), "a folder is no project");
    QCOMPARE(arguments, QStringList{"qel"});
}

void TestStartupArguments::argvKeepsEveryCharacter_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("ascii") << QStringList{"qel", "--script", "/tmp/a.qelscript"};
    QTest::newRow("latin-1") << QStringList{"qel", QString::fromUtf8("/tmp/K\u00e4se.txt")};
    QTest::newRow("outside latin-1")
        << QStringList{"qel", QString::fromUtf8("/tmp/\u6b6f\u79d1/mod\u0117l.qelscript"), "tail"};
    // The empty entry keeps its own place, so "x" is still found at index 2.
    QTest::newRow("empty argument") << QStringList{"qel", QString(), "x"};
}

void TestStartupArguments::argvKeepsEveryCharacter()
{
    QFETCH(QStringList, arguments);
    // The caller owns the result: the array and each string in it are released with delete[]
    // below.
    char **argv = StartupArguments::toArgv(arguments);
    for (int i = 0; i < arguments.size(); ++i)
        QCOMPARE(QString::fromLocal8Bit(argv[i]), arguments.at(i));
    QVERIFY2(argv[arguments.size()] == nullptr, "argv ends with a null entry");
    // The strings go first, because their addresses are read from the array that is deleted last.
    for (int i = 0; i < arguments.size(); ++i)
        delete[] argv[i];
    delete[] argv;
}

QTEST_GUILESS_MAIN(TestStartupArguments)
#include "tst_startuparguments.moc"
