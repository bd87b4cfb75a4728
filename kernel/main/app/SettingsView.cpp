/*
 * Turns a menu of submenus into a dialog with a tree, one heading per submenu and one entry per
 * action. Opening an entry triggers the original action, so the dialog holds no settings itself.
 * The tree is filled once, in the constructor, and later changes to the menu do not appear in it.
 */
#include "kernel/main/app/SettingsView.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

Q_DECLARE_METATYPE(QPointer<QAction>)

namespace qel {
namespace main {

namespace {
// The item data slot, number 257, in which an entry keeps its action.
const int ActionRole = Qt::UserRole + 1;

// Drops the mnemonic marks, so "&Paths" is shown and compared as "Paths".
QString plainText(const QString &menuText)
{
    QString text = menuText;
    text.remove(QLatin1Char('&'));
    return text;
}
} // namespace

SettingsView::SettingsView(QMenu *settingsMenu, const QString &category, QWidget *parent)
    : QDialog(parent), mp_Tree(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("SettingsView"));
    setWindowTitle(tr("Settings"));
    mp_Tree->setHeaderHidden(true);
    mp_Tree->setRootIsDecorated(true);

    // Group submenus only: the menu's own top-level entries are not settings groups.
    QList<QMenu *> groups;
    if (settingsMenu) {
        for (QAction *action : settingsMenu->actions())
            if (QMenu *group = action->menu())
                groups << group;
    }
    QList<QMenu *> shown;
    // The category may be a group's visible title or its object name; the comparison is exact,
    // including case.
    for (QMenu *group : groups)
        if (plainText(group->title()) == category || group->objectName() == category)
            shown << group;
    if (shown.isEmpty())
        shown = groups; // "Settings" itself, no category or an unknown one: everything

    for (QMenu *group : shown) {
        auto *groupItem = new QTreeWidgetItem(mp_Tree, QStringList(plainText(group->title())));
        // Headings are enabled but not selectable, so they only group the entries.
        groupItem->setFlags(Qt::ItemIsEnabled);
        for (QAction *action : group->actions()) {
            // Just one level is shown: separators and nested submenus are left out.
            if (action->isSeparator() || action->menu())
                continue;
            auto *item = new QTreeWidgetItem(groupItem, QStringList(plainText(action->text())));
            item->setIcon(0, action->icon());
            item->setToolTip(0, action->toolTip());
            // The guarded pointer becomes null when the action is deleted, so the entry can
            // outlive it.
            item->setData(0, ActionRole, QVariant::fromValue(QPointer<QAction>(action)));
            if (!action->isEnabled())
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
    }
    mp_Tree->expandAll();
    connect(mp_Tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) { open(item); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A button with the action role does not close the dialog, so several entries can be opened in
    // turn.
    QPushButton *openButton = buttons->addButton(tr("Open"), QDialogButtonBox::ActionRole);
    openButton->setObjectName(QStringLiteral("open"));
    connect(openButton, &QPushButton::clicked, this, &SettingsView::openCurrent);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mp_Tree);
    layout->addWidget(buttons);
    resize(360, 420);
}

// Counts the entries below the headings, not the headings themselves, and includes disabled
// entries.
int SettingsView::entryCount() const
{
    int count = 0;
    for (int i = 0; i < mp_Tree->topLevelItemCount(); ++i)
        count += mp_Tree->topLevelItem(i)->childCount();
    return count;
}

void SettingsView::openCurrent()
{
    open(mp_Tree->currentItem());
}

// Reached by activating an entry or by the Open button, where no current item means null. Headings
// carry no action, so their data yields a null pointer and nothing happens.
void SettingsView::open(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The action may have gone with its module since the view was made.
    const QPointer<QAction> action = item->data(0, ActionRole).value<QPointer<QAction>>();
    // The enabled state is asked again, as it may have changed since the tree was filled.
    if (action && action->isEnabled())
        action->trigger();
}

} // namespace main
} // namespace qel
