/*
 * Prepares the command line in three steps: takeProject separates the project path from the other
 * arguments, writeStartupScript turns that path into a temporary script and appends it, and toArgv
 * converts the final list to C strings. toArgv has to come last, because it copies the list and
 * later additions would not reach the array.
 */
#include "launcher/StartupArguments.h"

#include "kernel/main/script/ScriptLine.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <cstring>

namespace qel {
namespace main {

const QString StartupArguments::ProjectSuffix = QStringLiteral(".qelproject");

QStringList StartupArguments::takeProject(const QStringList &arguments, QString *projectPath)
{
    QStringList result;
    QString project;
    for (const QString &argument : arguments) {
        const QString trimmed = argument.trimmed();
        if (trimmed.endsWith(ProjectSuffix, Qt::CaseSensitive))
            project = trimmed;
        else
            result.append(trimmed);
    }
    // Receives an empty string when no project was given, which writeStartupScript answers with
    // null.
    if (projectPath)
        *projectPath = project;
    return result;
}

QString StartupArguments::loadProjectLine(const QString &absolutePath)
{
    return QStringLiteral("loadproject(") + ScriptLine::quote(absolutePath) + QStringLiteral(")");
}

std::unique_ptr<QTemporaryFile> StartupArguments::writeStartupScript(const QString &projectPath,
                                                                     QStringList *arguments)
{
    const QFileInfo project(projectPath);
    if (projectPath.isEmpty() || !project.isFile() || !project.isReadable())
        return nullptr;
    auto script = std::make_unique<QTemporaryFile>();
    if (!script->open())
        return nullptr;
    const QByteArray line = loadProjectLine(project.absoluteFilePath()).toLocal8Bit();
    // Flushing pushes the buffered line into the file, so a failed write is noticed before the
    // arguments are touched.
    if (script->write(line) != line.size() || !script->flush())
        return nullptr;
    arguments->append(QStringLiteral("--script"));
    arguments->append(script->fileName());
    script->close();
    return script;
}

char **StartupArguments::toArgv(const QStringList &arguments)
{
    char **argv = new char *[arguments.size() + 1];
    for (int i = 0; i < arguments.size(); ++i) {
        const QByteArray bytes = arguments.at(i).toLocal8Bit();
        argv[i] = new char[bytes.size() + 1];
        // The extra byte copies the terminating null that QByteArray keeps after its data.
        std::memcpy(argv[i], bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
    }
    argv[arguments.size()] = nullptr;
    return argv;
}

} // namespace main
} // namespace qel
