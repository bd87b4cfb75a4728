#include "tolvern/run/PathCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace tolvern {

bool PathCheck::isSafeRelative(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QLatin1Char(':')) || path.contains(QChar(0)))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &segment : segments)
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;
}

bool PathCheck::isInside(const QString &folder, const QString &path)
{
    if (!isSafeRelative(path))
        return false;
    const QString base = QFileInfo(folder).canonicalFilePath();
    if (base.isEmpty())
        return false;
    const QString basePrefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
    QString current = base;
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        current += QLatin1Char('/') + segment;
        const QFileInfo info(current);
        if (!info.exists() && !info.isSymLink())
            return true; // the rest does not exist yet: no link can lead out of it
        const QString resolved = info.canonicalFilePath();
        if (resolved.isEmpty() || !resolved.startsWith(basePrefix))
            return false;
    }
    return true;
}

} // namespace tolvern
