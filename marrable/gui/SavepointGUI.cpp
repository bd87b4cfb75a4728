/*
 * Shows savepoints in a table and turns clicks and edits into history actions. Restore and delete
 * build a command line and hand it to m_RunLine, while creation and renaming call the history
 * handler and the savepoint directly. Rows are not touched by the create and delete buttons: they
 * come and go in the handlers of the new and remove events, which switch to the application thread
 * first. Cells carry raw savepoint and type pointers in their item roles, and m_TypeColumns and
 * m_NameColumn say which column is which, so both must change together with the model.
 */
#include "marrable/gui/SavepointGUI.h"

#include "kernel/main/app/Questions.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Logger.h"
#include "kernel/util/gui/QFlowLayout.h"
#include "kernel/util/WorkerDelegate.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "marrable/commands/DeleteSavepoint.h"
#include "marrable/commands/RestoreSavepoint.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// Lets the raw pointers be stored in a QVariant, which is how the cells carry their savepoint and
// type.
Q_DECLARE_METATYPE(qel::history::Savepoint *)
Q_DECLARE_METATYPE(const qel::history::HistoryHandler::Type *)

namespace qel {
namespace gui {
namespace history {

using qel::history::HistoryHandler;
using qel::history::Savepoint;

namespace {
const Qt::ItemFlags CellFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

QString enabledTip(const HistoryHandler::Type *type)
{
    return type->getLabel() + SavepointGUI::tr(", click to disable");
}
} // namespace

SavepointGUI::SavepointGUI(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    qRegisterMetaType<Savepoint *>("Savepoint*");
    qRegisterMetaType<const HistoryHandler::Type *>("const HistoryHandler::Type*");

    setObjectName(QStringLiteral("SavepointGUI"));
    resize(360, 501);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setWindowTitle(tr("Savepoints"));

    mp_MainLayout = new QVBoxLayout(this);
    mp_MainLayout->setObjectName(QStringLiteral("mainLayout"));
    mp_Tree = new QTreeView(this);
    mp_Tree->setObjectName(QStringLiteral("tree"));
    mp_Tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    mp_Tree->setRootIsDecorated(false);
    mp_MainLayout->addWidget(mp_Tree);

    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("hBox"));
    mp_Delete = new QPushButton(tr("Delete"), this);
    mp_Delete->setObjectName(QStringLiteral("btnDelete"));
    mp_Restore = new QPushButton(tr("Restore"), this);
    mp_Restore->setObjectName(QStringLiteral("btnRestore"));
    buttons->addWidget(mp_Delete);
    buttons->addWidget(mp_Restore);
    mp_MainLayout->addLayout(buttons);

    auto *bottom = new QHBoxLayout();
    bottom->setObjectName(QStringLiteral("horizontalLayout_2"));
    mp_New = new QPushButton(tr("New"), this);
    mp_New->setObjectName(QStringLiteral("btnSavepoint"));
    bottom->addWidget(mp_New);
    mp_MainLayout->addLayout(bottom);
    setTabOrder(mp_Tree, mp_New);
    // Delete and Restore stay off until a click on a valid cell reaches toggleRestoreType.
    enableButtons(false);

    mp_Model = new QStandardItemModel(this);
    mp_Tree->setModel(mp_Model);

    // The name column is the last one; every type column goes in before it.
    mp_Model->setColumnCount(1);
    m_NameColumn = 0;
    mp_Model->setHorizontalHeaderItem(m_NameColumn, new QStandardItem(tr("Name")));
    mp_TypeLayout = new qel::gui::QFlowLayout(-1, -1, -1);
    // Index 2 puts the check boxes below the tree (0) and the Delete/Restore row (1), and above
    // the row with New.
    mp_MainLayout->insertLayout(2, mp_TypeLayout);
    for (const auto &entry : HistoryHandler::getInstance()->getRegisteredTypes())
        addTypeColumn(entry.second);

    // The default runner; setLineRunner can replace it later, and the slots look it up at each
    // call.
    m_RunLine = [](const QString &line) { qel::main::Overseer::getInstance()->executeNativeCommand(line); };

    connect(mp_New, &QPushButton::clicked, this, [this] { createSavepoint(); });
    connect(mp_Restore, &QPushButton::clicked, this, [this] { restoreSavepoint(); });
    connect(mp_Delete, &QPushButton::clicked, this, [this] { deleteSavepoint(); });
    // The lambda picks the overload that takes an index, so activating a row restores that row.
    connect(mp_Tree, &QTreeView::activated, this, [this](const QModelIndex &idx) { restoreSavepoint(idx); });
    connect(mp_Tree, &QTreeView::clicked, this, &SavepointGUI::toggleRestoreType);
    connect(mp_Model, &QStandardItemModel::itemChanged, this, &SavepointGUI::itemChanged);

    auto *manager = qel::main::EventManager::getInstance();
    manager->registerEventFunction(qel::events::history::SAVEPOINT_NEW, this, &SavepointGUI::savepointNew);
    manager->registerEventFunction(qel::events::history::SAVEPOINT_REMOVE, this, &SavepointGUI::savepointRemove);

    for (Savepoint *savepoint : HistoryHandler::getInstance()->getSavepoints())
        addSavepoint(savepoint);
}

SavepointGUI::~SavepointGUI()
{
    // The manager was given functions bound to this object, so they must be withdrawn before it is
    // gone, or a later event would call into a destroyed panel.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

// Inserts the column where the name column stands and moves the name one to the right. With two
// types in columns 0 and 1 and the name in 2, a third type gets column 2 and the name goes to 3.
// Earlier type columns keep their index, so their entries in m_TypeColumns stay valid.
void SavepointGUI::addTypeColumn(const HistoryHandler::Type *type)
{
    auto *box = new QCheckBox(type->getLabel(), this);
    box->setChecked(true);
    box->setIcon(type->getIcon());
    // createSavepoint reads the type's name from this property, since the box's text is only the
    // label.
    box->setProperty("typeName", type->getName());
    mp_TypeLayout->addWidget(box);
    m_TypeBoxes << box;

    const int column = m_NameColumn;
    QList<QStandardItem *> cells;
    for (int row = 0; row < mp_Model->rowCount(); ++row) {
        // Rows already in the model get a cell without icon or type, which toggleRestoreType and
        // restoreSavepoint then pass over.
        auto *cell = new QStandardItem();
        cell->setFlags(CellFlags);
        cells << cell;
    }
    if (cells.isEmpty())
        mp_Model->insertColumn(column);
    else
        mp_Model->insertColumn(column, cells);
    m_TypeColumns.insert(type->getName(), column);
    m_NameColumn = column + 1;
    auto *header = new QStandardItem();
    header->setData(type->getIcon(), Qt::DecorationRole);
    header->setToolTip(type->getLabel());
    mp_Model->setHorizontalHeaderItem(column, header);
    mp_Tree->resizeColumnToContents(column);
}

void SavepointGUI::enableButtons(bool enable)
{
    mp_Delete->setEnabled(enable);
    mp_Restore->setEnabled(enable);
}

// The name cell holds the row's savepoint pointer; a row without such a cell or value gives null.
Savepoint *SavepointGUI::savepointOfRow(int row) const
{
    QStandardItem *name = mp_Model->item(row, m_NameColumn);
    return name ? name->data(SavepointRole).value<Savepoint *>() : nullptr;
}

// Fills a complete row before appending it. While the items are outside the model, setting their
// text and data raises no itemChanged, so filling in the name does not call setName on the
// savepoint.
void SavepointGUI::addSavepoint(Savepoint *savepoint)
{
    if (!savepoint)
        return;
    QList<QStandardItem *> row;
    // One cell per type column plus one for the name: three types give four cells, with the name
    // at index 3.
    for (int column = 0; column <= m_TypeColumns.size(); ++column) {
        auto *item = new QStandardItem();
        item->setFlags(CellFlags);
        row << item;
    }
    QStandardItem *name = row[m_NameColumn];
    name->setFlags(CellFlags | Qt::ItemIsEditable);
    name->setText(savepoint->getName());
    name->setData(QVariant::fromValue(savepoint), SavepointRole);

    QStringList types = savepoint->getTypes();
    // Sorting makes types that still need a column get theirs in order of name.
    std::sort(types.begin(), types.end());
    HistoryHandler *handler = HistoryHandler::getInstance();
    for (const QString &typeName : types) {
        const HistoryHandler::Type *type = handler->getType(typeName);
        if (!type) {
            QEL_LOG(qel::log::Warning, "History", "Type %s is not registered.", qPrintable(typeName));
            continue;
        }
        if (!m_TypeColumns.contains(typeName)) {
            // Registered after the panel was built: it gets its column (and box) now.
            addTypeColumn(type);
            // addTypeColumn extended only the rows in the model, and this one is not there yet. It
            // has also moved m_NameColumn on already, so the new cell belongs one before it: if
            // the name moved from 2 to 3, the cell goes in at 2 and pushes the name item to 3.
            auto *cell = new QStandardItem();
            cell->setFlags(CellFlags);
            row.insert(m_NameColumn - 1, cell);
        }
        QStandardItem *cell = row[m_TypeColumns.value(typeName)];
        cell->setIcon(type->getIcon());
        cell->setToolTip(enabledTip(type));
        // Each type the savepoint holds starts as part of a restore. The type pointer marks the
        // cell as one restoreSavepoint has to consider.
        cell->setData(false, LeftOutRole);
        cell->setData(QVariant::fromValue(type), TypeRole);
    }
    mp_Model->appendRow(row);
}

// Compares pointers without reading the savepoint, and stops at the first match because removing a
// row shifts those after it. An unknown savepoint changes nothing.
void SavepointGUI::removeSavepoint(const Savepoint *savepoint)
{
    for (int row = 0; row < mp_Model->rowCount(); ++row)
        if (savepointOfRow(row) == savepoint) {
            mp_Model->removeRow(row);
            return;
        }
}

void SavepointGUI::savepointNew(qel::main::Event *event)
{
    // The pointer is taken out of the event here, so the call on the application thread needs only
    // the savepoint. Widgets and their model may be changed on that thread alone.
    auto *savepoint = static_cast<Savepoint *>(event->getData());
    if (qel::util::WorkerDelegate::isApplicationThread())
        addSavepoint(savepoint);
    else
        qel::util::WorkerDelegate::invokeSync([this, savepoint] { addSavepoint(savepoint); });
}

void SavepointGUI::savepointRemove(qel::main::Event *event)
{
    // Synchronous: the savepoint is deleted once the firing thread goes on.
    const auto *savepoint = static_cast<const Savepoint *>(event->getData());
    if (qel::util::WorkerDelegate::isApplicationThread())
        removeSavepoint(savepoint);
    else
        qel::util::WorkerDelegate::invokeSync([this, savepoint] { removeSavepoint(savepoint); });
}

// Switches one type of one savepoint in or out of the next restore. The choice lives only in the
// cell's LeftOutRole; the savepoint itself is not changed.
void SavepointGUI::toggleRestoreType(const QModelIndex &idx)
{
    // Comes before the early return, so a click on the name column enables the buttons too.
    enableButtons(idx.isValid());
    if (!idx.isValid() || idx.column() == m_NameColumn)
        return;
    QStandardItem *cell = mp_Model->itemFromIndex(idx);
    // No icon means that the savepoint does not hold this type, so there is nothing to switch.
    if (!cell || cell->icon().isNull())
        return;
    const auto *type = cell->data(TypeRole).value<const HistoryHandler::Type *>();
    if (!type)
        return;
    if (cell->data(LeftOutRole).toBool()) {
        cell->setData(false, LeftOutRole);
        cell->setToolTip(enabledTip(type));
        cell->setIcon(type->getIcon());
    } else {
        cell->setData(true, LeftOutRole);
        cell->setToolTip(type->getLabel() + tr(", click to enable"));
        const QIcon icon = type->getIcon();
        // Draws the icon in its disabled look, at the size it has available within 256 by 256. The
        // cell keeps an icon this way, which the check above needs for a second click to switch
        // the type back on.
        cell->setIcon(QIcon(icon.pixmap(icon.actualSize(QSize(256, 256)), QIcon::Disabled, QIcon::Off)));
    }
}

// Collects the types of the row that are not left out and runs a restore line with them. If a
// savepoint holds the types in columns 0 and 2 and the one in 2 was switched off, only the type of
// column 0 is passed on; column 1 has no TypeRole value.
void SavepointGUI::restoreSavepoint(const QModelIndex &idx)
{
    if (!idx.isValid())
        return;
    Savepoint *savepoint = savepointOfRow(idx.row());
    if (!savepoint)
        return;
    QStringList types;
    for (int column = 0; column < mp_Model->columnCount(); ++column) {
        QStandardItem *cell = mp_Model->item(idx.row(), column);
        if (!cell)
            continue;
        const auto *type = cell->data(TypeRole).value<const HistoryHandler::Type *>();
        if (type && !cell->data(LeftOutRole).toBool())
            types << type->getName();
    }
    // The line identifies the savepoint by its present name, so a rename made in the table is used
    // here.
    m_RunLine(qel::commands::history::RestoreSavepoint::buildCommandString(savepoint->getName(), types));
}

// Works on the tree's current cell. Without one the buttons are switched off again, for instance
// after the last row has gone.
void SavepointGUI::restoreSavepoint()
{
    const QModelIndex idx = mp_Tree->currentIndex();
    if (idx.isValid())
        restoreSavepoint(idx);
    else
        enableButtons(false);
}

void SavepointGUI::deleteSavepoint()
{
    const QModelIndex idx = mp_Tree->currentIndex();
    if (idx.isValid())
        deleteSavepoint(idx);
    else
        enableButtons(false);
}

void SavepointGUI::deleteSavepoint(const QModelIndex &idx)
{
    if (!idx.isValid())
        return;
    Savepoint *savepoint = savepointOfRow(idx.row());
    if (!savepoint)
        return;
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    // The question is asked unless the setting turns it off; a missing setting counts as on. Only
    // an answer of No stops the deletion.
    if (settings->value(QStringLiteral("settings/minorsecurityquestions"), true).toBool() &&
        qel::main::Questions::ask(tr("Delete Savepoint"), tr("Are you sure you want to delete the selected savepoint?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No)
            == QMessageBox::No)
        return;
    // The row stays until the remove event arrives, so a command that fails leaves the table as it
    // was.
    m_RunLine(qel::commands::history::DeleteSavepoint::buildCommandString(savepoint->getName()));
}

// Passes the names of the checked types to the handler. The row is added by savepointNew when the
// event comes, not here.
void SavepointGUI::createSavepoint()
{
    QStringList types;
    for (QCheckBox *box : m_TypeBoxes)
        if (box->isChecked())
            types << box->property("typeName").toString();
    HistoryHandler::getInstance()->executeCreateSavepoint(QString(), types, nullptr);
}

// The model reports changes of any cell, including the role and icon changes of toggleRestoreType.
// Only those in the name column are written back, as the savepoint's new name.
void SavepointGUI::itemChanged(QStandardItem *item)
{
    if (!item || item->column() != m_NameColumn)
        return;
    if (auto *savepoint = item->data(SavepointRole).value<Savepoint *>())
        savepoint->setName(item->text());
}

} // namespace history
} // namespace gui
} // namespace qel
