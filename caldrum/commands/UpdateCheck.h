#pragma once

#include "caldrum/CaldrumExport.h"

#include "kernel/main/commands/Command.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace vyr {
namespace commands {
namespace support {

/// "updatecheck": compares the running installation with the update server over
/// verified HTTPS ("https://<server>/tolvern/qel/linux_x86_64", the server from
/// "settings/updateserver") and, when the server's build is newer or a listed file is
/// missing or differs, asks whether to close the program and start the updater
/// "<application folder>/tolvern". Writes today's date to "settings/lastupdatecheck"
/// before anything else, so a failed check counts as today's check too. A check that
/// cannot tell whether the installation is current (no build number, no checksum list
/// for the same build, an installed file it cannot read, its time up) fails with the
/// reason; it never says "up to date" then.
///
/// Runs in a thread of its own; the question and the updater's start happen later on the
/// application thread. Without a screen the question takes the logged answer "No". A
/// stopped check (the user, or the program's end through stopRunningChecks) ends at once,
/// logs "The update check was stopped" and asks nothing.
class CALDRUM_EXPORT UpdateCheck : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(UpdateCheck)

public:
    static const QString CommandName;
    static bool m_Registered;

    /// Asks the user: the answer to the title and text.
    using Question = std::function<QMessageBox::StandardButton(const QString &title, const QString &text)>;
    /// Starts a program detached: true when it started; errorCode takes the reason.
    using ProcessStart = std::function<bool(const QString &program, const QStringList &arguments,
                                            const QString &workingDirectory, int *errorCode)>;

    UpdateCheck();
    ~UpdateCheck() override;

    void execute() override;

    /// True when a listed file is missing below the installation or differs from its
    /// digest. Only listed paths equal to a file found by listFiles are opened.
    bool checkMd5Sums(const QString &text);
    /// Every plain file below the folder ("<folder>/<name>"), the folder's own files
    /// before those of its sub-folders; symbolic links, hidden and system entries are
    /// left out and not walked.
    static QStringList listFiles(const QString &path);
    /// Asks and starts the updater, on the application thread (handed over without
    /// waiting from any other thread).
    void doUpdate(QString changeLog);

    /// The base address of the server's files for this platform.
    static QUrl baseUrl();
    /// The installation the check compares (the application's folder unless set).
    static QString installationDirectory();
    static void setInstallationDirectory(const QString &path);
    /// Milliseconds the whole check may take, its three files together (60 s unless set;
    /// 0 or less sets the default again).
    static int deadlineMs();
    static void setDeadline(int milliseconds);
    /// Milliseconds a step of the check may go without progress (30 s unless set; 0 or
    /// less sets the default again).
    static int stallTimeoutMs();
    static void setStallTimeout(int milliseconds);
    /// Replace the question and the updater's start (tests); empty: the real ones.
    static void setQuestion(Question question);
    static void setProcessStart(ProcessStart start);

    static qel::main::Command *create();

    /// Stops every running check at once, and every check that starts later; the support
    /// module calls it when the program ends, so that exit never waits for a server that
    /// does not answer. Any thread.
    static void stopRunningChecks();

private:
    static void askAndStart(const QString &changeLog);
};

} // namespace support
} // namespace commands
} // namespace vyr
