#pragma once

#include "tolvern/run/FileOperations.h"

#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class QTemporaryFile;

namespace vyr {
namespace io {
class HttpClient;
}
namespace config {
class Node;
}
} // namespace vyr

namespace tolvern {

class UpdateView;

/// One update run: the start checks (GUI thread), then in one worker thread the checksum
/// list, the comparison with the installation, the verified downloads into private
/// temporary files, the pre-actions, the installation behind ".bak" backups, the
/// post-actions and the restart check. Every step ends in the view's finish or restart
/// notice. Downloads come only over HTTPS from the configured server; nothing is written
/// outside the installation folder and the run's private work folder.
///
/// Owner: the program's start-up; the view outlives the run. The destructor requests an
/// abort, joins the worker (bounded by the stall time-out) and removes the work files.
class UpdateRun
{
public:
    explicit UpdateRun(UpdateView *view);
    ~UpdateRun();
    UpdateRun(const UpdateRun &) = delete;
    UpdateRun &operator=(const UpdateRun &) = delete;

    // Set before start, on the GUI thread.
    QString dir;
    QString url;
    QString path;
    QString exec;
    QMap<QString, QString> headers;
    /// host[:port] of the update server, the only one accepted.
    QString server;
    /// An extra trusted certificate file; empty for the system's only.
    QString caFile;
    /// Attempts of the first and second lock waits, one a second.
    int firstLockTries = 120;
    int secondLockTries = 30;
    /// No data for this long fails a transfer.
    int stallTimeoutMs = 60000;

    /// Replaces the file operations of the installation (tests); owned.
    void setFileOperations(FileOperations *operations);

    /// GUI thread, once: checks dir and url, creates the private work folder and starts
    /// the worker; a failed check ends in finish(true).
    void start();
    /// Any thread: asks the worker to stop at its next check point.
    void requestAbort() { m_AbortRequested.store(true); }
    bool abortRequested() const { return m_AbortRequested.load(); }
    /// Waits for the worker to end.
    void wait();
    /// Removes the downloaded and support files and the empty work folder. Either thread.
    void cleanup();
    /// GUI thread: cleanup, then starts the installation's tolvern without arguments.
    /// False (with a warning) when there is none.
    bool restart();

    QString tempDir() const { return m_TempDir; }

    // The steps, on the worker thread (public for the tests of single steps).
    void run();
    QStringList checkLocalFiles(const QString &content);
    void downloadFiles(const QStringList &paths);
    bool waitForExclusiveLock(const QString &file, int tries);
    void runPreActions();
    void installFiles();
    void runPostActions();
    void checkForRestart();
    /// Interprets the action elements; sets error when a plug-in call or its files failed.
    void runActions(const vyr::config::Node *actions, bool &error);
    bool checkRegistry(const QString &spec);
    bool callPlugin(const QString &call);
    bool downloadPluginFiles(const QString &prefix);
    /// The plug-ins' log entry (worker thread): UTF-8 text, by prefix "Debug: " (dropped),
    /// "Warning: ", "Critical: ", "Fatal: " (ends the updater with 1), "Info: ", else a message.
    static void pluginLog(const char *text, std::int32_t length);

private:
    bool downloadOne(vyr::io::HttpClient &client, const QString &path);
    /// Fetches files/<serverPath> into a private temporary file and checks its digest; null
    /// on failure (logged).
    QSharedPointer<QTemporaryFile> fetchVerified(vyr::io::HttpClient &client, const QString &serverPath);
    /// Copies a verified file to the work folder as relative; false on failure (logged).
    bool storeSupportFile(QTemporaryFile &file, const QString &relative);
    void runActionsOf(const QString &element, bool pre);
    void abortRun();
    void configureClient(vyr::io::HttpClient &client) const;
    /// The run's own warnings and critical messages: logged, and the first one kept as the
    /// reason the final line gives when the run fails. Either thread.
    void warning(const QString &text);
    void critical(const QString &text);
    /// Why the run failed: its first problem.
    QString failure() const;
    void keepFirstProblem(const QString &text);

    UpdateView *mp_View;
    mutable std::mutex m_ProblemMutex;
    QString m_FirstProblem;
    std::unique_ptr<FileOperations> mp_Files;
    QString m_BaseUrl;
    QString m_TempDir;
    int m_TempDirLock = -1; ///< held while the work folder is ours (RunFolders)
    QMap<QString, QString> m_RemoteSums;
    QMap<QString, QSharedPointer<QTemporaryFile>> m_Downloads;
    QStringList m_SupportFiles;
    QStringList m_PluginFiles;
    std::atomic<bool> m_AbortRequested{false};
    QMutex m_CleanupMutex;
    std::thread m_Worker;
};

} // namespace tolvern
