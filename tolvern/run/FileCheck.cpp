/*
 * Finds out what an installation lacks. It walks the local folder, reads the server's list, passes
 * each listed path through the path checks and compares MD5 sums. The result is the list of paths
 * to fetch, while remoteSums keeps the accepted digests so that the downloads can be verified
 * against them. Paths beginning with "tolvern/" are support files and are judged against the work
 * folder instead of the installation.
 */
#include "tolvern/run/FileCheck.h"

#include "tolvern/run/PathCheck.h"
#include "vyr/update/ChecksumList.h"
#include "vyr/updater/log/Log.h"
#include "vyr/updater/util/MD5.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

namespace tolvern {

namespace {
const QLatin1String supportPrefix("tolvern/");

QString tr(const char *text)
{
    return QCoreApplication::translate("ProgressWindow", text);
}

// Linked folders are not entered, which also keeps the recursion from circling through a link to a
// parent folder.
void collect(const QString &folder, QStringList &files)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString &name : names)
        files.append(dir.filePath(name));
    const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : folders)
        collect(dir.filePath(name), files);
}
} // namespace

QStringList FileCheck::listFiles(const QString &folder)
{
    QStringList files;
    collect(folder, files);
    return files;
}

bool FileCheck::isAcceptedPath(const QString &dir, const QString &workDir, const QString &path)
{
    return pathRefusal(dir, workDir, path).isEmpty();
}

QString FileCheck::pathRefusal(const QString &dir, const QString &workDir, const QString &path)
{
    // The prefix is cut off first, so "tolvern/a.bin" is judged as "a.bin" below workDir. Without
    // a work folder there is nothing to resolve against, and only the shape is checked.
    if (path.startsWith(supportPrefix)) {
        const QString rest = path.mid(supportPrefix.size());
        return workDir.isEmpty() ? PathCheck::shapeRefusal(rest) : PathCheck::insideRefusal(workDir, rest);
    }
    return PathCheck::insideRefusal(dir, path);
}

QStringList FileCheck::checkLocalFiles(const QString &dir, const QString &workDir, const QString &content,
                                       QMap<QString, QString> &remoteSums, const Progress &progress)
{
    vyr::log::info(QLatin1Char('\n') + tr("Checking local files in %1").arg(dir));

    // Holds paths in the form the list uses: with dir "/opt/x", the file "/opt/x/bin/a" becomes
    // "bin/a".
    QSet<QString> local;
    const QString prefix = dir + QLatin1Char('/');
    for (const QString &file : listFiles(dir))
        local.insert(file.mid(prefix.size()));

    // Starts empty so that digests from an earlier list cannot vouch for a download.
    remoteSums.clear();
    const vyr::update::ChecksumList list = vyr::update::ChecksumList::parse(content);
    for (const auto &line : list.rejectedLines())
        vyr::log::debug(QStringLiteral("Invalid line: %1").arg(line.text));
    for (const auto &line : list.acceptedLines()) {
        // The path as listed: a leading "./" is a "." segment like any other.
        const QString refusal = pathRefusal(dir, workDir, line.listedPath);
        if (!refusal.isEmpty()) {
            vyr::log::warning(QStringLiteral("Invalid line: %1 (%2)").arg(line.text, refusal));
            continue;
        }
        vyr::log::debug(QStringLiteral("Valid line found: %1 (%2)").arg(line.path, line.digest));
        // A path listed twice keeps its last digest.
        remoteSums.insert(line.path, line.digest);
    }

    QStringList result;
    int k = 0;
    // QMap iterates by key, which gives the result its path order.
    for (auto it = remoteSums.constBegin(); it != remoteSums.constEnd(); ++it) {
        ++k;
        const QString &path = it.key();
        // Hidden files and symbolic links were not collected, so a listed path that is one of them
        // counts as new.
        if (local.contains(path)) {
            QFile file(dir + QLatin1Char('/') + path);
            if (!file.open(QIODevice::ReadOnly)) {
                vyr::log::warning(tr("Couldn't open file %1 for reading.").arg(path));
                return result;
            }
            if (vyr::util::MD5::calc(file) == it.value()) {
                vyr::log::debug(QStringLiteral("Local and remote version are equal"));
            } else {
                vyr::log::message(tr("Your local version of '%1' is outdated").arg(path));
                result.append(path);
            }
        } else {
            // Support files are fetched without this message, since they do not belong to the
            // installation.
            if (!path.startsWith(supportPrefix))
                vyr::log::message(tr("%1 is a new file, that doesn't exists locally").arg(path));
            result.append(path);
        }
        // Computed in 64 bits so that a long list cannot overflow: three files report 33, 66 and
        // 100.
        if (progress)
            progress(int(qint64(k) * 100 / remoteSums.size()));
    }
    return result;
}

} // namespace tolvern
