#pragma once

#include <QString>
#include <QStringList>

namespace tolvern {

/// The updater's folders in the temporary folder: the private copy ("vyr_" and six
/// characters) and the run's work folder ("tolvern_" and six characters). A run that is
/// killed cannot remove them, so the next start does.
///
/// Each folder is made by mkdtemp (mode 0700), locked with flock on the folder itself for
/// as long as its run lives (the lock goes with the process, however it ends, and survives
/// the relaunch's execv), and only then marked with the file MarkerName. A later start
/// removes a folder only when it is of this shape, a real folder of this user with mode
/// 0700, marked, and nobody holds its lock: never a folder of a running instance, nor one
/// being made, nor anything it did not make.
class RunFolders
{
public:
    static constexpr const char *MarkerName = ".tolvern-run";

    /// Makes, locks and marks a new folder `<temp>/<prefix>XXXXXX`. The lock's descriptor
    /// goes to *lockFd (the caller closes it when the folder is gone; it is inherited
    /// across exec when inheritable). Empty on failure (nothing is left behind).
    static QString create(const QString &prefix, bool inheritable, int *lockFd);

    /// Removes the marked folders of runs that no longer live from the temporary folder;
    /// gives the removed paths.
    static QStringList removeAbandoned(const QString &tempFolder);

    /// Makes every descriptor of this process open on folder close-on-exec, so that the
    /// lock inherited through the relaunch does not pass on to programs this run starts.
    static void keepLockFromChildren(const QString &folder);
};

} // namespace tolvern
