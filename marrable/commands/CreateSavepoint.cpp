/*
 * Builds a savepoint from a list of type names. execute first resolves every name to a registered
 * type, then runs each type's callback on a fresh savepoint and finally gives the result to
 * HistoryHandler. buildCommandString writes the matching script line, with one or two arguments to
 * suit the two parameter sets the constructor declares.
 */
#include "marrable/commands/CreateSavepoint.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "marrable/commands/SavepointArguments.h"

#include <memory>

namespace qel {
namespace commands {
namespace history {

using qel::history::HistoryHandler;
using qel::history::Savepoint;

// The initialiser exists for its side effect: it registers the command during static
// initialisation, when the library is loaded.
const bool CreateSavepoint::s_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new CreateSavepoint(); });

CreateSavepoint::CreateSavepoint()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Creates a new savepoint"), QStringLiteral("createsavepoint")))
{
    m_CommandExecution = InOwnThread;
    // Set 0 takes the types alone and set 1 puts a name in front. The list must be called
    // "typeNames" in both, as execute asks for it by that name.
    qel::main::ParameterSet typesOnly(0);
    typesOnly.addParameter(new qel::main::Parameter<QStringList>(QStringLiteral("typeNames"), QStringLiteral("noDesc")));
    addParameterSet(typesOnly);
    qel::main::ParameterSet named(1);
    named.addParameter(new qel::main::Parameter<QString>(QStringLiteral("name"), QStringLiteral("noDesc")));
    named.addParameter(new qel::main::Parameter<QStringList>(QStringLiteral("typeNames"), QStringLiteral("noDesc")));
    addParameterSet(named);
}

CreateSavepoint::~CreateSavepoint() = default;

QString CreateSavepoint::buildCommandString(const QString &name, const QStringList &typeNames)
{
    QStringList names = typeNames;
    // The types are spelled out when the line is built, so running it later does not pick up types
    // registered since. With a and b registered, an empty name and an empty list give
    // createsavepoint([a,b]); with none registered the list stays empty and execute refuses it.
    if (names.isEmpty())
        for (const auto &entry : HistoryHandler::getInstance()->getRegisteredTypes())
            names << entry.first;
    // Savepoint names come from users: quoted as needed, so no name can change the line.
    using qel::main::ScriptLine;
    if (name.isEmpty())
        return ScriptLine::join(QStringLiteral("createsavepoint"), {ScriptLine::list(names)});
    return ScriptLine::join(QStringLiteral("createsavepoint"), {ScriptLine::quote(name), ScriptLine::list(names)});
}

void CreateSavepoint::execute()
{
    QString name;
    QStringList typeNames;
    // The steps after each check count on refuseSavepointCommand not returning; the type pointer,
    // for one, is used without another test.
    if (!readSavepointArguments(*this, QStringLiteral("typeNames"), name, typeNames))
        refuseSavepointCommand(QStringLiteral("Parameter failure!"));
    if (typeNames.isEmpty())
        refuseSavepointCommand(QStringLiteral("Savepoint was not created, because nothing was selected."));

    updateText(QStringLiteral("Creating new savepoint."));
    updateProcessed(-1);

    HistoryHandler *handler = HistoryHandler::getInstance();
    // Looking up all types before the first callback means an unknown name is refused before any
    // module has saved anything. The pointers are not owned, so the types must stay registered
    // until the loop below ends. A name given twice runs its callback twice.
    std::vector<const HistoryHandler::Type *> types;
    for (const QString &typeName : typeNames) {
        const HistoryHandler::Type *type = handler->getType(typeName);
        if (!type)
            refuseSavepointCommand(QStringLiteral("Type %1 is not registered!").arg(typeName));
        types.push_back(type);
    }

    // Held here until the handler takes it, so a throwing callback leaks nothing.
    // A savepoint made without a name gets one no other holds.
    if (name.isEmpty())
        name = handler->timedSavepointName(QStringLiteral("Savepoint"));
    std::unique_ptr<Savepoint> savepoint(new Savepoint(name));
    const int count = static_cast<int>(types.size());
    for (int k = 0; k < count; ++k) {
        updateText(QStringLiteral("Saving ") + types[k]->getLabel());
        HistoryHandler::Callback *callback = types[k]->getCallback();
        // The same exception boost::function throws when it is called empty, so a missing callback
        // and an empty one fail alike.
        if (!callback)
            throw boost::bad_function_call();
        (*callback)(savepoint.get());
        // Three types report 0, 33 and 66: the index is divided, not the number of finished types.
        updateProcessed(static_cast<int>(static_cast<float>(k) / static_cast<float>(count) * 100.0f));
    }
    // The handler discards a savepoint without blocks: the line says so instead of passing.
    if (savepoint->getCount() == 0)
        refuseSavepointCommand(QStringLiteral("Savepoint '%1' was not created: there is nothing of %2 to keep")
                                   .arg(savepoint->getName(), typeNames.join(QStringLiteral(", "))));
    // release gives up ownership before the call, so from here on the handler answers for the
    // savepoint.
    handler->addSavepoint(savepoint.release());
}

} // namespace history
} // namespace commands
} // namespace qel
