/*
 * Keeps command creators and the one primary instance built from each, keyed by script name.
 * registerCreator only queues a creator; resolve later calls it and files the result in the entry
 * map. Lookups and listings resolve first, so they also see creators queued a moment ago, while
 * isPrimary and removeCommand look only at entries already filed. One mutex guards queue and map;
 * it is recursive because the lookups call resolve while holding it.
 */
#include "kernel/main/commands/CommandRegistry.h"

#include "kernel/main/commands/Command.h"
#include "kernel/util/Logger.h"

namespace qel {
namespace main {

CommandRegistry *CommandRegistry::getInstance()
{
    // Never destroyed: libraries register from static initialisers and may still hold
    // primary instances while the program ends.
    static CommandRegistry *instance = new CommandRegistry();
    return instance;
}

CommandRegistry::~CommandRegistry()
{
    for (auto &entry : m_Entries)
        delete entry.second.primary;
}

bool CommandRegistry::registerCreator(Creator creator)
{
    if (!creator)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Pending.push_back(std::move(creator));
    return true;
}

void CommandRegistry::resolve()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Creators run under the lock and may register further ones. Swapping the queue out keeps such
    // a call from invalidating the loop below, and the outer loop picks up the additions.
    while (!m_Pending.empty()) {
        std::vector<Creator> pending;
        pending.swap(m_Pending);
        for (Creator &creator : pending) {
            Command *command = nullptr;
            try {
                command = creator();
            } catch (const std::exception &e) {
                QEL_LOG(1000, "Command", "A command creator failed: %s", e.what());
            }
            if (!command) {
                QEL_LOG(1000, "Command", "A registered command creator returned no command");
                continue;
            }
            const QString name = command->getScriptName();
            if (name.isEmpty()) {
                QEL_LOG(1000, "Command", "A registered command has no script name");
                delete command;
                continue;
            }
            // The first creator of a name wins, so pointers already handed out for it stay valid.
            if (m_Entries.count(name)) {
                QEL_LOG(1000, "Command", "The command '%s' is registered twice; the second one is ignored",
                        qPrintable(name));
                delete command;
                continue;
            }
            Entry &entry = m_Entries[name];
            entry.creator = std::move(creator);
            entry.primary = command;
        }
    }
}

Command *CommandRegistry::create(const QString &scriptName)
{
    Creator creator;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        resolve();
        // Names are filed as getScriptName returns them but searched trimmed and in lower case: "
        // Save " looks for "save", so a command must report its name in that form to be found.
        const auto it = m_Entries.find(scriptName.trimmed().toLower());
        if (it == m_Entries.end())
            return nullptr;
        // Copied so that the creator runs without the lock and a concurrent removeCommand cannot
        // destroy the function during the call.
        creator = it->second.creator;
    }
    return creator();
}

Command *CommandRegistry::getCommand(const QString &scriptName)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    resolve();
    const auto it = m_Entries.find(scriptName.trimmed().toLower());
    return it == m_Entries.end() ? nullptr : it->second.primary;
}

bool CommandRegistry::contains(const QString &scriptName)
{
    return getCommand(scriptName) != nullptr;
}

QStringList CommandRegistry::getScriptNames()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    resolve();
    QStringList names;
    for (const auto &entry : m_Entries)
        names << entry.first;
    return names;
}

std::vector<Command *> CommandRegistry::getCommands()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    resolve();
    std::vector<Command *> commands;
    for (const auto &entry : m_Entries)
        commands.push_back(entry.second.primary);
    return commands;
}

bool CommandRegistry::isPrimary(const Command *command)
{
    if (!command)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const auto it = m_Entries.find(command->getScriptName());
    // The name alone is not enough: instances from create share it, and only the primary must be
    // cloned by processCommand.
    return it != m_Entries.end() && it->second.primary == command;
}

bool CommandRegistry::removeCommand(const QString &scriptName)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const auto it = m_Entries.find(scriptName.trimmed().toLower());
    if (it == m_Entries.end())
        return false;
    // Pointers from getCommand and getCommands to this instance dangle from here on. Erasing the
    // entry frees the name for a creator registered later.
    delete it->second.primary;
    m_Entries.erase(it);
    return true;
}

} // namespace main
} // namespace qel
