/*
 * Wraps single Qt and POSIX file calls. Failure is told by the return value alone, so logging and
 * recovery stay with the caller.
 */
#include "tolvern/run/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace tolvern {

bool FileOperations::exists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, which still occupies the name.
    return info.exists() || info.isSymLink();
}

bool FileOperations::remove(const QString &path)
{
    return QFile::remove(path);
}

bool FileOperations::rename(const QString &from, const QString &to)
{
    // QFile::rename() does not overwrite, so the target name must be free.
    return QFile::rename(from, to);
}

bool FileOperations::makePath(const QString &folder)
{
    return QDir().mkpath(folder);
}

bool FileOperations::copy(const QString &source, const QString &target, unsigned int mode)
{
    if (!QFile::copy(source, target))
        return false;
    // A copy whose mode cannot be set is removed again, so failure leaves no file with the wrong
    // permissions.
    if (::chmod(QFile::encodeName(target).constData(), mode_t(mode)) != 0) {
        QFile::remove(target);
        return false;
    }
    return true;
}

int FileOperations::mode(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the file type bits: 0100755 becomes 0755.
    return int(info.st_mode & 07777);
}

} // namespace tolvern
