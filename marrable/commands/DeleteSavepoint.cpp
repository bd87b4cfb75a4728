/*
 * Removes one savepoint, found by its name, through HistoryHandler. The constructor declares a
 * single parameter set, buildCommandString writes a line for it, and execute reads the name back
 * and either refuses or logs the deletion.
 */
#include "marrable/commands/DeleteSavepoint.h"
#include "marrable/commands/SavepointArguments.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "marrable/HistoryHandler.h"

namespace qel {
namespace commands {
namespace history {

// Runs during static initialisation, which makes the command known without any call from the
// module.
const bool DeleteSavepoint::s_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new DeleteSavepoint(); });

DeleteSavepoint::DeleteSavepoint()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Deletes a savepoint"), QStringLiteral("deletesavepoint")))
{
    m_CommandExecution = InOwnThread;
    qel::main::ParameterSet set(0);
    set.addParameter(new qel::main::Parameter<QString>(QStringLiteral("name"), QStringLiteral("Name of the savepoint to delete")));
    addParameterSet(set);
}

DeleteSavepoint::~DeleteSavepoint() = default;

QString DeleteSavepoint::buildCommandString(const QString &name)
{
    return qel::main::ScriptLine::build(QStringLiteral("deletesavepoint"), {name});
}

void DeleteSavepoint::execute()
{
    const qel::main::CommandParameters parameters(*this);
    // Set 0 is the only one declared, so another id means the arguments matched no set. This
    // refusal passes the Error level explicitly; the others here use the default.
    if (parameters.setId() != 0)
        refuseSavepointCommand(QStringLiteral("Parameter failure!"), qel::log::Error);
    QString name;
    if (!parameters.read(QStringLiteral("name"), name))
        refuseSavepointCommand(QStringLiteral("Parameter failure!"));
    updateText(QStringLiteral("Deleteting savepoint."));
    updateProcessed(-1);
    // Lookup and deletion are one call, so this method leaves no gap between them, and false is
    // its sole sign that the name is unknown.
    if (!qel::history::HistoryHandler::getInstance()->deleteSavepoint(name))
        refuseSavepointCommand(QStringLiteral("The savepoint with name '%1' does not exists.").arg(name));
    QEL_LOG(qel::log::Information, "History", "Savepoint '%s' deleted", qPrintable(name));
}

} // namespace history
} // namespace commands
} // namespace qel
