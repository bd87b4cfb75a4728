/*
 * Sorts the lines of a checksum list into accepted and rejected ones, and maps each accepted path
 * to its digest.
 */
#include "vyr/update/ChecksumList.h"

#include <QRegularExpression>

namespace vyr {
namespace update {

ChecksumList ChecksumList::parse(const QByteArray &utf8)
{
    return parse(QString::fromUtf8(utf8));
}

ChecksumList ChecksumList::parse(const QString &text)
{
    // \w as Unicode letters, digits and "_", like the list's producers meant it.
    static const QRegularExpression pattern(QStringLiteral("([a-z0-9]{32}) \\*([/\\\\\\w\\._-]+)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    ChecksumList list;
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    int number = 0;
    for (const QStringRef &raw : lines) {
        // Counted before the skips, so the number is the line's place in the file: an entry after
        // two comment lines gets 3.
        ++number;
        const QString line = raw.trimmed().toString();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        Line entry;
        entry.number = number;
        entry.text = line;
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch()) {
            list.m_Rejected.append(entry);
            continue;
        }
        entry.digest = match.captured(1);
        entry.path = match.captured(2);
        entry.listedPath = entry.path;
        while (entry.path.startsWith(QLatin1String("./")))
            entry.path.remove(0, 2);
        // A listed path of "./" matches the pattern but has nothing left here. It is rejected
        // without a digest, while listedPath still shows "./".
        if (entry.path.isEmpty()) {
            entry.digest.clear();
            list.m_Rejected.append(entry);
            continue;
        }
        // insert replaces the digest of a path seen before, while m_Accepted keeps both lines.
        list.m_Entries.insert(entry.path, entry.digest);
        list.m_Accepted.append(entry);
    }
    return list;
}

} // namespace update
} // namespace vyr
