/*
 * Accepts a folder and a program name only if they lead to a crash log, then cuts the exception
 * section out of that log. A successful open() has to come first, because it stores the folder and
 * name from which crashLogPath() and exceptionSection() build their path. The static routines work
 * on their arguments alone.
 */
#include "vyr/crash/ReportFolder.h"

#include <QFile>
#include <QFileInfo>

namespace vyr {
namespace crash {

namespace {
// The search compares bytes, so this spelling must equal the one in the log.
const char *const ExceptionHeading = "Excpetion Infos:";
const char *const NextHeading = "\n\nSystem Infos:";
const qint64 MaxLogRead = 256 * 1024;
} // namespace

bool ReportFolder::isBracedGuid(const QString &text)
{
    if (text.size() != 38 || text.front() != QLatin1Char('{') || text.back() != QLatin1Char('}'))
        return false;
    for (int i = 1; i < 37; ++i) {
        const QChar c = text.at(i);
        // With the brace at index 0, eight digits fill 1 to 8, so the hyphens of 8-4-4-4-12 fall
        // on 9, 14, 19 and 24.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

bool ReportFolder::isPlainName(const QString &text)
{
    return !text.isEmpty() && text.size() <= 255 && !text.contains(QLatin1Char('/')) &&
           !text.contains(QChar(0)) && text != QLatin1String(".") && text != QLatin1String("..");
}

bool ReportFolder::open(const QString &folder, const QString &name, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QString trimmed = folder;
    // QFileInfo::fileName() is empty for a path that ends in a slash, which would fail the GUID
    // test.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QFileInfo info(trimmed);
    if (!isBracedGuid(info.fileName()))
        return fail(QStringLiteral("'%1' is not a crash folder").arg(folder));
    // isDir() follows links, so a link to a directory has to be caught by its own test.
    if (info.isSymLink() || !info.isDir())
        return fail(QStringLiteral("'%1' is not a folder").arg(folder));
    if (!isPlainName(name))
        return fail(QStringLiteral("'%1' is not a program name").arg(name));
    const QFileInfo log(trimmed + QLatin1Char('/') + name + QStringLiteral(".crashlog"));
    if (log.isSymLink() || !log.isFile())
        return fail(QStringLiteral("'%1' holds no crash log of %2").arg(folder, name));
    // Stored only after the last check, so a failed open() keeps the earlier values.
    m_Folder = info.absoluteFilePath();
    m_Name = name;
    return true;
}

QString ReportFolder::crashLogPath() const
{
    return m_Folder + QLatin1Char('/') + m_Name + QStringLiteral(".crashlog");
}

QString ReportFolder::exceptionSection() const
{
    QFile file(crashLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return exceptionSectionOf(file.read(MaxLogRead));
}

QString ReportFolder::exceptionSectionOf(const QByteArray &log)
{
    const int start = log.indexOf(ExceptionHeading);
    if (start < 0)
        return QString();
    int end = log.indexOf(NextHeading, start);
    // Without a next heading, also when it lies past the part that was read, the section runs to
    // the end of the bytes given.
    if (end < 0)
        end = log.size();
    return QString::fromLocal8Bit(log.mid(start, end - start)).trimmed();
}

} // namespace crash
} // namespace vyr
