#pragma once

#include "marrable/MarrableExport.h"
#include "marrable/HistoryHandler.h"

#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLayout;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QVBoxLayout;

namespace qel {
namespace history {
class Savepoint;
}
namespace main {
class Event;
}
namespace gui {
namespace history {

/// Lists the savepoints, one row each with a cell per registered type and a name column;
/// creates, renames, deletes and restores savepoints. Changes go through command lines
/// and the history handler; rows follow the handler's events.
class MARRABLE_EXPORT SavepointGUI : public QWidget
{
    Q_OBJECT
public:
    /// Item data roles of the cells.
    enum Role { SavepointRole = Qt::UserRole + 1, LeftOutRole = Qt::UserRole + 2, TypeRole = Qt::UserRole + 3 };
    using LineRunner = std::function<void(const QString &line)>;

    explicit SavepointGUI(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SavepointGUI() override;

    QStandardItemModel *model() const { return mp_Model; }
    QTreeView *tree() const { return mp_Tree; }
    const QList<QCheckBox *> &typeBoxes() const { return m_TypeBoxes; }
    int nameColumn() const { return m_NameColumn; }
    /// Where the panel's command lines go (the framework by default).
    void setLineRunner(LineRunner runner) { m_RunLine = std::move(runner); }

public slots:
    void createSavepoint();
    void restoreSavepoint();
    void deleteSavepoint();
    void addSavepoint(qel::history::Savepoint *savepoint);
    void restoreSavepoint(const QModelIndex &idx);
    void deleteSavepoint(const QModelIndex &idx);
    void toggleRestoreType(const QModelIndex &idx);
    void itemChanged(QStandardItem *item);

private:
    void savepointNew(qel::main::Event *event);
    void savepointRemove(qel::main::Event *event);
    void removeSavepoint(const qel::history::Savepoint *savepoint);
    qel::history::Savepoint *savepointOfRow(int row) const;
    void enableButtons(bool enable);
    /// A column (before the name column) and a check box for a registered type.
    void addTypeColumn(const qel::history::HistoryHandler::Type *type);

    QTreeView *mp_Tree;
    QPushButton *mp_Delete;
    QPushButton *mp_Restore;
    QPushButton *mp_New;
    QVBoxLayout *mp_MainLayout;
    QLayout *mp_TypeLayout;
    QList<QCheckBox *> m_TypeBoxes;
    QMap<QString, int> m_TypeColumns;
    int m_NameColumn = 0;
    QStandardItemModel *mp_Model;
    LineRunner m_RunLine;
};

} // namespace history
} // namespace gui
} // namespace qel
