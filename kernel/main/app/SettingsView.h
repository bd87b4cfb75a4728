#pragma once

#include "kernel/KernelExport.h"

#include <QDialog>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace qel {
namespace main {

/// The settings of the program in one window: the groups of the "Settings" menu with
/// their entries. Opening an entry runs it as its menu entry does (usually the
/// command's parameter dialog). Application thread only.
class KERNEL_EXPORT SettingsView : public QDialog
{
    Q_OBJECT
public:
    /// Shows the groups of the menu; a category naming one of them shows only that group.
    SettingsView(QMenu *settingsMenu, const QString &category, QWidget *parent = nullptr);

    QTreeWidget *getTree() const { return mp_Tree; }
    /// The number of entries listed.
    int entryCount() const;

public slots:
    /// Runs the current entry (nothing for a group).
    void openCurrent();

private:
    void open(QTreeWidgetItem *item);

    QTreeWidget *mp_Tree;
};

} // namespace main
} // namespace qel
