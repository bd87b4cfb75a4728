#pragma once

#include "kernel/KernelExport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace qel {
namespace main {

class Command;

/// Every command creator of the loaded libraries, by script name.
///
/// Creators are registered from static initialisers, before any command may be built,
/// so their script names are learnt later: the first lookup (or resolve()) calls each new
/// creator once and keeps that instance as the command's primary instance, whose actions
/// stand in menus and tool bars. Runs get fresh instances from create().
class KERNEL_EXPORT CommandRegistry
{
public:
    using Creator = std::function<Command *()>;

    static CommandRegistry *getInstance();

    /// Files a creator; false for an empty one.
    bool registerCreator(Creator creator);

    /// Learns the script names of the creators filed since the last call. A second
    /// creator of a name already known is refused with an error in the log.
    void resolve();

    /// A new instance of the command, or null for an unknown name (any case).
    Command *create(const QString &scriptName);
    /// The primary instance (owned by the registry), or null.
    Command *getCommand(const QString &scriptName);
    bool contains(const QString &scriptName);
    QStringList getScriptNames();
    /// Every primary instance, ordered by script name.
    std::vector<Command *> getCommands();

    /// Whether the command is a primary instance of this registry.
    bool isPrimary(const Command *command);

    /// Drops a command (its primary instance is deleted); used when a library unloads.
    bool removeCommand(const QString &scriptName);

    CommandRegistry(const CommandRegistry &) = delete;
    CommandRegistry &operator=(const CommandRegistry &) = delete;

private:
    CommandRegistry() = default;
    ~CommandRegistry();

    struct Entry
    {
        Creator creator;
        Command *primary = nullptr;
    };

    std::recursive_mutex m_Mutex;
    std::vector<Creator> m_Pending;
    std::map<QString, Entry> m_Entries;
};

} // namespace main
} // namespace qel
