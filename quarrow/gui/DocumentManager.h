#pragma once

#include "quarrow/QuarrowExport.h"

#include <QTreeView>

class QMenu;
class QStandardItem;
class QStandardItemModel;

namespace qel {
namespace gui {
namespace diagram {

/// The list of the report documents the project's document store holds (the dock
/// "Documents"): open one in a viewer (double click, "Show") or an editor ("Edit"), rename
/// it in place, delete the selected ones. The list holds no document data: it is rebuilt
/// from the store whenever the store reports a change.
///
/// Thread: application thread only. The store is reached through its instance at every use,
/// so the list outlives a store that is dropped and made again.
class QUARROW_EXPORT DocumentManager : public QTreeView
{
    Q_OBJECT

public:
    /// The item role under which a row keeps the name the store knows (its text is what the
    /// user may edit).
    static constexpr int NameRole = Qt::UserRole + 10;

    explicit DocumentManager(QWidget *parent = nullptr);
    ~DocumentManager() override;

    /// The context menu (actions "Show", "Edit", "Rename", "Delete"), for tests and tools.
    QMenu *contextMenu() const { return mp_Menu; }

public slots:
    void updateList();
    void itemChanged(QStandardItem *item);
    void editDocument(const QModelIndex &index);
    void deleteSelectedDocuments();
    void renameSelectedDocument();
    void showSelectedDocument();
    void editSelectedDocument();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void connectStore();
    void disconnectStore();
    /// True when the rows are exactly these names, none of them being edited.
    bool shows(const QStringList &names) const;
    /// The stored name of the first selected row; empty without a selection.
    QString firstSelectedName() const;

    QStandardItemModel *mp_Model;
    QMenu *mp_Menu;
};

} // namespace diagram
} // namespace gui
} // namespace qel
