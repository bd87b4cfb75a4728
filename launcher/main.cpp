/*
 * Turns the raw command line into a script and a fresh argument vector, then runs the program
 * inside init. Both helpers can change the list, so toArgv must come after them, and the script
 * object is kept until init returns.
 */
#include "kernel/main/app/Init.h"
#include "launcher/QelProgrammDescription.h"
#include "launcher/StartupArguments.h"

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QString project;
    arguments = qel::main::StartupArguments::takeProject(arguments, &project);
    std::unique_ptr<QTemporaryFile> script = qel::main::StartupArguments::writeStartupScript(project, &arguments);

    char **newArgv = qel::main::StartupArguments::toArgv(arguments);
    auto *description = new qel::main::QelProgrammDescription();
    qel::init(arguments.size(), newArgv, description);
    delete description;
    script.reset();
    return 0;
}
