/*
 * Compares the installed build and files with what the update server lists and, on a difference,
 * offers to run the updater. execute fetches the change log, the build number and the checksum
 * list in that order through one UpdateFiles object, and ends early on a stop, a required answer
 * that is missing or an older public build. checkMd5Sums compares the listed files; doUpdate then
 * moves to the application thread, where askAndStart asks, starts the updater and requests "exit".
 * The replaceable folder, callbacks and time limits share one mutex, while an atomic flag tells
 * late checks that the program is ending.
 */
#include "caldrum/commands/UpdateCheck.h"

#include "caldrum/NativeCommands.h"
#include "caldrum/SupportSettings.h"
#include "caldrum/io/HttpClient.h"
#include "caldrum/io/UpdateFiles.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/ProgrammDescription.h"
#include "kernel/main/app/Questions.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/io/MD5.h"

#include "vyr/update/BuildNumber.h"
#include "vyr/update/ChecksumList.h"
#include "vyr/update/UpdateServer.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSettings>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace vyr {
namespace commands {
namespace support {

namespace {

const char *const Category = "Support";
const QString PlatformName = QStringLiteral("linux");
const QString BitModeName = QStringLiteral("x86_64");
const QString ProductName = QStringLiteral("qel");
// Appended directly to the installation folder, so the slash has to be part of it.
const QString UpdaterName = QStringLiteral("/tolvern");

// Guards the folder, the two callbacks and the two limits below, which a setter may change while a
// check reads them in its own thread. It is not recursive: code that holds it must not call the
// getters or setters of this class.
std::mutex s_SeamMutex;
QString s_InstallationDirectory;
UpdateCheck::Question s_Question;
UpdateCheck::ProcessStart s_ProcessStart;

int s_DeadlineMs = vyr::io::HttpClient::DefaultDeadlineMs;
int s_StallTimeoutMs = vyr::io::HttpClient::DefaultStallTimeoutMs;

// Raised once the program ends: a check that starts only then stops at once.
std::atomic<bool> s_ProgramEnding{false};

} // namespace

const QString UpdateCheck::CommandName = QStringLiteral("updatecheck");
bool UpdateCheck::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&UpdateCheck::create);

qel::main::Command *UpdateCheck::create()
{
    return new UpdateCheck();
}

UpdateCheck::UpdateCheck()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Checks online for a new QEL version"), CommandName))
{
    m_CommandExecution = InOwnThread;
    // Exit stops it (stopRunningChecks), and so may the user.
    m_Abortable = true;
}

UpdateCheck::~UpdateCheck() = default;

QUrl UpdateCheck::baseUrl()
{
    // A setting of nothing but blanks is trimmed to empty and so gets the default server too.
    QString server = qelSettings()->value(vyr::support::UpdateServerKey).toString().trimmed();
    if (server.isEmpty())
        server = vyr::update::defaultUpdateServer();
    // All four places are filled in one pass, so a "%2" inside the server setting is not taken for
    // a place to fill. StrictMode makes a malformed address an invalid QUrl instead of having Qt
    // repair it.
    return QUrl(QStringLiteral("https://%1/tolvern/%2/%3_%4").arg(server, ProductName, PlatformName, BitModeName),
                QUrl::StrictMode);
}

QString UpdateCheck::installationDirectory()
{
    std::lock_guard<std::mutex> lock(s_SeamMutex);
    return s_InstallationDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : s_InstallationDirectory;
}

void UpdateCheck::setInstallationDirectory(const QString &path)
{
    std::lock_guard<std::mutex> lock(s_SeamMutex);
    s_InstallationDirectory = path;
}

namespace {

// A limit of the check, read and set under the seam's lock; 0 or less sets the default.
int readLimit(const int &limit)
{
    // The limit comes in as a reference so that it is loaded here, with the lock held; passed by
    // value, it would be read before the lock was taken.
    std::lock_guard<std::mutex> lock(s_SeamMutex);
    return limit;
}

void setLimit(int &limit, int milliseconds, int fallback)
{
    std::lock_guard<std::mutex> lock(s_SeamMutex);
    // With the deadline's default of 60000, a call with 5000 stores 5000, and one with 0 or -1
    // stores 60000.
    limit = milliseconds > 0 ? milliseconds : fallback;
}

} // namespace

int UpdateCheck::deadlineMs()
{
    return readLimit(s_DeadlineMs);
}

void UpdateCheck::setDeadline(int milliseconds)
{
    setLimit(s_DeadlineMs, milliseconds, vyr::io::HttpClient::DefaultDeadlineMs);
}

int UpdateCheck::stallTimeoutMs()
{
    return readLimit(s_StallTimeoutMs);
}

void UpdateCheck::setStallTimeout(int milliseconds)
{
    setLimit(s_StallTimeoutMs, milliseconds, vyr::io::HttpClient::DefaultStallTimeoutMs);
}

void UpdateCheck::setQuestion(Question question)
{
    std::lock_guard<std::mutex> lock(s_SeamMutex);
    s_Question = std::move(question);
}

void UpdateCheck::setProcessStart(ProcessStart start)
{
    std::lock_guard<std::mutex> lock(s_SeamMutex);
    s_ProcessStart = std::move(start);
}

void UpdateCheck::execute()
{
    qelSettings()->setValue(vyr::support::LastUpdateCheckKey, QDate::currentDate());
    if (PlatformName.isEmpty()) {
        qWarning("Unsupported platform - aborting autoupdate");
        return;
    }
    if (BitModeName.isEmpty()) {
        qWarning("Unknown bitmode - aborting autoupdate");
        return;
    }
    try {
        const qel::main::ProgrammDescription *description =
            qel::main::Overseer::getInstance()->getProgrammDescription();
        // Without a description the local build counts as 0, so any positive remote build is
        // newer.
        const int localBuild = description ? description->getBuildNumber() : 0;
        const QString basePath = baseUrl().toString(QUrl::FullyEncoded);
        updateText(tr("Checking for new version"));
        updateProcessed(-1);

        // Read after this run was listed as running: stopRunningChecks either found it there
        // or raised the flag before.
        if (s_ProgramEnding.load())
            abort();
        // The abort flag goes in by address, so a stop raised from another thread can be seen
        // while a download is under way.
        vyr::io::UpdateFiles fetch(basePath, deadlineMs(), &m_Abort, stallTimeoutMs());
        // A stopped check ends without a verdict; the run counts as stopped, not failed.
        auto stopped = [&fetch] {
            if (!fetch.stopped())
                return false;
            QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(fetch.error()));
            return true;
        };

        // The change log is whatever arrived; a server without one is still checked, but
        // a change log that used up the check's time, or a server that does not answer,
        // ends it.
        const QString changeLog = fetch.get(QStringLiteral("changelog.txt")) ? fetch.text() : QString();
        if (stopped())
            return;
        if (fetch.timeIsUp())
            QEL_THROW(fetch.error());
        if (fetch.stalled())
            QEL_THROW(QStringLiteral("Couldn't reach the update server: %1").arg(fetch.error()));

        if (!fetch.get(QStringLiteral("build.txt"), vyr::update::BuildNumber::MaxFileBytes)) {
            // A stop also makes the fetch fail, so it is asked about before the error is thrown;
            // otherwise a stopped run would count as a failed one.
            if (stopped())
                return;
            QEL_THROW(QStringLiteral("Couldn't check build version: %1").arg(fetch.error()));
        }
        const QString buildText = fetch.text();
        int remoteBuild = 0;
        // A text that cannot be read must not reach the comparison: remoteBuild starts at 0, which
        // next to a local build of 1200 would look like an older public build and end the check
        // quietly.
        if (!vyr::update::BuildNumber::read(buildText, &remoteBuild))
            QEL_THROW(QStringLiteral("Couldn't analyse remote build number (%1)")
                          .arg(vyr::update::BuildNumber::quote(buildText)));

        bool newVersion = false;
        // With a local build of 1200, a remote 1201 is offered as new, 1199 ends the check, and
        // 1200 leaves the verdict to the checksums.
        if (remoteBuild > localBuild) {
            // The number fills its place first and the change log goes in last, so a "%1" within
            // the change log stays as written.
            qel::main::Overseer::getInstance()->getOutputConsole()->appendText(
                QStringLiteral("<span style=\"color:#0000aa;\">There is a new version (%1) available.<br />%2</span>")
                    .arg(remoteBuild)
                    .arg(changeLog));
            newVersion = true;
        } else if (remoteBuild < localBuild) {
            QEL_LOG(qel::log::Information, Category, "Your version is newer than the public available.");
            return;
        }

        // Without the list the installed files were not compared: a newer build is offered
        // all the same, the same build is not called up to date.
        if (!fetch.get(QStringLiteral("md5sums.txt"))) {
            if (stopped())
                return;
            const QString reason = QStringLiteral("Couldn't check the installed files: %1").arg(fetch.error());
            if (!newVersion)
                QEL_THROW(reason);
            QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(reason));
        } else if (checkMd5Sums(fetch.text())) {
            // For a newer build this changes nothing, but the comparison has still run: its log
            // lines and progress appear, and an installed file that cannot be read ends the check
            // there as well.
            newVersion = true;
        }

        if (newVersion)
            doUpdate(changeLog);
        else
            QEL_LOG(qel::log::Information, Category, "Your installation is up to date");
    } catch (const qel::Exception &) {
        // Passed on unchanged, while the handler below turns other standard exceptions into the
        // framework's kind.
        throw;
    } catch (const std::exception &error) {
        QEL_THROW(QString::fromLocal8Bit(error.what()));
    }
}

void UpdateCheck::stopRunningChecks()
{
    // The flag must go up before the list of runs is read. A check listed too late for the loop
    // then meets the flag in execute; in the reverse order, one starting in between could be
    // missed by both.
    s_ProgramEnding.store(true);
    qel::main::CommandProcessor *processor = qel::main::CommandProcessor::getInstance();
    for (const qel::main::CommandProcessor::RunningCommand &run : processor->runningCommands()) {
        // Matched by name but stopped by serial, so several checks running at the same time are
        // each stopped.
        if (run.scriptName == CommandName)
            processor->abortRun(run.serial);
    }
}

QStringList UpdateCheck::listFiles(const QString &path)
{
    QStringList files;
    const QDir dir(path);
    const QFileInfoList own = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo &file : own)
        files.append(path + QLatin1Char('/') + file.fileName());
    // A followed link to a parent folder would send the recursion round in circles, hence
    // NoSymLinks here too.
    const QFileInfoList folders =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo &folder : folders)
        files += listFiles(path + QLatin1Char('/') + folder.fileName());
    return files;
}

bool UpdateCheck::checkMd5Sums(const QString &text)
{
    const QString directory = installationDirectory();
    QSet<QString> local;
    // The set holds paths relative to the folder, to match the keys of the list: with "/opt/app"
    // the prefix is "/opt/app/", and "/opt/app/lib/b" is stored as "lib/b".
    const QString prefix = directory + QLatin1Char('/');
    for (const QString &file : listFiles(directory)) {
        if (file.startsWith(prefix))
            local.insert(file.mid(prefix.size()));
    }
    const vyr::update::ChecksumList list = vyr::update::ChecksumList::parse(text);
    const QMap<QString, QString> &entries = list.entries();
    const int count = entries.size();
    int number = 0;
    bool changed = false;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        ++number;
        // The set decides, not a look at the disk. A path such as "../x" would not be in it and
        // would count as new without being opened; a listed hidden file or symbolic link also
        // counts as new, even when it exists, because listFiles leaves it out.
        if (local.contains(entry.key())) {
            QFile file(prefix + entry.key());
            if (!file.open(QIODevice::ReadOnly))
                QEL_THROW(QStringLiteral("Couldn't check the installed files: %1 could not be read (%2)")
                              .arg(entry.key(), file.errorString()));
            if (qel::util::MD5::calc(&file) != entry.value()) {
                QEL_LOG(qel::log::Information, Category, "Your local version of %s is outdated",
                        qPrintable(entry.key()));
                // The loop goes on after the first difference, so the log names each outdated or
                // new file.
                changed = true;
            }
        } else {
            QEL_LOG(qel::log::Information, Category, "%s seems to be a new file", qPrintable(entry.key()));
            changed = true;
        }
        // The number starts at 1, so the last entry reports 100; entry 3 of 8 gives 37.5, cut to
        // 37. With an empty list the loop body does not run, so the count is not 0 here.
        updateProcessed(static_cast<int>(static_cast<float>(number) / static_cast<float>(count) * 100.0f));
    }
    // An empty list gives false: nothing listed is missing or different.
    return changed;
}

void UpdateCheck::doUpdate(QString changeLog)
{
    // The command object is gone when the application thread gets to it: only the
    // change log travels.
    if (!qel::util::WorkerDelegate::isApplicationThread()) {
        qel::util::WorkerDelegate::invoke([changeLog] { askAndStart(changeLog); });
        return;
    }
    askAndStart(changeLog);
}

void UpdateCheck::askAndStart(const QString &changeLog)
{
    // Both callbacks are copied so that the lock is free while the question waits for its answer.
    // Holding it further would also deadlock in installationDirectory below, which takes the same
    // mutex.
    Question question;
    ProcessStart start;
    {
        std::lock_guard<std::mutex> lock(s_SeamMutex);
        question = s_Question;
        start = s_ProcessStart;
    }
    const QString title = tr("Update");
    const QString text = tr("A new version is available\n") + changeLog +
                         tr("\nWould you like to close and start the update now?");
    const QMessageBox::StandardButton answer =
        question ? question(title, text)
                 : qel::main::Questions::ask(title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton,
                                             QMessageBox::No);
    // Any answer other than Yes, not just No, leaves the program running and starts nothing.
    if (answer != QMessageBox::Yes)
        return;

    const QString directory = installationDirectory();
    const QString updater = directory + UpdaterName;
    const QFileInfo updaterInfo(updater);
    // A folder usually has the execute bit set and could pass isExecutable alone, so isFile is
    // asked as well.
    if (!updaterInfo.isFile() || !updaterInfo.isExecutable()) {
        QEL_LOG(qel::log::Warning, Category, "Update program was not found - abort");
        return;
    }
    // Each element is one argument of its own, so a folder name with blanks needs no quotes. The
    // platform argument comes out as "--platform=linux_x86_64".
    const QStringList arguments = {
        QStringLiteral("--name=") + QCoreApplication::applicationName(),
        QStringLiteral("--dir=") + directory,
        QStringLiteral("--platform=") + PlatformName + QLatin1Char('_') + BitModeName,
        QStringLiteral("--program=") + ProductName,
        QStringLiteral("--exec=") + QCoreApplication::applicationFilePath(),
    };
    // No elevation: an installation this user cannot write is not updated from here.
    int error = 0;
    bool started = false;
    if (::access(QFile::encodeName(directory).constData(), W_OK) != 0) {
        // Taken right after access, before another call can overwrite errno. started stays false
        // on this path, so the warning below reports this code.
        error = errno;
    } else if (start) {
        started = start(updater, arguments, directory, &error);
    } else {
        qint64 pid = 0;
        started = QProcess::startDetached(updater, arguments, directory, &pid);
        // When errno holds 0, the failed start is logged as -1, so that it does not read like a
        // success.
        if (!started)
            error = errno ? errno : -1;
    }
    if (!started) {
        QEL_LOG(qel::log::Warning, Category, "Couldn't create child process %d\n", error);
        return;
    }
    // Reached only once the updater has started; each failure above returns first and keeps the
    // program open.
    vyr::support::NativeCommands::run(QStringLiteral("exit"));
}

} // namespace support
} // namespace commands
} // namespace vyr
