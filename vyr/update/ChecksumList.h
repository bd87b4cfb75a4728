#pragma once

#include "vyr/VyrExport.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vyr {
namespace update {

/// The update server's checksum list ("md5sums.txt"): UTF-8 lines "<md5> *<path>".
///
/// Each line is trimmed; empty lines and lines beginning with "#" are skipped; in every
/// other line the pattern "([a-z0-9]{32}) \*([/\\\w\._-]+)$" is searched (not anchored at
/// the start): the digest in lower-case, one blank and "*", then the path (letters,
/// digits, "_", ".", "-", "/", "\", no blanks). Leading "./" of the path are dropped; a
/// path listed twice keeps the later line. Lines without a match are rejected.
///
/// The reader only parses: whether a path is safe to open is the caller's to decide.
class VYR_EXPORT ChecksumList
{
public:
    struct Line
    {
        int number = 0;   ///< from 1
        QString text;     ///< trimmed
        QString path;     ///< empty for a rejected line
        QString listedPath; ///< the path as listed, before leading "./" were dropped
        QString digest;
    };

    static ChecksumList parse(const QByteArray &utf8);
    static ChecksumList parse(const QString &text);

    /// Path → digest, ordered by path.
    const QMap<QString, QString> &entries() const { return m_Entries; }
    /// The accepted lines in file order (a path listed twice appears twice).
    const QList<Line> &acceptedLines() const { return m_Accepted; }
    /// The lines that are neither empty, nor comments, nor entries, in file order.
    const QList<Line> &rejectedLines() const { return m_Rejected; }

private:
    QMap<QString, QString> m_Entries;
    QList<Line> m_Accepted;
    QList<Line> m_Rejected;
};

} // namespace update
} // namespace vyr
