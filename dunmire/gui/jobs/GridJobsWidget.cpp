#include "dunmire/gui/jobs/GridJobsWidget.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/commands/StartIndentation.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/gui/events/EventGuard.h"
#include "dunmire/gui/jobs/TransformLockFollower.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"

#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/Questions.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "ostrel/commands/StructureRefusal.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/StructureHolders.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <vector>

namespace qel {
namespace gui {
namespace indentation {

using qel::indentation::GridJob;
using qel::indentation::GridManager;

namespace {
const int RegisteredJobType = qRegisterMetaType<GridJob *>("qel::indentation::GridJob*");

/// The job kind refined and reopened never (a peer's part of a search).
constexpr int PartialGridType = 8;
} // namespace

GridJobsWidget::GridJobsWidget(QWidget *parent) : QListWidget(parent)
{
    Q_UNUSED(RegisteredJobType)
    setObjectName(QStringLiteral("GridJobsWidget"));
    mp_Events.reset(new EventGuard(this));
    mp_Events->listen(qel::events::indentation::GRIDJOB_DONE, [this](const qel::main::Event *event) { jobsChanged(event); });
    mp_LockFollower.reset(new TransformLockFollower(this, [this](bool unlocked) { setActivationConnected(unlocked); }));
}

GridJobsWidget::~GridJobsWidget()
{
    // No call from a command thread may reach the list while it goes.
    mp_Events.reset();
    mp_LockFollower.reset();
}

void GridJobsWidget::setActivationConnected(bool connected)
{
    disconnect(this, &QListWidget::itemActivated, this, &GridJobsWidget::itemActivated);
    if (connected)
        connect(this, &QListWidget::itemActivated, this, &GridJobsWidget::itemActivated, Qt::DirectConnection);
}

GridJob *GridJobsWidget::jobOf(const QListWidgetItem *item)
{
    if (!item || !GridManager::exists())
        return nullptr;
    auto *job = item->data(Qt::UserRole).value<GridJob *>();
    GridManager *manager = GridManager::getInstance();
    const std::unique_lock<std::mutex> held = manager->holdJobs();
    const GridManager::JobList &jobs = manager->getJobs();
    return job && std::find(jobs.begin(), jobs.end(), job) != jobs.end() ? job : nullptr;
}

QMenu *GridJobsWidget::lastContextMenu() const
{
    return mp_LastMenu.data();
}

void GridJobsWidget::jobsChanged(const qel::main::Event *)
{
    // Read here, in the thread that changed the list; shown on the application thread.
    // The firing thread does not wait for the refill: the application thread may itself be
    // waiting for that command (a project being loaded), and both would wait for ever.
    std::vector<std::pair<QString, GridJob *>> jobs;
    if (GridManager::exists()) {
        GridManager *manager = GridManager::getInstance();
        const std::unique_lock<std::mutex> held = manager->holdJobs();
        for (GridJob *job : manager->getJobs())
            jobs.emplace_back(job->getName(), job);
    }
    mp_Events->post([this, jobs] { refill(jobs); });
}

void GridJobsWidget::refill(const std::vector<std::pair<QString, GridJob *>> &jobs)
{
    clear();
    for (const auto &job : jobs) {
        auto *item = new QListWidgetItem(job.first);
        item->setData(Qt::UserRole, QVariant::fromValue(job.second));
        addItem(item);
    }
}

void GridJobsWidget::itemActivated(QListWidgetItem *item)
{
    GridJob *job = jobOf(item);
    if (!job)
        return;
    job->showResults();
    // The job's grid replaces the one shown: a display change the user expects to follow,
    // so while a computation or a report holds the scene it is made once they have ended
    // (for the job still in the list then), never under them.
    const auto scene = qel::scene::GlobalScene::get();
    const QString name = job->getName();
    qel::scene::structureholders::changeWhenFree(scene, [scene, job, name] {
        if (!GridManager::exists())
            return;
        const GridManager::JobList &jobs = GridManager::getInstance()->getJobs();
        if (std::find(jobs.begin(), jobs.end(), job) == jobs.end() || job->getName() != name)
            return;
        if (const auto shown = scene->getFirstSceneElementByType(QStringLiteral("SceneGrid")))
            scene->removeElement(shown);
        job->addSceneGrid();
    });
}

void GridJobsWidget::contextMenuEvent(QContextMenuEvent *event)
{
    GridJob *job = jobOf(currentItem());
    if (!job)
        return;
    const bool locked = TransformLockFollower::transformsLocked();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *remove = menu->addAction(tr("Delete"), this, &GridJobsWidget::deleteJob);
    // A job that runs or is being refined is still in use: it cannot go now.
    remove->setEnabled(!GridManager::getInstance()->isBusy(job));
    if (!job->getGrid() || job->getGrid()->getType() != PartialGridType) {
        QAction *open = menu->addAction(tr("Open"), this, &GridJobsWidget::openJob);
        open->setEnabled(!locked);
        qel::main::Command *refine = qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("refine"));
        if (refine && !refine->getParameterSets().empty() && !refine->getCommandGUIDescriptors().empty()) {
            qel::main::ParameterSet &all = refine->getParameterSets().front();
            if (!all.getParameterList().empty())
                all.getParameterList().front()->setDefaultParameterForDefaultGUI(job->getName());
            qel::main::CommandGUIDescriptor *descriptor = refine->getCommandGUIDescriptors().front();
            descriptor->useOnly(all.getParameterSetId());
            QAction *action = qel::main::commandAction(refine, descriptor);
            action->setEnabled(!locked);
            menu->addAction(action);
        }
    }
    mp_LastMenu = menu;
    menu->popup(event->globalPos());
}

void GridJobsWidget::deleteJob()
{
    QListWidgetItem *item = currentItem();
    if (!item)
        return;
    if (qel::main::qelSettings()->value(QStringLiteral("settings/minorsecurityquestions"), true).toBool()) {
        const QMessageBox::StandardButton answer = qel::main::Questions::ask(
            tr("Delete job"), tr("Are you sure you want delete the selected job?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    GridJob *job = jobOf(item);
    if (!job)
        return;
    // The job's grid leaves the scene, and the collision steps go with the job shown last:
    // not under a running computation or a report (refused on the console).
    using qel::commands::scene::ChangeSource;
    const auto structureChange =
        qel::commands::scene::claimStructureChangeOrTell("Indentation", tr("Delete job"), ChangeSource::Entry);
    if (!structureChange.granted())
        return;
    // The manager keeps a job that is still in use; its item stays then.
    if (!GridManager::getInstance()->deleteJob(job))
        return;
    removeItemWidget(item);
    delete item;
}

void GridJobsWidget::openJob()
{
    GridJob *job = jobOf(currentItem());
    if (!job || TransformLockFollower::transformsLocked())
        return;
    qel::commands::indentation::StartIndentation::showIndentationGUI(job);
}

} // namespace indentation
} // namespace gui
} // namespace qel
