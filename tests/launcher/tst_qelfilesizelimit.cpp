#include "tests/launcher/QelProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

/// The program's saves and exports on a disk without room: the real program runs with a
/// file-size limit (RLIMIT_FSIZE, as for a full disk or a quota) and SIGXFSZ at its default,
/// as a shell's `ulimit -f` leaves it: the program itself must keep the signal from ending
/// it, so a write past the limit fails with "File too large". Each writer's line fails with
/// that reason, the program goes on with the next line, and the file at the target stays
/// byte for byte as it was (or absent).
class TestQelFileSizeLimit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aWriterWithoutRoomKeepsTheOldFile_data();
    void aWriterWithoutRoomKeepsTheOldFile();
    void aTemporaryFolderWithoutRoomIsNamed_data();
    void aTemporaryFolderWithoutRoomIsNamed();

private:
    QTemporaryDir m_Dir;
    QString m_Project; // both sample jaws with collision steps, written without a limit
};

namespace {

/// The program as a child process whose files may grow to limit bytes at most.
class LimitedQel : public QProcess
{
public:
    explicit LimitedQel(qint64 limit) : m_Limit(limit) {}

protected:
    void setupChildProcess() override
    {
        // Between fork and exec: only async-signal-safe calls. The signal's default ends the
        // process, whatever this test process does with it.
        std::signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit;
        if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
            limit.rlim_cur = rlim_t(m_Limit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
    }

private:
    qint64 m_Limit;
};

QelRun runLimited(const QString &folder, const QString &script, qint64 limit)
{
    const QString file = folder + QStringLiteral("/run.qelscript");
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(script.toUtf8());
    out.close();
    LimitedQel process(limit);
    return runQelIn(process, qelProgram(), {QStringLiteral("--script"), file, QStringLiteral("--quit")}, folder,
                    folder + QStringLiteral("/settings.ini"));
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestQelFileSizeLimit::initTestCase()
{
    QEL_REQUIRE_PROGRAM_AND_SAMPLES(m_Dir);
    m_Project = m_Dir.filePath("jaws.qelproject");
    const QelRun made = runQelScript(m_Dir.path(),
                                     QString("loadmodel(\"%1/samples/lower-jaw.ply\", \"lower jaw\")\n"
                                             "loadmodel(\"%1/samples/upper-jaw.ply\", \"upper jaw\")\n"
                                             "setrealtimecollision(0,50)\nactivatecollision\n"
                                             "translate(\"upper jaw\",0,0,-3.2,0)\ntranslate(\"upper jaw\",0,0,-0.15,0)\n"
                                             "translate(\"upper jaw\",0,0,-0.15,0)\n"
                                             "saveproject(\"%2\")\n")
                                         .arg(qelSource(), m_Project));
    QVERIFY2(made.finished && QFileInfo(m_Project).size() > 200 * 1024, qPrintable(made.lines.join('\n')));
}

void TestQelFileSizeLimit::aWriterWithoutRoomKeepsTheOldFile_data()
{
    // The script's lines (with the paths TARGET, PROJECT and SOURCE, the samples' folder),
    // the target's old content (empty: no file there), the room a file gets.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<qint64>("limit");
    const QString load = QStringLiteral("loadproject(\"PROJECT\")\n");
    const QByteArray oldCsv = QByteArray("Timestep,Model,Name,Triangles,Area,Comment\r\n").repeated(6).left(293);
    QTest::newRow("project over an existing file")
        << load + "saveproject(\"TARGET\")\n" << QByteArray("the old project") << qint64(100 * 1024);
    QTest::newRow("the loaded project, moved, over itself")
        << QStringLiteral("loadproject(\"TARGET\")\ntranslate(\"lower jaw\",0,0,-0.5,0)\nsaveproject(\"TARGET\")\n")
        << contents(m_Project) << qint64(100 * 1024);
    QTest::newRow("project to a new path") << load + "saveproject(\"TARGET\")\n" << QByteArray() << qint64(100 * 1024);
    QTest::newRow("collision CSV") << load + "exportcollisiondata(\"TARGET\",1)\n" << oldCsv << qint64(146);
    QTest::newRow("essentials") << load + "saveessentials(\"TARGET\")\n" << oldCsv << qint64(16);
    QTest::newRow("trajectory points")
        << load + "importpoints(\"points.txt\",0)\nexportpoints(\"TARGET\")\n" << QByteArray("old points\n") << qint64(300);
    QTest::newRow("fitted planes")
        << QStringLiteral("loadmodel(\"SOURCE/samples/lower-jaw.ply\", true, x)\n"
                          "selectface(\"lower-jaw\",[100,101,102],1)\nfittoplane(\"lower-jaw\")\n"
                          "exportplanes(\"lower-jaw\",\"TARGET\")\n")
        << QByteArray("old planes\n") << qint64(20);
}

void TestQelFileSizeLimit::aWriterWithoutRoomKeepsTheOldFile()
{
    QFETCH(QString, lines);
    QFETCH(QByteArray, old);
    QFETCH(qint64, limit);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QByteArray points;
    for (int i = 0; i < 50; ++i)
        points += QByteArray::number(i) + ".5 2.25 3.125\n";
    QFile pointFile(folder.filePath("points.txt"));
    QVERIFY(pointFile.open(QIODevice::WriteOnly) && pointFile.write(points) == points.size());
    pointFile.close();
    const QString target = folder.filePath(QStringLiteral("target.%1").arg(lines.contains("project(\"TARGET") ? "qelproject" : "txt"));
    if (!old.isEmpty()) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    const QString script = QString(lines)
                               .replace(QStringLiteral("TARGET"), target)
                               .replace(QStringLiteral("PROJECT"), m_Project)
                               .replace(QStringLiteral("SOURCE"), qelSource());
    const QString writer = script.split('\n', Qt::SkipEmptyParts).last();

    const QelRun run = runLimited(folder.path(), script, limit);
    const QString output = run.lines.join('\n') + '\n' + run.errors;
    QVERIFY2(run.finished, qPrintable(output));
    // The program was not ended by the limit: it ran to the end of its script.
    QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("exit %1\n").arg(run.exitCode) + output));
    // The writer's line fails, naming the system's reason; no other line fails.
    const QStringList failures = run.lines.filter(QStringLiteral("Script line failed: "));
    QVERIFY2(failures.size() == 1, qPrintable(output));
    QVERIFY2(failures.first().startsWith(QStringLiteral("Script line failed: ") + writer), qPrintable(output));
    QVERIFY2(failures.first().contains(QStringLiteral("File too large")), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("Unknown error")), qPrintable(output));
    // The old file byte for byte, or still no file; nothing staged is left beside it.
    if (old.isEmpty())
        QVERIFY(!QFile::exists(target));
    else
        QCOMPARE(contents(target), old);
    const QStringList beside = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(beside.filter(QStringLiteral("target.")).size(), old.isEmpty() ? 0 : 1);
    QVERIFY2(beside.filter(QStringLiteral(".export-")).isEmpty(), qPrintable(beside.join(' ')));
}

void TestQelFileSizeLimit::aTemporaryFolderWithoutRoomIsNamed_data()
{
    // The script's last line (TARGET: a new project in the run's folder), the room a file gets.
    QTest::addColumn<QString>("writer");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("project") << QStringLiteral("saveproject(\"TARGET\")") << qint64(100 * 1024);
    QTest::newRow("savepoint") << QStringLiteral("createsavepoint(s,[collisions])") << qint64(16);
}

void TestQelFileSizeLimit::aTemporaryFolderWithoutRoomIsNamed()
{
    // Model and collision entries are written into a temporary file before they go into their archive:
    // when that file finds no room, the failure names the temporary folder, whose disk the
    // user has to free, not only the target.
    QFETCH(QString, writer);
    QFETCH(qint64, limit);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString scratch = folder.filePath(QStringLiteral("scratch"));
    QVERIFY(QDir().mkpath(scratch));
    const QString target = folder.filePath(QStringLiteral("target.qelproject"));
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", scratch.toLocal8Bit());
    const QelRun run = runLimited(folder.path(),
                                  QStringLiteral("loadproject(\"%1\")\n%2\n").arg(m_Project, QString(writer).replace("TARGET", target)),
                                  limit);
    qputenv("TMPDIR", oldTemporary);
    const QString output = run.lines.join('\n') + '\n' + run.errors;
    QVERIFY2(run.finished, qPrintable(output));
    const QStringList failures = run.lines.filter(QStringLiteral("Script line failed: "));
    QVERIFY2(failures.size() == 1 && failures.first().contains(writer.left(writer.indexOf('('))), qPrintable(output));
    QVERIFY2(failures.first().contains(QStringLiteral("into the temporary folder '%1': File too large").arg(scratch)),
             qPrintable(output));
    QVERIFY(!QFile::exists(target));
}

QTEST_GUILESS_MAIN(TestQelFileSizeLimit)
#include "tst_qelfilesizelimit.moc"
