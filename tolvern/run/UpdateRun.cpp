/*
 * Drives one update. start() checks the settings on the caller's thread and launches the worker,
 * where run() loads the checksum list, compares the installation with it and downloads what
 * differs into verified temporary files. installFiles() later moves these into the installation,
 * keeping a backup of each replaced file until its copy has succeeded. m_RemoteSums carries the
 * digests from the comparison to the downloads, and m_Downloads carries the files from there to
 * the installation. The public settings must be filled in before start(), and failures end in
 * finish() with the first problem that was noted.
 */
#include "tolvern/run/UpdateRun.h"

#include "tolvern/app/RunFolders.h"
#include "tolvern/run/ExclusiveLock.h"
#include "tolvern/run/FileCheck.h"
#include "tolvern/run/PathCheck.h"
#include "tolvern/run/UpdateView.h"
#include "vyr/updater/config/Config.h"
#include "vyr/updater/config/Node.h"
#include "vyr/updater/io/HttpClient.h"
#include "vyr/updater/log/Log.h"
#include "vyr/updater/util/MD5.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <exception>

#include <unistd.h>

namespace tolvern {

namespace {
const QLatin1String supportPrefix("tolvern/");
/// The checksum list is held in memory; no server can make it larger than this.
constexpr qint64 maxChecksumList = 16 * 1024 * 1024;

QString tr(const char *text)
{
    return QCoreApplication::translate("ProgressWindow", text);
}

using namespace vyr::log;

/// The server's host and port of "host[:port]" (443 when none is given).
bool splitServer(const QString &server, QString *host, int *port)
{
    // With a scheme in front QUrl can split the text: "host:8443" gives port 8443, a plain "host"
    // gives 443.
    const QUrl parsed(QStringLiteral("https://") + server);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    *host = parsed.host(QUrl::FullyDecoded);
    *port = parsed.port(443);
    return true;
}

/// A downloaded file as it is written: every byte goes to the file and the digest.
class HashingWriter : public QIODevice
{
public:
    explicit HashingWriter(QFile *file) : mp_File(file), m_Hash(QCryptographicHash::Md5) {}
    QString digest() const { return QString::fromLatin1(m_Hash.result().toHex()); }
    // Bytes already hashed cannot be taken back, so the only seek that succeeds is one to the
    // start before anything was written.
    bool seek(qint64 position) override { return position == 0 && pos() == 0 ? QIODevice::seek(0) : false; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // Hashes just the bytes the file accepted, so after a short write the digest still
        // describes what was handed to the file.
        const qint64 written = mp_File->write(data, size);
        if (written > 0)
            m_Hash.addData(data, int(written));
        if (written < 0)
            setErrorString(mp_File->errorString());
        return written;
    }

private:
    QFile *mp_File;
    QCryptographicHash m_Hash;
};

bool isElf(const QString &file)
{
    QFile f(file);
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // \x7f escape. A file shorter than four bytes does not match.
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x7f" "ELF", 4);
}
} // namespace

UpdateRun::UpdateRun(UpdateView *view)
    : mp_View(view)
    , mp_Files(new FileOperations)
{
}

// The order matters: the abort flag lets the worker end early, and it must have ended before
// cleanup() takes away the files it uses.
UpdateRun::~UpdateRun()
{
    requestAbort();
    wait();
    cleanup();
}

// Takes ownership of the object. Call it before start(), since the worker uses the operations
// without a lock.
void UpdateRun::setFileOperations(FileOperations *operations)
{
    mp_Files.reset(operations);
}

void UpdateRun::wait()
{
    // Not joinable when start() refused the settings or an earlier call has joined already, so
    // calling again does nothing.
    if (m_Worker.joinable())
        m_Worker.join();
}

// Later messages are often mere consequences. After "Couldn't download file" follows "Update
// aborted", and finish() should report the former. The mutex is needed because problems are noted
// on the worker and on the caller's thread.
void UpdateRun::keepFirstProblem(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_ProblemMutex);
    if (m_FirstProblem.isEmpty())
        m_FirstProblem = text;
}

void UpdateRun::warning(const QString &text)
{
    keepFirstProblem(text);
    // The namespace is spelled out because the member of the same name hides the log function;
    // without it the method would call itself.
    vyr::log::warning(text);
}

void UpdateRun::critical(const QString &text)
{
    keepFirstProblem(text);
    vyr::log::critical(text);
}

QString UpdateRun::failure() const
{
    std::lock_guard<std::mutex> lock(m_ProblemMutex);
    return m_FirstProblem.isEmpty() ? tr("it stopped without saying why") : m_FirstProblem;
}

void UpdateRun::configureClient(vyr::io::HttpClient &client) const
{
    client.addHeaders(headers);
    // Passes the flag's address, so an abort raised after this call can still be seen by the
    // client.
    client.setAbortFlag(&m_AbortRequested);
    client.setExtraCaFile(caFile);
    client.setStallTimeoutMs(stallTimeoutMs);
}

void UpdateRun::start()
{
    // A bad directory does not end the checks, so a bad URL is logged as well. Of the URL tests
    // only the first that fails is reported, and finish() names the earliest problem of all.
    bool failed = false;
    if (!QFileInfo(dir).isDir()) {
        critical(tr("'%1' is not a valid directory - abort").arg(dir));
        failed = true;
    }
    const QUrl parsed(url, QUrl::TolerantMode);
    QString serverHost;
    int serverPort = 443;
    const bool serverKnown = splitServer(server, &serverHost, &serverPort);
    // Only HTTPS: files and plug-ins checked by sums from the same server are only as
    // trustworthy as the connection they came over.
    if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("https")) {
        critical(tr("'%1' is not a valid update url - abort").arg(url));
        failed = true;
    } else if (!serverKnown || parsed.host(QUrl::FullyDecoded) != serverHost || parsed.port(443) != serverPort) {
        critical(tr("Invalid host '%1' selected - abort").arg(parsed.host(QUrl::FullyDecoded)));
        failed = true;
    } else if (!parsed.path(QUrl::FullyDecoded).endsWith(QLatin1String("md5sums.txt"))) {
        critical(tr("Invalid path '%1' specified - abort").arg(parsed.path(QUrl::FullyDecoded)));
        failed = true;
    }
    if (failed) {
        mp_View->finish(failure());
        return;
    }

    m_TempDir = RunFolders::create(QStringLiteral("tolvern_"), false, &m_TempDirLock);
    if (m_TempDir.isEmpty()) {
        warning(tr("Could not create temporary directory."));
        mp_View->finish(failure());
        return;
    }
    debug(QStringLiteral("Creating temp-directory: %1").arg(m_TempDir));
    m_BaseUrl = url.left(url.size() - 11);
    // Started last, when the members the worker reads have been set; creating the thread makes
    // those values visible to it.
    m_Worker = std::thread([this] { run(); });
}

void UpdateRun::run()
{
    // An exception that left the thread function would end the whole program, so it is turned into
    // a failed finish here.
    try {
        // Waits before anything is loaded, so a program that stays in use costs no download.
        if (!exec.isEmpty() && !waitForExclusiveLock(exec, firstLockTries)) {
            warning(tr("Couldn't get exclusive access to file '%1'").arg(exec));
            warning(tr("Update aborted"));
            mp_View->finish(failure());
            return;
        }
        mp_View->setProgress(-1);
        vyr::io::HttpClient client;
        configureClient(client);
        // Limits this client alone; downloadFiles() uses one of its own, without this limit.
        client.setMaxBody(maxChecksumList);
        info(tr("Loading update informations"));
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        if (!client.get(buffer, QUrl(url))) {
            warning(tr("Couldn't load update informations: %1").arg(client.getError()));
            mp_View->setProgress(0);
            mp_View->finish(failure());
            return;
        }
        const QStringList changed = checkLocalFiles(QString::fromUtf8(buffer.data()));
        if (changed.isEmpty()) {
            info(tr("Your installation is up to date"));
            // An empty text tells the view that the run succeeded.
            mp_View->finish(QString());
            return;
        }
        downloadFiles(changed);
    } catch (const std::exception &e) {
        critical(QString::fromLocal8Bit(e.what()));
        mp_View->finish(failure());
    }
}

QStringList UpdateRun::checkLocalFiles(const QString &content)
{
    return FileCheck::checkLocalFiles(dir, m_TempDir, content, m_RemoteSums,
                                      [this](int percent) { mp_View->setProgress(percent); });
}

// Returns the open temporary file once its digest matches, or null after logging the reason. The
// file on disk lives as long as the last shared pointer to it, so each early return also removes
// what was written.
QSharedPointer<QTemporaryFile> UpdateRun::fetchVerified(vyr::io::HttpClient &client, const QString &serverPath)
{
    QSharedPointer<QTemporaryFile> file(new QTemporaryFile(m_TempDir + QStringLiteral("/tolvern_XXXXXX.bin")));
    if (!file->open()) {
        warning(tr("Couldn't create temporary file"));
        return {};
    }
    // Hashes while downloading, which spares a second pass over the file.
    HashingWriter writer(file.data());
    writer.open(QIODevice::WriteOnly);
    const bool fetched = client.get(writer, QUrl(m_BaseUrl + QStringLiteral("files/") + serverPath),
                                    [this](quint64 done, quint64 total) { mp_View->setDownloadProgress(done, total); });
    if (!fetched) {
        warning(tr("Couldn't download file: %1").arg(client.getError()));
        return {};
    }
    // Later steps copy the file by name, so buffered bytes must reach it first; a write error held
    // back until now also shows here.
    if (!file->flush()) {
        warning(tr("Error while writing to temporary file: %1").arg(file->errorString()));
        return {};
    }
    const QString digest = writer.digest();
    // A path without an entry yields an empty text, which cannot equal a 32-digit digest.
    const QString listed = m_RemoteSums.value(serverPath);
    debug(QStringLiteral("%1 %2 %3").arg(serverPath, digest, listed));
    if (digest != listed) {
        warning(tr("Calculated checksum of downloaded file '%1' differs from remote one.").arg(serverPath));
        return {};
    }
    debug(QStringLiteral("Checksum of '%1' is ok").arg(serverPath));
    return file;
}

// Puts a support file below the run's own folder: "tolvern/a.bin" arrives here as "a.bin". The
// path is checked again because the folder's contents may have changed since the list was read.
bool UpdateRun::storeSupportFile(QTemporaryFile &file, const QString &relative)
{
    const QString target = m_TempDir + QLatin1Char('/') + relative;
    const QString refusal = PathCheck::insideRefusal(m_TempDir, relative);
    if (!refusal.isEmpty()) {
        warning(tr("Refused update support file '%1': %2").arg(relative, refusal));
        return false;
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        warning(tr("Could not create temporary directory."));
        return false;
    }
    // QFile::copy() does not overwrite, so a file left at this name has to go first.
    QFile::remove(target);
    if (!QFile::copy(file.fileName(), target)) {
        warning(tr("Could not copy update file to temp: %1").arg(file.errorString()));
        return false;
    }
    // Recorded after the copy succeeded; cleanup() deletes just the support files named in this
    // list.
    m_SupportFiles.append(relative);
    return true;
}

bool UpdateRun::downloadOne(vyr::io::HttpClient &client, const QString &path)
{
    // Matches support paths with a further folder. "tolvern/plug/x.bin" is noted as "plug/x.bin"
    // and not downloaded here, while "tolvern/x.bin" does not match and is fetched.
    static const QRegularExpression pluginFile(QStringLiteral("^tolvern/([\\w._-]+/.*)$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch plugin = pluginFile.match(path);
    if (plugin.hasMatch()) {
        debug(QStringLiteral("Skipping plugin-update file: %1").arg(path));
        m_PluginFiles.append(plugin.captured(1));
        return true;
    }
    message(tr("Downloading file: %1").arg(path));
    const QSharedPointer<QTemporaryFile> file = fetchVerified(client, path);
    if (!file)
        return false;
    if (!path.startsWith(supportPrefix)) {
        // Storing the pointer keeps the temporary file until cleanup(). A support file's temporary
        // one is gone when this method returns, as its copy is already in place.
        m_Downloads.insert(path, file);
        return true;
    }
    return storeSupportFile(*file, path.mid(supportPrefix.size()));
}

void UpdateRun::downloadFiles(const QStringList &paths)
{
    vyr::io::HttpClient client;
    configureClient(client);
    info(QLatin1Char('\n') + tr("Downloading files"));
    mp_View->setProgress(0);
    bool ok = true;
    // Caught here and not left to run(), so that an exception takes the same way out as a failed
    // download, cleanup included.
    try {
        int k = 0;
        for (const QString &path : paths) {
            if (!downloadOne(client, path)) {
                ok = false;
                break;
            }
            ++k;
            mp_View->setProgress(int(qint64(k) * 100 / paths.size()));
            // Also tested after the last file, so an abort at that point still ends the run before
            // anything is installed.
            if (abortRequested()) {
                ok = false;
                break;
            }
        }
    } catch (const std::exception &e) {
        critical(QString::fromLocal8Bit(e.what()));
        ok = false;
    }
    if (!ok) {
        mp_View->setProgress(0);
        // Works out as 0 percent, which hides the download line.
        mp_View->setDownloadProgress(0, ~quint64(0));
        warning(tr("Update aborted"));
        cleanup();
        mp_View->finish(failure());
        return;
    }
    // Asked a second time because the program may have been started while the files were loading.
    if (!exec.isEmpty() && !waitForExclusiveLock(exec, secondLockTries)) {
        warning(tr("Couldn't get exclusive access to file '%1'").arg(exec));
        warning(tr("Update aborted"));
        cleanup();
        mp_View->finish(failure());
        return;
    }
    mp_View->setAbortEnabled(false);
    runPreActions();
}

// Returns true as soon as the file is free. A positive number of tries sets a limit; zero or less
// waits until the file is free or an abort comes. With 3 tries the file is tested once up front
// and then three times about a second apart, showing 33, 66 and 100 percent before giving up.
bool UpdateRun::waitForExclusiveLock(const QString &file, int tries)
{
    if (isFileFree(file))
        return true;
    info(QLatin1Char('\n') + tr("Waitting for exclusive file lock to file '%1'").arg(file));
    mp_View->setProgress(tries < 0 ? -1 : 0);
    int attempts = 0;
    while (!abortRequested()) {
        if (isFileFree(file))
            return true;
        if (tries > 0) {
            ++attempts;
            mp_View->setProgress(int(qint64(attempts) * 100 / tries));
            if (attempts >= tries)
                return false;
        }
        // One attempt a second, but an abort is seen within a tenth.
        for (int i = 0; i < 10 && !abortRequested(); ++i)
            QThread::msleep(100);
    }
    mp_View->setProgress(0);
    return false;
}

// Ends the run without removing the temporary files; these stay until restart() or the destructor
// calls cleanup().
void UpdateRun::abortRun()
{
    mp_View->setProgress(0);
    warning(tr("Update aborted"));
    mp_View->finish(failure());
}

// Replaces or adds each downloaded file. For "bin/a" the old file becomes "bin/a.bak", the new one
// is copied to "bin/a", and the backup is deleted. Trouble with a backup is noted in failed and
// the loop goes on; a refused path, a failed copy or a missing folder ends the run at once. Files
// installed before that point stay in place.
void UpdateRun::installFiles()
{
    info(QLatin1Char('\n') + tr("Installing downloaded files to %1").arg(dir));
    mp_View->setProgress(0);
    bool failed = false;
    int k = 0;
    for (auto it = m_Downloads.constBegin(); it != m_Downloads.constEnd(); ++it) {
        const QString &relative = it.key();
        const QString target = dir + QLatin1Char('/') + relative;
        const QString backup = target + QStringLiteral(".bak");
        const QString source = it.value()->fileName();
        // The installation may have changed since the check: never write through a link
        // leading out of it.
        QString refusal = PathCheck::insideRefusal(dir, relative);
        // The backup name is written to as well, so it has to pass the same check.
        if (refusal.isEmpty())
            refusal = PathCheck::insideRefusal(dir, relative + QStringLiteral(".bak"));
        if (!refusal.isEmpty()) {
            warning(tr("Couldn't copy downloaded file as '%1'").arg(target) + QStringLiteral(": ") + refusal);
            abortRun();
            return;
        }
        // rename() below does not overwrite, so an old backup would block it.
        if (mp_Files->exists(backup) && !mp_Files->remove(backup)) {
            warning(tr("Couldn't delete old backup file '%1'").arg(backup));
            failed = true;
            continue;
        }
        if (mp_Files->exists(target)) {
            // Read before the rename, since afterwards nothing is left at this path to ask.
            const int mode = mp_Files->mode(target);
            if (!mp_Files->rename(target, backup)) {
                warning(tr("Couldn't create backup of file '%1'").arg(target));
                failed = true;
                continue;
            }
            // The new file takes over the old one's permissions, or 0644 when they could not be
            // read.
            if (!mp_Files->copy(source, target, mode >= 0 ? unsigned(mode) : 0644u)) {
                warning(tr("Couldn't copy downloaded file as '%1'").arg(target));
                // A partial copy would keep the backup from getting its name back.
                if (mp_Files->exists(target))
                    mp_Files->remove(target);
                if (!mp_Files->rename(backup, target))
                    critical(tr("Couldn't restore local file '%1' from backup").arg(target));
                abortRun();
                return;
            }
            // The new file is in place by now, so it is reported as installed although the run
            // will end as failed.
            if (!mp_Files->remove(backup)) {
                warning(tr("Couldn't delete backup file '%1'").arg(backup));
                failed = true;
            }
            message(tr("File '%1' successfully installed").arg(relative));
        } else {
            const QString folder = QFileInfo(target).absolutePath();
            if (!QFileInfo(folder).isDir()) {
                message(tr("Creating direcotry '%1'").arg(folder));
                if (!mp_Files->makePath(folder)) {
                    critical(tr("Couldn't create directory '%1'").arg(folder));
                    abortRun();
                    return;
                }
            }
            // A new file has no earlier mode to take over, so its first bytes decide: ELF files
            // become executable, all others, scripts included, do not.
            if (!mp_Files->copy(source, target, isElf(source) ? 0755u : 0644u)) {
                warning(tr("Couldn't copy downloaded file as '%1'").arg(target));
                abortRun();
                return;
            }
            message(tr("New file '%1' successfully installed").arg(relative));
        }
        // Files skipped by continue are not counted, so the bar stops short of 100 when a backup
        // step failed.
        ++k;
        mp_View->setProgress(int(qint64(k) * 100 / m_Downloads.size()));
    }
    // An abort is looked at here and not inside the loop, so it does not stop the installation
    // between two files.
    if (failed || abortRequested()) {
        abortRun();
        return;
    }
    runPostActions();
}

// Decides how a completed run ends. If this run fetched an update.xml whose path differs from the
// run's own, say "next" instead of "main", the view is asked to offer a restart, and this takes
// precedence over an abort. It must run before cleanup(), which drops the downloaded file it
// reads.
void UpdateRun::checkForRestart()
{
    const auto update = m_Downloads.constFind(QStringLiteral("update.xml"));
    if (update != m_Downloads.constEnd()) {
        vyr::config::Config config;
        // An update.xml that cannot be loaded or names no path counts as no change, and the run
        // ends normally.
        if (config.load(update.value()->fileName())) {
            const vyr::config::Node *node = config.getNode(QStringLiteral("path"));
            if (node && !node->getValue().isEmpty() && node->getValue() != path) {
                mp_View->restartNeeded();
                return;
            }
        }
    }
    if (abortRequested()) {
        mp_View->setProgress(0);
        warning(tr("Update aborted"));
        cleanup();
        mp_View->finish(failure());
        return;
    }
    mp_View->finish(QString());
}

// Called from the worker and from the thread that owns the run, hence the mutex. It may run
// several times: the lists are empty and the lock is -1 after the first call, so a repeat finds
// little to do.
void UpdateRun::cleanup()
{
    QMutexLocker lock(&m_CleanupMutex);
    m_Downloads.clear(); // the temporary files remove themselves
    if (!m_TempDir.isEmpty()) {
        for (const QString &entry : qAsConst(m_SupportFiles)) {
            QFile::remove(m_TempDir + QLatin1Char('/') + entry);
            QString folder = QFileInfo(m_TempDir + QLatin1Char('/') + entry).absolutePath();
            // Climbs from the file's folder towards m_TempDir. rmdir() removes empty folders only,
            // so the climb ends at the first one still in use; for "a/x" it removes "a" and stops,
            // as m_TempDir itself lacks the trailing slash.
            while (folder.startsWith(m_TempDir + QLatin1Char('/')) && QDir().rmdir(folder))
                folder = QFileInfo(folder).absolutePath();
        }
        // The marker has to go before the folder, because rmdir() fails while anything is left
        // inside.
        QFile::remove(m_TempDir + QLatin1Char('/') + QLatin1String(RunFolders::MarkerName));
        QDir().rmdir(m_TempDir);
    }
    // Whatever is left is now free for the next start to remove.
    if (m_TempDirLock >= 0)
        ::close(m_TempDirLock);
    // Prevents a second call from closing a descriptor number that has been given to another file
    // meanwhile.
    m_TempDirLock = -1;
    m_SupportFiles.clear();
}

// Gives up this run's files and folder lock first, then starts the installation's own program with
// no arguments and dir as its working directory. False means that the program is missing, not
// executable or did not start.
bool UpdateRun::restart()
{
    cleanup();
    const QString program = dir + QStringLiteral("/tolvern");
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable()) {
        warning(tr("Could not find the update program in the application directory."));
        return false;
    }
    // Detached, so that the new process goes on after this one ends.
    return QProcess::startDetached(program, QStringList(), dir);
}

} // namespace tolvern
