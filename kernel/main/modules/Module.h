#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/modules/InformationObject.h"
#include "kernel/main/app/MenuAndToolbarManager.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <map>

namespace qel {
namespace main {

class Command;

/// A module as the framework sees it once its factory made it: what it is (its
/// information object), where its menus and tool bars go, and its start-up and shut-down.
/// Modules subclass it; the framework owns every module and deletes it at exit.
class KERNEL_EXPORT Module
{
public:
    /// A status text for the splash screen or the log while the module starts.
    using StatusCallback = std::function<void(const QString &)>;
    /// Order of named menus or tool bars, per GUI flag (CommandGUIDescriptor's flag values).
    using PositionTable = QMap<QString, MenuAndToolbarPosition>;
    using GUIPositions = std::map<int, PositionTable>;

    /// Takes no ownership: the information object belongs to the module's factory.
    explicit Module(InformationObject *information);
    virtual ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    /// Remembers a command the module brings with it (not owned).
    virtual void registerCommand(Command *command);
    /// Where the module's menus and tool bars stand, per GUI flag.
    virtual const GUIPositions &getGUIDescriptions() const;
    /// Whether the module contributes to the user interface; every module of the system
    /// answers true, headless helper modules may answer false.
    virtual bool hasGUI() const { return false; }
    /// Runs once after every module was created; status goes to the caller's display.
    virtual void doStartupActions(StatusCallback status);
    /// Runs once before the modules are destroyed, in reverse start-up order.
    virtual void doShutdownActions();

    InformationObject *getInformationObject() const { return mp_InformationObject; }
    QString getName() const;
    const QList<Command *> &getRegisteredCommands() const { return m_Commands; }

    /// Files a menu or tool-bar position for a GUI flag; the name is used as given
    /// (callers translate it first).
    void setGUIPosition(int guiFlag, const QString &name, MenuAndToolbarPosition position);
    /// Replaces the whole table of a GUI flag.
    void setGUIPositions(int guiFlag, const PositionTable &table);

protected:
    InformationObject *mp_InformationObject;
    GUIPositions m_GUIPositions;
    QList<Command *> m_Commands;
};

} // namespace main
} // namespace qel
