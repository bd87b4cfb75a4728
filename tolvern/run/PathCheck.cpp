/*
 * Judges a path in two stages, first its text and then what it meets on disk. The refusal methods
 * do the work and return a reason, or an empty string for acceptance; the bool methods only test
 * for that empty string. The shape check has to come first, because the walk over the segments
 * relies on there being no empty, "." or ".." segment.
 */
#include "tolvern/run/PathCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace tolvern {

QString PathCheck::shapeRefusal(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("the path is empty");
    if (path.startsWith(QLatin1Char('/')))
        return QStringLiteral("the path is absolute");
    if (path.contains(QLatin1Char('\\')))
        return QStringLiteral("the path holds a backslash");
    if (path.contains(QLatin1Char(':')))
        return QStringLiteral("the path holds a colon");
    if (path.contains(QChar(0)))
        return QStringLiteral("the path holds a null character");
    // Empty parts are kept so that "a//b" and "a/" are refused.
    const QStringList segments = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &segment : segments) {
        if (segment.isEmpty())
            return QStringLiteral("the path has an empty segment");
        if (segment == QLatin1String("."))
            return QStringLiteral("the path has a \".\" segment");
        if (segment == QLatin1String(".."))
            return QStringLiteral("the path has a \"..\" segment");
    }
    return QString();
}

bool PathCheck::isSafeRelative(const QString &path)
{
    return shapeRefusal(path).isEmpty();
}

QString PathCheck::insideRefusal(const QString &folder, const QString &path)
{
    const QString shape = shapeRefusal(path);
    if (!shape.isEmpty())
        return shape;
    const QString base = QFileInfo(folder).canonicalFilePath();
    if (base.isEmpty())
        return QStringLiteral("the folder %1 does not exist").arg(folder);
    // The closing slash keeps "/opt/app2" from passing as inside "/opt/app". The root already ends
    // in one.
    const QString basePrefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
    QString current = base;
    // Grows the path one segment at a time: "bin/x" checks base/bin, then base/bin/x, so a link is
    // noticed wherever it stands.
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        current += QLatin1Char('/') + segment;
        const QFileInfo info(current);
        // A dangling link does not exist for exists() but must not count as a missing part. It
        // goes on to the next test, where its empty canonical path refuses it.
        if (!info.exists() && !info.isSymLink())
            return QString(); // the rest does not exist yet: no link can lead out of it
        const QString resolved = info.canonicalFilePath();
        if (resolved.isEmpty() || !resolved.startsWith(basePrefix))
            return QStringLiteral("the path leads out of %1 through a symbolic link").arg(folder);
    }
    return QString();
}

bool PathCheck::isInside(const QString &folder, const QString &path)
{
    return insideRefusal(folder, path).isEmpty();
}

} // namespace tolvern
