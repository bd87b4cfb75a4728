#pragma once

#include "vyr/VyrExport.h"

#include <QByteArray>
#include <QString>

namespace vyr {
namespace crash {

/// A crash folder as the crash-report program accepts it: the folder named by --dir= is
/// a directory (not a symbolic link) whose name is a braced GUID, and it holds
/// "<name>.crashlog" as a plain file, where name is a plain file name.
class VYR_EXPORT ReportFolder
{
public:
    /// Checks the arguments; false with the reason in error.
    bool open(const QString &folder, const QString &name, QString *error);

    QString folder() const { return m_Folder; }
    QString name() const { return m_Name; }
    QString crashLogPath() const;
    /// The exception section of the crash log (at most its first 256 KiB are read); empty
    /// when there is none.
    QString exceptionSection() const;

    /// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits.
    static bool isBracedGuid(const QString &text);
    /// Whether the text is usable as one file name (no "/", not "." or "..", not empty).
    static bool isPlainName(const QString &text);
    /// The exception section of crash-log text: from its heading up to the next section's
    /// heading or the end.
    static QString exceptionSectionOf(const QByteArray &log);

private:
    QString m_Folder;
    QString m_Name;
};

} // namespace crash
} // namespace vyr
