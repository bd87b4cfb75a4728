#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryFile;

namespace qel {
namespace main {

/// Turns the launcher's command line into the framework's: a project-file argument
/// becomes a start-up script that loads the project, passed with "--script".
class StartupArguments
{
public:
    /// The ending that marks a project argument (compared case-sensitively).
    static const QString ProjectSuffix;

    /// Trims every argument and takes out those ending in ".qelproject"; the last one is
    /// the project to open. The program path (first entry) is kept like any other.
    static QStringList takeProject(const QStringList &arguments, QString *projectPath);
    /// The start-up script's line that loads the project at that absolute path. A path
    /// that could change how the line is read is quoted; plain paths stay as written.
    static QString loadProjectLine(const QString &absolutePath);
    /// Writes the start-up script for a readable project file and appends "--script" and
    /// the script's name to the arguments. Null (arguments unchanged) when the project is
    /// not readable or the script cannot be written. The script lives as long as the
    /// returned file.
    static std::unique_ptr<QTemporaryFile> writeStartupScript(const QString &projectPath, QStringList *arguments);

    /// An argv array of the arguments in the local 8-bit encoding, closed by a null entry.
    /// It stays allocated until the process ends (the application keeps pointers to it).
    static char **toArgv(const QStringList &arguments);
};

} // namespace main
} // namespace qel
