#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>

/// The built program the launcher tests run (QEL_BIN_DIR) and the sources with the sample
/// scans they run it on (QEL_SOURCE_DIR).
inline QString qelProgram()
{
    return qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/qel");
}

inline QString qelSource()
{
    return qEnvironmentVariable("QEL_SOURCE_DIR");
}

/// For the initTestCase of a test that runs the built program on the sample scans: skips
/// the test when the program is not built, fails it when the samples or the test's
/// temporary folder are missing (the test macros return from the calling function).
#define QEL_REQUIRE_PROGRAM_AND_SAMPLES(folder)                                                   \
    do {                                                                                         \
        if (!QFile::exists(qelProgram()))                                                        \
            QSKIP("the program qel is not built");                                               \
        QVERIFY(QFile::exists(qelSource() + QStringLiteral("/samples/upper-jaw.ply")));          \
        QVERIFY((folder).isValid());                                                             \
    } while (false)

/// What one run of the real program showed.
struct QelRun
{
    bool finished = false;
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

/// Runs the built program headless in process (set up by the caller, a subclass that limits
/// the child, say) with its settings in settingsFile and waits for it to end by itself, at
/// most limitMs (then it is killed and the run counts as not finished).
inline QelRun runQelIn(QProcess &process, const QString &program, const QStringList &arguments,
                       const QString &workingDirectory, const QString &settingsFile, int limitMs = 180000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QEL_SETTINGS_FILE", settingsFile);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    QelRun result;
    if (!process.waitForStarted())
        return result;
    // A generous guard against a program that never ends; not a speed measure.
    result.finished = process.waitForFinished(limitMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

/// runQelIn with a plain process.
inline QelRun runQel(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                     const QString &settingsFile, int limitMs = 180000)
{
    QProcess process;
    return runQelIn(process, program, arguments, workingDirectory, settingsFile, limitMs);
}

/// Runs the built program (QEL_BIN_DIR) on the script's lines with "--quit", in folder,
/// which also holds the script file and the settings.
inline QelRun runQelScript(const QString &folder, const QString &script)
{
    const QString file = folder + QStringLiteral("/run.qelscript");
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(script.toUtf8());
    out.close();
    return runQel(qelProgram(),
                  {QStringLiteral("--script"), file, QStringLiteral("--quit")}, folder,
                  folder + QStringLiteral("/settings.ini"));
}

/// The lines of a file the program wrote (an export, say), sorted: the order its rows come
/// in is not part of what it says. Empty when the file cannot be read.
inline QStringList sortedRows(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    std::sort(rows.begin(), rows.end());
    return rows;
}

/// Writes a closed box of 12 triangles over [-5, 5]^2 from z0 to z1 as an ASCII PLY.
inline bool writeBox(const QString &fileName, double z0, double z1)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
                      "element face 12\nproperty list uchar int vertex_indices\nend_header\n";
    for (int i = 0; i < 8; ++i)
        text += QByteArray::number(i & 1 ? 5 : -5) + ' ' + QByteArray::number(i & 2 ? 5 : -5) + ' ' +
                QByteArray::number(i & 4 ? z1 : z0) + '\n';
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto &face : faces)
        text += "3 " + QByteArray::number(face[0]) + ' ' + QByteArray::number(face[1]) + ' ' +
                QByteArray::number(face[2]) + '\n';
    return file.write(text) == text.size();
}

/// For a test that runs the built program on the test's X screen: skips the test without a
/// display or without the program (the test macros return from the calling function).
#define QEL_REQUIRE_PROGRAM_ON_SCREEN()                                                          \
    do {                                                                                         \
        if (qEnvironmentVariableIsEmpty("DISPLAY"))                                              \
            QSKIP("needs an X server");                                                          \
        if (!QFile::exists(qelProgram()))                                                        \
            QSKIP("the program qel is not built");                                               \
    } while (false)

/// The settings of a run on the X screen: no update check over the network, no welcome
/// window, no search shared with other instances of the machine.
inline QByteArray quietScreenSettings()
{
    return "[settings]\nupdatecheck=false\ndonotshowwelcome=true\nindentationbonjourdiscovery=false\n";
}

/// Starts the built program (QEL_BIN_DIR) on the test's X screen ($DISPLAY, the xcb
/// platform, as a user runs it) in folder, with its settings in folder/settings.ini, written
/// from settingsText first (say "[settings]\nupdatecheck=false\n" at least, so that no update
/// check goes over the network). Its output is dropped, its errors forwarded. False when the
/// settings could not be written or the program not started; the caller ends the program.
inline bool startQelOnScreen(QProcess *program, const QStringList &arguments, const QString &folder,
                             const QByteArray &settingsText)
{
    const QString settingsFile = folder + QStringLiteral("/settings.ini");
    QFile settings(settingsFile);
    if (!settings.open(QIODevice::WriteOnly) || settings.write(settingsText) != settingsText.size())
        return false;
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QEL_SETTINGS_FILE"), settingsFile);
    program->setProcessEnvironment(environment);
    program->setWorkingDirectory(folder);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->setStandardOutputFile(QProcess::nullDevice());
    program->start(qelProgram(), arguments);
    return program->waitForStarted();
}

/// Writes the lines as the script file name in folder and starts the built program on the
/// test's X screen with it and "--quit" (so it ends by itself after the script), with
/// quietScreenSettings. False when the script could not be written or the program not started.
inline bool startQelScriptOnScreen(QProcess *program, const QString &folder, const QString &name,
                                   const QStringList &lines)
{
    const QString file = folder + QLatin1Char('/') + name;
    QFile script(file);
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8() + '\n';
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
        return false;
    script.close();
    return startQelOnScreen(program, {QStringLiteral("--script"), file, QStringLiteral("--quit")}, folder,
                            quietScreenSettings());
}
