/*
 * Makes the folders of a run and removes those whose run has ended, with flock on the folder as
 * the sign of life. create locks before it marks, and removeAbandoned deletes only marked folders
 * whose lock it can take itself. The kernel drops a lock with the last descriptor that shares it,
 * so a killed run needs no cleanup to be recognised. keepLockFromChildren stops started programs
 * from holding that lock longer than the run.
 */
#include "tolvern/app/RunFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvern {

namespace {

/// The folder opened for its lock, without following a link; -1 on failure.
int openFolder(const QByteArray &path, bool inheritable)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | (inheritable ? 0 : O_CLOEXEC));
}

bool isOurs(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

} // namespace

QString RunFolders::create(const QString &prefix, bool inheritable, int *lockFd)
{
    *lockFd = -1;
    // mkdtemp replaces the six X in this buffer, so path holds the real name afterwards.
    QByteArray path = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(path.data()))
        return QString();
    const QString folder = QFile::decodeName(path);
    const int fd = openFolder(path, inheritable);
    QFile marker(folder + QLatin1Char('/') + QLatin1String(MarkerName));
    // The lock comes first: a marked folder without it would look abandoned.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !marker.open(QIODevice::WriteOnly)) {
        if (fd >= 0)
            ::close(fd);
        // The marker has to go first, since rmdir removes only an empty folder.
        QFile::remove(marker.fileName());
        ::rmdir(path.constData());
        return QString();
    }
    // Only the presence of the marker as a regular file counts; nothing is written into it.
    marker.close();
    *lockFd = fd;
    return folder;
}

QStringList RunFolders::removeAbandoned(const QString &tempFolder)
{
    static const QRegularExpression shape(QStringLiteral("^(vyr|tolvern)_[A-Za-z0-9]{6}$"));
    QStringList removed;
    const QStringList names = QDir(tempFolder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : names) {
        if (!shape.match(name).hasMatch())
            continue;
        const QString folder = tempFolder + QLatin1Char('/') + name;
        const QByteArray path = QFile::encodeName(folder);
        struct stat before;
        if (::lstat(path.constData(), &before) != 0 || !isOurs(before))
            continue;
        struct stat marker;
        const QByteArray markerPath = path + '/' + MarkerName;
        if (::lstat(markerPath.constData(), &marker) != 0 || !S_ISREG(marker.st_mode))
            continue;
        const int fd = openFolder(path, false);
        if (fd < 0)
            continue;
        // The name could come to mean another folder between lstat and open; equal device and
        // inode numbers rule that out. LOCK_NB makes flock fail at once, instead of waiting, when
        // a run holds the lock.
        struct stat opened;
        // The folder locked is the folder looked at, and no live run holds it.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == before.st_dev && opened.st_ino == before.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (QDir(folder).removeRecursively())
                removed.append(folder);
        }
        ::close(fd);
    }
    return removed;
}

void RunFolders::keepLockFromChildren(const QString &folder)
{
    const QString target = QFileInfo(folder).canonicalFilePath();
    if (target.isEmpty())
        return;
    // Each entry is a link named after a descriptor number and points to the resolved path of what
    // is open, hence the canonical path for the comparison.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &name : descriptors.entryList(QDir::System | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int fd = name.toInt(&number);
        if (!number)
            continue;
        if (QFileInfo(descriptors.filePath(name)).symLinkTarget() != target)
            continue;
        // The other descriptor flags are kept, and this process goes on holding the lock.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

} // namespace tolvern
