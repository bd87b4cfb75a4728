#pragma once

#include <QString>
#include <QStringList>

namespace tolvern {

/// The updater never works from the installation it updates: the parent copies itself
/// into a private folder and replaces itself with the copy (the child), so the installed
/// program file is free at once and a caller waiting on the process waits for the update.
class Relaunch
{
public:
    /// Whether the program file lies in a private copy folder of ours: "vyr_" and six
    /// characters, directly in the temporary folder, a real folder owned by this user with
    /// mode 0700. Only there does the child marker count.
    static bool isPrivateCopy(const QString &programFile);

    /// The child's arguments after its own path: the parent's arguments (own path first),
    /// the marker, "--dir=<own folder>" when no "--dir=" was given and the folder holds
    /// "update.xml", and "--platform=linux_x86_64" when no platform was given.
    static QStringList childArguments(const QStringList &arguments, const QString &ownFolder);

    /// Removes what killed runs left in the temporary folder (RunFolders), copies the
    /// program into a new private folder and execs the copy with the child arguments.
    /// Returns only on failure, with the exit status (1).
    static int runParent(const QStringList &arguments, const QString &programFile);
};

} // namespace tolvern
