#pragma once

#include "kernel/KernelExport.h"

#include <QIcon>
#include <QKeySequence>
#include <QPointer>
#include <QString>

#include <functional>
#include <mutex>

class QAction;

namespace qel {
namespace main {

class Command;

/// Where and how a command shows in the main window: a GUI flag set, a menu (or tool bar,
/// or context-menu) name, an order within it, the command's script name, a caption and an
/// icon. One command may carry several descriptors (a main-menu entry and a context-menu
/// entry, say); each has its own QAction.
///
/// The QAction is made on first request, so commands built on worker threads (the
/// instances that scripts run) never create GUI objects. Changes to the caption, the
/// enabled state or the shortcut reach an existing action on the action's own thread.
class KERNEL_EXPORT CommandGUIDescriptor
{
public:
    /// GUI flag bits (they may be combined).
    enum GUIFlag {
        MainMenu = 1,       ///< an entry of the main-window menu named by the menu text
        ToolBar = 2,        ///< a button of the tool bar (menu group) named by the menu text
        ContextMenu = 4,    ///< an entry of the context menus of that (untranslated) name
        SettingsMenu = 8,   ///< an entry of that submenu of the settings menu
        QuickAccess = 16    ///< a button of the quick-access tool bar; the menu is unused
    };

    /// Called instead of the parameter window when the action is triggered.
    using GUIOpenFunction = std::function<void()>;

    CommandGUIDescriptor(int guiFlag, const QString &menu, int order, const QString &scriptName,
                         const QString &text, const QIcon &icon = QIcon());
    /// Takes the icon over (it may be null).
    CommandGUIDescriptor(int guiFlag, const QString &menu, int order, const QString &scriptName,
                         const QString &text, QIcon *icon);
    virtual ~CommandGUIDescriptor();

    CommandGUIDescriptor(const CommandGUIDescriptor &) = delete;
    CommandGUIDescriptor &operator=(const CommandGUIDescriptor &) = delete;

    int getGUIFlag() const { return m_GUIFlag; }
    bool hasGUIFlag(int flag) const { return (m_GUIFlag & flag) != 0; }
    const QString &getMenu() const { return m_Menu; }
    int getOrder() const { return m_Order; }
    const QString &getScriptName() const { return m_ScriptName; }
    QString getText() const;
    QIcon getIcon() const { return m_Icon; }

    /// The action standing for this descriptor; made on first call (with the caption,
    /// icon, shortcut and enabled state known so far). Never null after the call.
    QAction *getQAction();
    /// The action if it was made already, else null.
    QAction *existingQAction() const;

    void enableQAction(bool enable);
    bool isQActionEnabled() const;

    /// Makes the action checkable (now, or when it is made).
    void setCheckable(bool checkable);
    bool isCheckable() const;

    /// Changes the caption of the action.
    void setText(const QString &text);

    /// A key sequence of one or more chords ("Ctrl+C, Ctrl+H").
    void setShortcut(const QKeySequence &shortcut);
    /// Two chords pressed one after the other.
    void setShortcut(const QKeySequence &first, const QKeySequence &second);
    QKeySequence getShortcut() const;

    void setGUIOpenFunction(GUIOpenFunction function);
    const GUIOpenFunction &getGUIOpenFunction() const { return m_GUIOpenFunction; }
    bool hasGUIOpenFunction() const { return static_cast<bool>(m_GUIOpenFunction); }

    /// Limits the entry to the parameter set with that id (-1: every set).
    void useOnly(int parameterSetId) { m_UseOnly = parameterSetId; }
    int getUseOnly() const { return m_UseOnly; }

    /// The command that carries the descriptor (set when the command takes it over).
    Command *getCommand() const { return mp_Command; }
    void setCommand(Command *command) { mp_Command = command; }

private:
    void applyToAction(const std::function<void(QAction *)> &change);

    int m_GUIFlag;
    QString m_Menu;
    int m_Order;
    QString m_ScriptName;
    QString m_Text;
    QIcon m_Icon;
    QKeySequence m_Shortcut;
    bool m_Enabled = true;
    bool m_Checkable = false;
    int m_UseOnly = -1;
    GUIOpenFunction m_GUIOpenFunction;
    Command *mp_Command = nullptr;
    QPointer<QAction> mp_Action;
    mutable std::recursive_mutex m_Mutex;
};

} // namespace main
} // namespace qel
