#pragma once

#include "kernel/KernelExport.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

namespace qel {
namespace main {

/// Keeps a context menu filled with the actions of the commands that name its context
/// in a GUI descriptor (GUI flag 4, menu = the context name), in their order. The menu
/// is refilled before it is shown and whenever the main window's menus are rebuilt, so
/// commands of modules loaded later appear too. Entries the owner added itself stay
/// (the command entries follow them).
class KERNEL_EXPORT ContextMenuUpdater : public QObject
{
    Q_OBJECT
public:
    ContextMenuUpdater(QMenu *menu, const QString &context, QObject *parent = nullptr);
    ~ContextMenuUpdater() override;

    const QString &getContext() const { return m_Context; }
    QMenu *getMenu() const { return mp_Menu; }
    /// The command actions it placed.
    QList<QAction *> getCommandActions() const;

public slots:
    void updateMenu();

private:
    QPointer<QMenu> mp_Menu;
    QString m_Context;
    QList<QPointer<QAction>> m_Added;
    QPointer<QAction> mp_Separator;
};

} // namespace main
} // namespace qel
