/*
 * Moves the updater out of the installation before it works. runParent clears abandoned folders,
 * creates a locked one, copies the program there and execs the copy within the same process;
 * isPrivateCopy recognises a program file in such a folder. As execv returns only on failure, the
 * code after it is purely the error path.
 */
#include "tolvern/app/Relaunch.h"

#include "tolvern/app/RunFolders.h"
#include "tolvern/app/StartupLog.h"
#include "tolvern/options/Options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvern {

bool Relaunch::isPrivateCopy(const QString &programFile)
{
    const QFileInfo program(programFile);
    const QString folder = program.absolutePath();
    const QString name = QFileInfo(folder).fileName();
    // Ten is the four characters of "vyr_" plus the six that mkdtemp fills in.
    if (!name.startsWith(QLatin1String("vyr_")) || name.size() != 10)
        return false;
    // Both sides are resolved, so a temporary folder reached through a link still matches. A path
    // that does not exist resolves to an empty string.
    const QString parent = QFileInfo(QFileInfo(folder).absolutePath()).canonicalFilePath();
    if (parent.isEmpty() || parent != QFileInfo(QDir::tempPath()).canonicalFilePath())
        return false;
    struct stat info;
    // lstat does not follow links, so a link standing in for the folder fails the directory test.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    // The mask includes the set-id and sticky bits, so a mode such as 02700 is refused too.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

QStringList Relaunch::childArguments(const QStringList &arguments, const QString &ownFolder)
{
    QStringList result = arguments;
    result.append(QString::fromLatin1(childMarker));
    bool hasDir = false;
    bool hasPlatform = false;
    for (const QString &argument : arguments) {
        hasDir = hasDir || argument.startsWith(QLatin1String("--dir="));
        hasPlatform = hasPlatform || argument.startsWith(QLatin1String("--platform="));
    }
    // ownFolder is the folder of the installed program. The child runs from the temporary folder
    // and needs this argument to find the installation.
    if (!hasDir && QFileInfo(ownFolder + QStringLiteral("/update.xml")).isFile()) {
        result.append(QStringLiteral("--dir=") + ownFolder);
        startupLog(QStringLiteral("Appending dir: %1\n").arg(ownFolder));
    }
    if (!hasPlatform) {
        startupLog(QStringLiteral("Appending platform\n"));
        result.append(QStringLiteral("--platform=linux_x86_64"));
    }
    return result;
}

int Relaunch::runParent(const QStringList &arguments, const QString &programFile)
{
    startupLog(QStringLiteral("I'm the parent\n"));
    // What earlier runs that were killed left behind; a running instance's folders stay.
    for (const QString &left : RunFolders::removeAbandoned(QDir::tempPath()))
        startupLog(QStringLiteral("Removed %1, left by an earlier run that was stopped\n").arg(left));
    // The lock is inherited by the copy through execv and held until it ends.
    int lock = -1;
    const QString folder = RunFolders::create(QStringLiteral("vyr_"), true, &lock);
    if (folder.isEmpty()) {
        startupLog(QStringLiteral("Could not create temp dir: %1/vyr_XXXXXX\n").arg(QDir::tempPath()));
        return 1;
    }
    // The folder is deleted while its lock is still held, so another start cannot take it for
    // abandoned halfway through.
    const auto giveUp = [&folder, lock]() {
        QDir(folder).removeRecursively();
        ::close(lock);
        return 1;
    };
    const QString copy = folder + QStringLiteral("/tolvern");
    if (!QFile::copy(programFile, copy)
        || !QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        startupLog(QStringLiteral("Could not copy file %1 to %2\n").arg(programFile, copy));
        return giveUp();
    }
    startupLog(QStringLiteral("Copy file %1 to %2\n").arg(programFile, copy));

    const QStringList childArgs = childArguments(arguments, QFileInfo(programFile).absolutePath());
    // argv points into these byte arrays, so the list must be complete before the pointers are
    // taken and must live until execv.
    QList<QByteArray> bytes;
    bytes.append(QFile::encodeName(copy));
    QString commandLine = copy + QLatin1Char(' ');
    for (const QString &argument : childArgs) {
        bytes.append(argument.toLocal8Bit());
        commandLine += QLatin1Char('"') + argument + QStringLiteral("\" ");
    }
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    startupLog(QStringLiteral("Create process: %1").arg(commandLine));
    startupLog(QStringLiteral("\n"));
    ::execv(argv.front(), argv.data());
    // Saved first, because the output calls in startupLog may change errno.
    const int error = errno;
    startupLog(QStringLiteral("Couldn't create child process %1\n").arg(error));
    return giveUp();
}

} // namespace tolvern
