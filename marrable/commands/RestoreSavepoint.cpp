/*
 * Restores a savepoint purely through events: it pins the savepoint, asks listeners for
 * objections, announces the restore and finally announces the end. It does not read any block
 * itself; that is left to the listeners. Two scope guards run on each way out after the pin,
 * including a thrown refusal, and their order of declaration matters.
 */
#include "marrable/commands/RestoreSavepoint.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/commands/SavepointArguments.h"

#include <QSet>

namespace qel {
namespace commands {
namespace history {

const bool RestoreSavepoint::s_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new RestoreSavepoint(); });

RestoreSavepoint::RestoreSavepoint()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Restores a savepoint"), QStringLiteral("restoresavepoint")))
{
    m_CommandExecution = InOwnThread;
    const QString nameHelp = QStringLiteral("Name of the savepoint to restore");
    // Set 0 restores the whole savepoint, set 1 limits it to a list. The list is called "types"
    // here, not "typeNames" as in CreateSavepoint, and execute reads it by that name.
    qel::main::ParameterSet nameOnly(0);
    nameOnly.addParameter(new qel::main::Parameter<QString>(QStringLiteral("name"), nameHelp));
    addParameterSet(nameOnly);
    qel::main::ParameterSet withTypes(1);
    withTypes.addParameter(new qel::main::Parameter<QString>(QStringLiteral("name"), nameHelp));
    withTypes.addParameter(new qel::main::Parameter<QStringList>(QStringLiteral("types"), QStringLiteral("List of types to restore")));
    addParameterSet(withTypes);
}

RestoreSavepoint::~RestoreSavepoint() = default;

QString RestoreSavepoint::buildCommandString(const QString &name, const QStringList &typeNames)
{
    using qel::main::ScriptLine;
    // The short form selects set 0, which execute treats as a whole restore. A list of a and b
    // gives restoresavepoint(name,[a,b]) and set 1.
    if (typeNames.isEmpty())
        return ScriptLine::build(QStringLiteral("restoresavepoint"), {name});
    return ScriptLine::join(QStringLiteral("restoresavepoint"), {ScriptLine::quote(name), ScriptLine::list(typeNames)});
}

void RestoreSavepoint::execute()
{
    QString name;
    QStringList types;
    // Both sets name the savepoint; a run without one has nothing to restore.
    if (getSelectedParameterSetId() != 0 && getSelectedParameterSetId() != 1)
        refuseSavepointCommand(QStringLiteral("Parameter failure!"), qel::log::Error);
    if (!readSavepointArguments(*this, QStringLiteral("types"), name, types))
        refuseSavepointCommand(QStringLiteral("Parameter failure!"));

    updateText(QStringLiteral("Restoring savepoint."));
    updateProcessed(-1);

    // Pinned: a listener may delete savepoints (adding a model clears them all) while the
    // others still read this one.
    qel::history::HistoryHandler *handler = qel::history::HistoryHandler::getInstance();
    qel::history::Savepoint *savepoint = handler->pinSavepoint(name);
    // Refused before the guards exist, so a null savepoint is neither announced nor unpinned.
    if (!savepoint)
        refuseSavepointCommand(QStringLiteral("The savepoint with name '%1' does not exists.").arg(name));

    // Declared before end and therefore destroyed after it: listeners of SAVEPOINT_RESTORE_END
    // still receive a pinned savepoint.
    struct Unpin
    {
        qel::history::HistoryHandler *handler;
        qel::history::Savepoint *savepoint;
        ~Unpin() { handler->unpinSavepoint(savepoint); }
    } unpin{handler, savepoint};

    // Refused, with the listener's reason, while the restore would change what a running
    // computation works on.
    auto *manager = qel::main::EventManager::getInstance();
    QString refusal;
    // The end event also follows a refused check, so a listener can see it without a
    // SAVEPOINT_RESTORE before it. Nothing may throw out of this destructor, as destructors are
    // noexcept by default and the program would terminate.
    struct End
    {
        qel::main::EventManager *manager;
        qel::history::Savepoint *savepoint;
        ~End() { manager->fireEvent(qel::events::history::SAVEPOINT_RESTORE_END, nullptr, savepoint); }
    } end{manager, savepoint};
    // Listeners object by writing a reason into the string behind the data pointer. It is a local,
    // read right after the call, so they must answer before fireEvent returns and must not keep
    // the pointer.
    manager->fireEvent(qel::events::history::SAVEPOINT_RESTORE_CHECK, &refusal, savepoint);
    if (!refusal.isEmpty()) {
        QEL_LOG(qel::log::Warning, "History", "%s", qPrintable(refusal));
        QEL_THROW(refusal);
    }

    // Only the types the caller named: they are not compared with the savepoint's blocks.
    if (types.isEmpty()) {
        // Null data stands for all types. Passing an empty set instead would look like a choice of
        // none.
        manager->fireEvent(qel::events::history::SAVEPOINT_RESTORE, nullptr, savepoint);
    } else {
        // Types named twice collapse into one. The set lives until the end of this branch, so
        // listeners have to copy what they need later.
        QSet<QString> chosen(types.begin(), types.end());
        manager->fireEvent(qel::events::history::SAVEPOINT_RESTORE, &chosen, savepoint);
    }
    QEL_LOG(qel::log::Information, "History", "Savepoint '%s' loaded", qPrintable(name));
}

} // namespace history
} // namespace commands
} // namespace qel
