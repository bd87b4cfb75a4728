/*
 * Mirrors the names in the report document store as a flat list and turns double clicks, in-place
 * edits and menu entries into calls on that store. Each row holds its name twice, as editable text
 * and under NameRole; a difference between the two is how a user's rename is recognised. Changes
 * flow one way: a slot asks the store to act, the store reports the change, and updateList
 * rebuilds the rows. Deletion cuts that report connection for its duration and refreshes the list
 * itself at the end.
 */
#include "quarrow/gui/DocumentManager.h"

#include "quarrow/report/documents/DocumentManager.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/Questions.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QSettings>
#include <QStandardItemModel>

namespace qel {
namespace gui {
namespace diagram {

namespace {
using Store = qel::diagram::report::DocumentManager;

const QString DocumentIcon = QStringLiteral(":/quarrow/image/document.png");
} // namespace

DocumentManager::DocumentManager(QWidget *parent)
    : QTreeView(parent), mp_Model(new QStandardItemModel(this)), mp_Menu(new QMenu(this))
{
    setRootIsDecorated(false);
    setHeaderHidden(true);
    // In-place editing starts only from the platform's edit key or from renameSelectedDocument,
    // which leaves the double click free to open the document.
    setEditTriggers(QAbstractItemView::EditKeyPressed);

    connect(mp_Model, &QStandardItemModel::itemChanged, this, &DocumentManager::itemChanged);
    setModel(mp_Model);
    updateList();
    connectStore();
    connect(this, &QAbstractItemView::doubleClicked, this, &DocumentManager::editDocument);

    // Fixed texts: they name the same entries in every language.
    mp_Menu->addAction(QIcon(DocumentIcon), QStringLiteral("Show"), this, &DocumentManager::showSelectedDocument);
    mp_Menu->addAction(QIcon(QStringLiteral(":/quarrow/image/edit.png")), QStringLiteral("Edit"), this,
                       &DocumentManager::editSelectedDocument);
    mp_Menu->addAction(QIcon(QStringLiteral(":/quarrow/image/editclear.png")), QStringLiteral("Rename"), this,
                       &DocumentManager::renameSelectedDocument);
    mp_Menu->addAction(QIcon(QStringLiteral(":/quarrow/image/editdelete.png")), QStringLiteral("Delete"), this,
                       &DocumentManager::deleteSelectedDocuments);
}

DocumentManager::~DocumentManager() = default;

void DocumentManager::connectStore()
{
    // The unique connection makes a repeated call harmless: the list is still updated once per
    // report.
    connect(Store::getInstance(), &Store::changed, this, &DocumentManager::updateList, Qt::UniqueConnection);
}

void DocumentManager::disconnectStore()
{
    disconnect(Store::getInstance(), &Store::changed, this, &DocumentManager::updateList);
}

void DocumentManager::updateList()
{
    // The store reports each change queued, so a deletion's reports arrive after the list
    // was rebuilt; a list that already shows the store is left as it is.
    const QStringList names = Store::getInstance()->getNames();
    // Leaving early also keeps the selection, which clear() would drop.
    if (shows(names))
        return;
    // New rows raise no itemChanged, so a rebuild never reads as the user's rename.
    mp_Model->clear();
    for (const QString &name : names) {
        auto *item = new QStandardItem(QIcon(DocumentIcon), name);
        // NameRole is set while the item is still outside the model; on a row already in it,
        // setData would raise itemChanged.
        item->setData(name, NameRole);
        mp_Model->appendRow(item);
    }
}

// Compares position by position, so the same names in another order count as different. Checking
// both role and text matters after a rename from A to B: the text is already B, but the role is
// still A, so the row is rebuilt with B in both.
bool DocumentManager::shows(const QStringList &names) const
{
    if (mp_Model->rowCount() != names.size())
        return false;
    for (int row = 0; row < names.size(); ++row) {
        const QStandardItem *item = mp_Model->item(row);
        if (item->data(NameRole).toString() != names.at(row) || item->text() != names.at(row))
            return false;
    }
    return true;
}

void DocumentManager::itemChanged(QStandardItem *item)
{
    if (!item)
        return;
    const QString oldName = item->data(NameRole).toString();
    const QString newName = item->text();
    if (oldName == newName)
        return;
    if (!newName.isEmpty() && Store::getInstance()->rename(oldName, newName))
        return; // the store's change rebuilds the list
    // The old text is restored before the question opens, so the list does not show the refused
    // name behind it.
    item->setText(oldName); // comes back here with equal names
    if (newName.isEmpty())
        return; // no name at all: the old one simply stays
    qel::main::Questions::ask(QStringLiteral("Document rename"),
                              QStringLiteral("A document with that name already exists. Renameing was aborted."),
                              QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

void DocumentManager::editDocument(const QModelIndex &index)
{
    if (index.isValid())
        Store::getInstance()->show(index.data(NameRole).toString());
}

// Reads the stored name, not the text. "First" follows the selection model's order, which need not
// be the topmost row.
QString DocumentManager::firstSelectedName() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : rows.first().data(NameRole).toString();
}

void DocumentManager::showSelectedDocument()
{
    const QString name = firstSelectedName();
    if (!name.isEmpty())
        Store::getInstance()->show(name);
}

void DocumentManager::editSelectedDocument()
{
    const QString name = firstSelectedName();
    if (!name.isEmpty())
        Store::getInstance()->edit(name);
}

void DocumentManager::renameSelectedDocument()
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    // A direct edit() call opens the editor whatever the edit triggers are; the result arrives in
    // itemChanged.
    if (!rows.isEmpty())
        QTreeView::edit(rows.first());
}

void DocumentManager::deleteSelectedDocuments()
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // Without a stored setting the default of 1 applies, so the question is asked.
    if (qel::main::qelSettings()->value(QStringLiteral("settings/minorsecurityquestions"), 1).toBool()) {
        const QMessageBox::StandardButton answer = qel::main::Questions::ask(
            tr("Delete document"), tr("Are you sure you want delete the selected document(s)?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // Names are copied before the first removal, so the loop depends on no model index.
    QStringList names;
    for (const QModelIndex &row : rows)
        names << row.data(NameRole).toString();
    // One rebuild for the whole deletion, not one per document.
    disconnectStore();
    for (const QString &name : names)
        Store::getInstance()->remove(name);
    connectStore();
    // Changes made while disconnected may not have reached the list, hence the explicit refresh.
    updateList();
}

void DocumentManager::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu opens only over a row, but its actions work on the selection, not on the row under
    // the pointer.
    if (indexAt(event->pos()).isValid())
        mp_Menu->popup(event->globalPos());
}

} // namespace diagram
} // namespace gui
} // namespace qel
