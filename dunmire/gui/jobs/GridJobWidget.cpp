/*
 * Shows one job's results as table rows and passes the user's choice on: an activated row goes to
 * the grid manager as an entry address, and checked rows go to the "refine" command as a list of
 * row numbers. updateEntries stores the address in the row and entryOf reads it back, so rows and
 * job have to stay in step. A lock follower switches the activation signal on and off, while the
 * refine action stays connected throughout.
 */
#include "dunmire/gui/jobs/GridJobWidget.h"

#include "dunmire/gui/jobs/ResultCells.h"
#include "dunmire/gui/jobs/TransformLockFollower.h"
#include "dunmire/jobs/GridManager.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QAction>

namespace qel {
namespace gui {
namespace indentation {

using qel::indentation::GridJob;

namespace {
// Registered once when the library loads; the constructor's Q_UNUSED only marks the constant as
// used.
const int RegisteredEntryType = qRegisterMetaType<const GridJob::GridResultEntry *>("const GridJob::GridResultEntry*");

/// The refine command's parameter that takes the chosen rows.
constexpr int EntriesParameter = 11;
} // namespace

GridJobWidget::GridJobWidget(GridJob *job, QWidget *parent) : QTreeWidget(parent), mp_Job(job)
{
    Q_UNUSED(RegisteredEntryType)
    setObjectName(QStringLiteral("GridJobWidget"));
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The six header labels below raise this count to six, because setHeaderLabels widens a table
    // that has too few columns.
    setColumnCount(5);
    setHeaderLabels({QStringLiteral("#"), tr("Area"), tr("Position"), tr("Rotation-Direction"), tr("Self Rotate"),
                     tr("Refine")});
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // The follower calls back while it is being constructed, so activation is already in its right
    // state after this line.
    mp_LockFollower.reset(new TransformLockFollower(this, [this](bool unlocked) { setActivationConnected(unlocked); }));
    updateEntries();
    auto *action = new QAction(tr("refine"), this);
    connect(action, &QAction::triggered, this, &GridJobWidget::refine);
    addAction(action);
}

GridJobWidget::~GridJobWidget()
{
    // The callback uses this object, so the follower goes while the whole widget still exists,
    // whatever the order of the members.
    mp_LockFollower.reset();
}

void GridJobWidget::setActivationConnected(bool connected)
{
    // Always disconnecting first keeps it to one connection when two calls with true follow each
    // other; otherwise one activation would run the slot twice.
    disconnect(this, &QTreeWidget::itemActivated, this, &GridJobWidget::itemActivated);
    if (connected)
        connect(this, &QTreeWidget::itemActivated, this, &GridJobWidget::itemActivated, Qt::DirectConnection);
}

const GridJob::GridResultEntry *GridJobWidget::entryOf(const QTreeWidgetItem *item)
{
    // A row without stored data also gives null, since QVariant then returns a default-made
    // pointer.
    return item ? item->data(Number, EntryRole).value<const GridJob::GridResultEntry *>() : nullptr;
}

void GridJobWidget::updateEntries()
{
    // Deletes the old rows with their addresses and check marks, even when the job is gone.
    clear();
    if (!mp_Job)
        return;
    const auto scene = qel::scene::GlobalScene::get();
    const double measuring = scene->getMeasuring();
    const double scaling = scene->getGlobalScalingFactor();
    int row = 0;
    for (const GridJob::GridResultEntry *entry : mp_Job->getSortedResults()) {
        const ResultCells cells = resultCells(entry->area, entry->info, measuring, scaling);
        auto *item = new QTreeWidgetItem;
        // Shown numbers start at 1, while refine() counts from 0: the row labelled "1" is sent as
        // 0.
        item->setText(Number, QString::number(++row));
        item->setText(Area, cells.area);
        item->setText(Position, cells.position);
        item->setText(Direction, cells.direction);
        item->setText(SelfRotate, cells.selfRotate);
        // Setting a state is what makes the check box appear in this column.
        item->setCheckState(Refine, Qt::Unchecked);
        item->setToolTip(Number, entry->info);
        item->setData(Number, EntryRole, QVariant::fromValue(entry));
        addTopLevelItem(item);
    }
}

void GridJobWidget::itemActivated(QTreeWidgetItem *item, int)
{
    // This only copies the address; the job test below keeps it from being used once the entries
    // have gone.
    const GridJob::GridResultEntry *entry = entryOf(item);
    if (!mp_Job)
        return;
    if (!entry) {
        QEL_LOG(qel::log::Warning, "Indentation", "No data attached");
        return;
    }
    qel::indentation::GridManager::getInstance()->viewJobEntry(mp_Job, entry);
}

void GridJobWidget::refine()
{
    QStringList rows;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->checkState(Refine) == Qt::Checked)
            rows << QString::number(i);
    if (rows.isEmpty()) {
        QEL_LOG(qel::log::Warning, "Indentation", "no selection");
        return;
    }
    // Needs a second parameter set, used here for chosen rows (the job list's menu uses the
    // first), and at least 12 parameters in it, as index 11 is written. If anything is lacking,
    // nothing opens.
    qel::main::Command *command = qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("refine"));
    if (!command || command->getParameterSets().size() < 2 || command->getCommandGUIDescriptors().empty())
        return;
    qel::main::ParameterSet &predefined = command->getParameterSets()[1];
    auto &parameters = predefined.getParameterList();
    if (parameters.size() <= EntriesParameter)
        return;
    parameters[0]->setDefaultParameterForDefaultGUI(mp_Job ? mp_Job->getName() : QString());
    // With the first and third rows checked this gives "[0,2]".
    parameters[EntriesParameter]->setDefaultParameterForDefaultGUI(QLatin1Char('[') + rows.join(QLatin1Char(','))
                                                                    + QLatin1Char(']'));
    qel::main::CommandGUIDescriptor *descriptor = command->getCommandGUIDescriptors().front();
    // The defaults and this choice of set must be in place before the action is triggered.
    descriptor->useOnly(predefined.getParameterSetId());
    qel::main::commandAction(command, descriptor)->activate(QAction::Trigger);
}

} // namespace indentation
} // namespace gui
} // namespace qel
