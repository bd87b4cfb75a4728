/*
 * Answers for one moment only and holds nothing open afterwards, so a caller that wants to wait
 * has to ask again.
 */
#include "tolvern/run/ExclusiveLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace tolvern {

bool isFileFree(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    // The exe links name the real file, so links in the given path are resolved before comparing.
    const QString canonical = QFileInfo(file).canonicalFilePath();
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : processes) {
        bool number = false;
        pid.toInt(&number);
        if (!number)
            continue;
        // An empty result, as for a process whose link may not be read, counts as no match.
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe"));
        if (!exe.isEmpty() && exe == canonical)
            return false;
    }
    return true;
}

} // namespace tolvern
