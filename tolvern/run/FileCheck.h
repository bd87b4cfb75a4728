#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace tolvern {

/// The comparison of the installation with the server's checksum list: which files the
/// run has to fetch. Runs on the update run's worker thread; logs through vyr::log.
class FileCheck
{
public:
    using Progress = std::function<void(int percent)>;

    /// Every file below the folder, recursively, as paths beginning with the folder: in
    /// each folder its files, then the same for each sub-folder. Symbolic links and hidden
    /// files and folders are left out.
    static QStringList listFiles(const QString &folder);

    /// Reads the checksum list into remoteSums (path → digest) and returns the paths to
    /// fetch, in path order: listed files missing below dir or differing from their digest.
    /// Lines the reader refuses, and paths that are not plain relative paths resolving inside
    /// dir (or, for support files "tolvern/...", inside workDir), are logged as
    /// "Invalid line: %s" and never reach remoteSums. A local file that cannot be read ends
    /// the check with what was collected so far.
    static QStringList checkLocalFiles(const QString &dir, const QString &workDir, const QString &content,
                                       QMap<QString, QString> &remoteSums, const Progress &progress = Progress());

    /// Whether the listed path may be fetched: support files inside workDir, the others
    /// inside dir.
    static bool isAcceptedPath(const QString &dir, const QString &workDir, const QString &path);
    /// Why isAcceptedPath refuses the path, in words for the log; empty when it does not.
    static QString pathRefusal(const QString &dir, const QString &workDir, const QString &path);
};

} // namespace tolvern
