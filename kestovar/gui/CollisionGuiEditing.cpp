// The collision viewer's editing: cell edits (rename, invert, right-align, recolour, each
// carried over to the group's successors) and the twelve actions of the table's context
// menu. Everything runs on the application thread; the controller's data are changed
// under its GUI delete lock, which is never held while the controller itself is called
// or while the table is refilled.

#include "kestovar/gui/CollisionGui.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/ProjectChanges.h"
#include "kernel/main/app/Questions.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kernel/util/gui/VyrFileDialog.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/AnsweringWait.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/gui/CollisionGuiItems.h"
#include "kestovar/gui/HeldResults.h"
#include "ostrel/elements/SceneSphere.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QWriteLocker>

namespace qel {
namespace gui {
namespace collision {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;
using qel::collision::FaceSet;
using qel::collision::Handler;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
namespace collisionevents = qel::events::collision;

namespace {

enum Action
{
    MergeAction,
    DeleteAction,
    DeleteTimestepAction,
    DeleteAllAction,
    ExportAction,
    ExportAllAction,
    ExportExcelAction,
    ExportAllExcelAction,
    AddFacesAction,
    DeleteFacesAction,
    SelectFacesAction,
    NewGroupAction
};

SceneVCGModel *asModel(const SceneElement *element)
{
    return dynamic_cast<SceneVCGModel *>(const_cast<SceneElement *>(element));
}

} // namespace

void CollisionGui::createActions()
{
    mp_Menu = new QMenu(mp_Table);
    auto add = [this](const QString &text, const char *icon, void (CollisionGui::*slot)()) {
        QAction *action = mp_Menu->addAction(QIcon(QString::fromLatin1(icon)), text);
        connect(action, &QAction::triggered, this, slot);
        m_Actions.push_back(action);
    };
    add(tr("Merge"), ":/kestovar/image/mergecollisiongroups.png", &CollisionGui::merge);
    add(tr("Delete"), ":/kestovar/image/deletecollisiongroups.png", &CollisionGui::deleteGroups);
    add(tr("Delete timestep"), ":/kestovar/image/deletetimestep.png", &CollisionGui::deleteTimestep);
    add(tr("Delete all timesteps"), ":/kestovar/image/deletetimestep.png", &CollisionGui::deleteAllTimesteps);
    add(tr("Export timestep CSV compliant"), ":/kestovar/image/exporttimestep.png", &CollisionGui::exportData);
    add(tr("Export all CSV compliant"), ":/kestovar/image/exporttimesteps.png", &CollisionGui::exportDataAll);
    add(tr("Export timestep excel compliant"), ":/kestovar/image/exporttimestep.png", &CollisionGui::exportDataExcel);
    add(tr("Export all excel compliant"), ":/kestovar/image/exporttimesteps.png", &CollisionGui::exportDataAllExcel);
    add(tr("Add selected faces"), ":/kestovar/image/addselectedfaces.png", &CollisionGui::addFaces);
    add(tr("Delete selected faces"), ":/kestovar/image/removeselectedfaces.png", &CollisionGui::deleteFaces);
    add(tr("Select faces"), ":/kestovar/image/selectallfaces.png", &CollisionGui::selectFaces);
    add(tr("Create new group from faces"), ":/kestovar/image/addselectedfaces.png", &CollisionGui::createNewGroup);
}

const SceneElement *CollisionGui::modelNamed(const QString &name) const
{
    for (const auto &entry : *mp_Results)
        if (entry.first->getName() == name)
            return entry.first;
    return nullptr;
}

CollisionGroups *CollisionGui::findCollisionGroupsFor(int row) const
{
    const QTableWidgetItem *item = mp_Table->item(row, 0);
    const SceneElement *model = item ? modelNamed(item->text()) : nullptr;
    return model ? mp_Results->at(model) : nullptr;
}

bool CollisionGui::confirm(const QString &title, const QString &text)
{
    if (!m_Confirm)
        return true;
    return qel::main::Questions::ask(title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
}

// Context menu -------------------------------------------------------------------------------------------

void CollisionGui::customContextMenuRequested(const QPoint &position)
{
    const QList<QTableWidgetItem *> cells = mp_Table->selectedItems();
    const std::vector<int> rows = selectedRows();
    bool oneModel = cells.size() >= 2;
    for (int row : rows)
        if (mp_Table->item(row, 0) && mp_Table->item(rows.front(), 0) &&
            mp_Table->item(row, 0)->text() != mp_Table->item(rows.front(), 0)->text())
            oneModel = false;
    m_Actions[MergeAction]->setEnabled(oneModel);
    m_Actions[DeleteAction]->setEnabled(!cells.isEmpty());
    const bool steps = m_LastTimeT != -1;
    const bool deletable = steps && !Handler::getInstance()->isLocked();
    m_Actions[DeleteTimestepAction]->setEnabled(deletable);
    m_Actions[DeleteAllAction]->setEnabled(deletable);
    m_Actions[ExportAction]->setEnabled(steps);
    m_Actions[ExportAllAction]->setEnabled(steps);

    bool rowModelHasFaces = false, anyHasFaces = false;
    // The models are looked up in the results, whose shape a load changes on its thread: only
    // while a deletion or a new model's entry does not hold them (never waited for; the face
    // entries stay off meanwhile).
    {
        const HeldIfFree deleting(Handler::getInstance()->getGuiDeleteLock());
        if (cells.size() == 1 && deleting.held) {
            const QTableWidgetItem *name = mp_Table->item(cells.front()->row(), 0);
            if (SceneVCGModel *model = asModel(name ? modelNamed(name->text()) : nullptr))
                rowModelHasFaces = !model->getSelectedFaces().empty();
            for (const auto &entry : *mp_Results)
                if (SceneVCGModel *model = asModel(entry.first))
                    anyHasFaces = anyHasFaces || !model->getSelectedFaces().empty();
        }
    }
    m_Actions[AddFacesAction]->setEnabled(rowModelHasFaces);
    m_Actions[DeleteFacesAction]->setEnabled(anyHasFaces);
    m_Actions[NewGroupAction]->setEnabled(rowModelHasFaces);
    m_Actions[SelectFacesAction]->setEnabled(!cells.isEmpty());
    mp_Menu->popup(mp_Table->viewport()->mapToGlobal(position));
}

// Propagation to successors -----------------------------------------------------------------------------------

namespace {

/// Runs apply on every successor of source at step t that matches, then on its
/// successors, depth first; a branch ends at a successor that does not match.
template <typename Matches, typename Apply>
void propagate(quint64 t, int last, CollisionGroups *groups, CollisionGroup *source, Matches matches, Apply apply)
{
    if (int(t) > last)
        return;
    CollisionGroups::GroupList *list = groups->getCollisionGroupTimeT(t);
    if (!list)
        return;
    for (CollisionGroup *group : *list)
        if (group->getPreCursors().count(source) && matches(group)) {
            apply(group);
            propagate(t + 1, last, groups, group, matches, apply);
        }
}

} // namespace

void CollisionGui::recursivleyRename(quint64 t, const QString &oldName, const QString &newName, CollisionGroup *group,
                                     CollisionGroups *groups)
{
    propagate(t, m_LastTimeT, groups, group, [&](CollisionGroup *g) { return g->getName() == oldName; },
              [&](CollisionGroup *g) { g->setName(newName); });
}

void CollisionGui::recursivleySetColor(quint64 t, const QColor &oldColor, const QColor &newColor,
                                       CollisionGroup *group, CollisionGroups *groups)
{
    propagate(t, m_LastTimeT, groups, group, [&](CollisionGroup *g) { return g->getColor() == oldColor; },
              [&](CollisionGroup *g) { g->setColor(newColor); });
}

void CollisionGui::recursivleyInvert(quint64 t, CollisionGroups *groups, CollisionGroup *group, bool value)
{
    propagate(t, m_LastTimeT, groups, group, [&](CollisionGroup *g) { return g->isNormalInverted() != value; },
              [&](CollisionGroup *g) { g->setNormalInverted(value); });
}

void CollisionGui::recursivleyAlignRight(quint64 t, CollisionGroups *groups, CollisionGroup *group, bool value)
{
    propagate(t, m_LastTimeT, groups, group, [&](CollisionGroup *g) { return g->isRightAligned() != value; },
              [&](CollisionGroup *g) { g->setRightAligned(value); });
}

namespace {

/// The lock for writing, taken once it is free. A command thread may hold it for reading
/// for its whole work (a check of the groups) and hand the application thread work
/// meanwhile: the application thread keeps answering its events while it waits, though
/// not the user's input.
class WrittenWhenFree
{
public:
    explicit WrittenWhenFree(QReadWriteLock *lock) : m_Lock(lock)
    {
        qel::collision::waitAnswering([lock] { return lock->tryLockForWrite(); });
    }
    ~WrittenWhenFree() { m_Lock->unlock(); }
    WrittenWhenFree(const WrittenWhenFree &) = delete;
    WrittenWhenFree &operator=(const WrittenWhenFree &) = delete;

private:
    QReadWriteLock *m_Lock;
};

/// What an edit of the groups holds: the steps against passes (a pass links the last
/// step's groups to the new step's, copying their names and colours), then the results
/// against the viewer's and reports' readers. Every writer of the steps that runs on its
/// own thread (a pass, a run's deletions, a time-step command) takes the steps first, so
/// what the edit then waits for is a reader of the results. The application thread waits
/// for both with its events moving, so whatever the edit reads of the table it reads after
/// this is made.
struct GroupsEdit
{
    std::unique_lock<std::recursive_mutex> steps = Handler::getInstance()->holdStepsBetweenPasses();
    WrittenWhenFree deleting{Handler::getInstance()->getGuiDeleteLock()};
    // The results are the project's: only a project save keeps an edit, so the questions
    // before work is given up ask. An edit that ends changing nothing still counts; one
    // question too many loses nothing.
    GroupsEdit() { qel::main::ProjectChanges::mark(); }
};

} // namespace

// Cell edits ------------------------------------------------------------------------------------------------

void CollisionGui::itemChanged(QTableWidgetItem *item)
{
    if (!item || (item->column() != 1 && item->column() != 3 && item->column() != 4))
        return;
    // Read before the wait for a running pass: the table may be refilled meanwhile.
    const int row = item->row();
    const int column = item->column();
    const QString text = item->text();
    const bool checked = item->checkState() == Qt::Checked;
    CollisionGroups *groups = nullptr;
    {
        const GroupsEdit edit;
        CollisionGroup *group = rowGroup(row);
        if (!group)
            return;
        groups = findCollisionGroupsFor(row);
        if (!groups) {
            QEL_LOG(qel::log::Warning, "Collision", "Could not find collisiongroups");
            return;
        }
        if (column == 1) {
            const QString oldName = group->getName();
            group->setName(text);
            recursivleyRename(m_ActualTime + 1, oldName, text, group, groups);
        } else if (column == 3) {
            recursivleyInvert(m_ActualTime + 1, groups, group, checked);
        } else {
            recursivleyAlignRight(m_ActualTime + 1, groups, group, checked);
        }
    }
    if (column != 1) {
        // The clicked cell is still in use by cellClicked: refill on the next loop pass.
        QTimer::singleShot(0, this, &CollisionGui::fillTable);
        return;
    }
    groups->sort();
    fillTable();
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISIONGROUPS_DATA_CHANGED, groups);
}

void CollisionGui::cellClicked(int row, int column)
{
    if (column == 3 || column == 4) {
        QTableWidgetItem *item = mp_Table->item(row, column);
        if (item) {
            const bool checked = item->checkState() != Qt::Checked;
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked); // reported through itemChanged
            {
                const GroupsEdit edit;
                if (CollisionGroup *group = rowGroup(row)) {
                    if (column == 3)
                        group->setNormalInverted(checked);
                    else
                        group->setRightAligned(checked);
                }
            }
            if (qel::scene::GlobalScene::exists())
                qel::scene::GlobalScene::get()->triggerUpdate();
        }
    }
    showClickedRow(row);
}

void CollisionGui::showClickedRow(int row)
{
    {
        const HeldResults held(*mp_Results);
        if (!held.granted()) {
            retryForRow(row, [this](int now) { showClickedRow(now); });
            return;
        }
        showGroupDetails(rowGroup(row, true));
    }
    setArea();
    selectionChanged();
}

void CollisionGui::cellDoubleClicked(int row, int column)
{
    if (column != 5)
        return;
    QColor initial;
    {
        const HeldResults held(*mp_Results);
        if (!held.granted()) {
            retryForRow(row, [this, column](int now) { cellDoubleClicked(now, column); });
            return;
        }
        CollisionGroup *group = rowGroup(row, true);
        if (!group)
            return;
        initial = group->getColor();
    }
    const QColor color = QColorDialog::getColor(initial, nullptr, QString());
    if (!color.isValid())
        return;
    CollisionGroups *groups = nullptr;
    {
        const GroupsEdit edit;
        // The dialog ran an event loop: the group may be gone since.
        CollisionGroup *group = rowGroup(row);
        if (!group)
            return;
        const QColor old = group->getColor();
        group->setColor(color);
        {
            const QSignalBlocker blocker(mp_Table);
            mp_Table->item(row, 5)->setBackground(QBrush(color, Qt::SolidPattern));
        }
        groups = findCollisionGroupsFor(row);
        if (!groups) {
            QEL_LOG(qel::log::Warning, "Collision", "Could not find collisiongroups");
            return;
        }
        recursivleySetColor(m_ActualTime + 1, old, color, group, groups);
    }
    auto *events = qel::main::EventManager::getInstance();
    events->fireEvent(collisionevents::COLLISIONGROUPS_DATA_CHANGED, groups);
    events->fireEvent(collisionevents::COLLISION_APPEARANCE_CHANGED);
}

// Merging and deleting groups ---------------------------------------------------------------------------------

void CollisionGui::merge()
{
    {
        const GroupsEdit edit;
        const std::vector<int> rows = selectedRows();
        if (rows.empty())
            return;
        CollisionGroup *target = rowGroup(rows.front());
        const quint64 t = quint64(mp_TimeSlider->value());
        const bool last = mp_TimeSlider->value() == mp_TimeSlider->maximum();
        for (size_t i = 1; target && i < rows.size(); ++i) {
            const QTableWidgetItem *name = mp_Table->item(rows[i], 0);
            const SceneElement *model = name ? modelNamed(name->text()) : nullptr;
            if (!model) {
                QEL_LOG(qel::log::Error, "Collision", "Could not find model name");
                break;
            }
            CollisionGroup *group = rowGroup(rows[i]);
            // Two cells of one row, or a row already merged: nothing to merge.
            if (!group || group == target)
                continue;
            CollisionGroups *groups = mp_Results->at(model);
            if (!last)
                groups->findGroupAndreLink(group, target, t + 1);
            target->merge(group);
            groups->deleteGroup(group, t);
        }
    }
    // Rows of merged groups must not outlive them, also when the loop stopped early.
    fillTable();
    setArea();
    // The overlay shows the absorbed faces in the target's colour at once.
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISION_APPEARANCE_CHANGED);
}

void CollisionGui::deleteGroups()
{
    quint64 t = 0;
    {
        const GroupsEdit edit;
        const std::vector<int> rows = selectedRows();
        if (rows.empty())
            return;
        t = quint64(mp_TimeSlider->value());
        const bool last = mp_TimeSlider->value() == mp_TimeSlider->maximum();
        for (int row : rows) {
            CollisionGroup *group = rowGroup(row);
            CollisionGroups *owner = nullptr;
            for (const auto &entry : *mp_Results) {
                if (!entry.second || !group)
                    continue;
                const CollisionGroups::GroupList *list = entry.second->getCollisionGroupTimeT(t);
                if (list && std::find(list->begin(), list->end(), group) != list->end()) {
                    owner = entry.second;
                    break;
                }
            }
            if (!owner) {
                QEL_LOG(qel::log::Error, "Collision", "Could not find model name");
                break;
            }
            if (!last)
                owner->findGroupAndreLink(group, nullptr, t + 1);
            owner->deleteGroup(group, t);
        }
    }
    // Always refilled: rows of deleted groups must not stay.
    fillTable();
    setArea();
    fireTimeChanged(t);
}

// Faces --------------------------------------------------------------------------------------------------------

void CollisionGui::addFaces()
{
    {
        const GroupsEdit edit;
        const std::vector<int> rows = selectedRows();
        if (rows.empty())
            return;
        CollisionGroup *target = rowGroup(rows.front());
        const QTableWidgetItem *name = mp_Table->item(rows.front(), 0);
        const SceneElement *element = name ? modelNamed(name->text()) : nullptr;
        SceneVCGModel *model = asModel(element);
        CollisionGroups *groups = element ? mp_Results->at(element) : nullptr;
        if (!target || !model || !groups)
            return;
        const FaceSet faces = model->getSelectedFaces();
        {
            QWriteLocker lock(groups->getLock());
            if (CollisionGroups::GroupList *list = groups->getCollisionGroupTimeT(m_ActualTime))
                for (CollisionGroup *group : *list)
                    for (const qel::scene::CFaceO *face : faces) {
                        if (group == target)
                            group->addFace(face);
                        else
                            group->removeFace(face, true);
                    }
        }
        model->clearFaceSelection();
    }
    fillTable();
    setArea();
    fireTimeChanged(m_ActualTime);
}

void CollisionGui::deleteFaces()
{
    if (!confirm(tr("Delete faces"), tr("Are you sure you want to delete the selected faces?")))
        return;
    {
        const GroupsEdit edit;
        for (const auto &entry : *mp_Results) {
            SceneVCGModel *model = asModel(entry.first);
            if (!model || !entry.second)
                continue;
            const FaceSet faces = model->getSelectedFaces();
            {
                QWriteLocker lock(entry.second->getLock());
                if (CollisionGroups::GroupList *list = entry.second->getCollisionGroupTimeT(m_ActualTime))
                    for (CollisionGroup *group : *list)
                        for (const qel::scene::CFaceO *face : faces)
                            group->removeFace(face, true);
            }
            model->clearFaceSelection();
        }
    }
    fillTable();
    setArea();
    fireTimeChanged(m_ActualTime);
}

void CollisionGui::selectFaces()
{
    if (selectedRows().empty())
        return;
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    bool useSphere = false;
    if (scene->getFirstSceneElementByType(qel::scene::SceneSphere::TypeName))
        useSphere = qel::main::Questions::ask(QStringLiteral("Select faces"),
                                              QStringLiteral("Should the sphere be used for selection?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                              QMessageBox::No) == QMessageBox::Yes;
    selectFacesOfSelectedRows(useSphere);
}

void CollisionGui::selectFacesOfSelectedRows(bool useSphere)
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const SceneElement::HandleList spheres = scene->getSceneElementsOfType(qel::scene::SceneSphere::TypeName);
    const quint64 t = quint64(mp_TimeSlider->value());
    std::vector<std::pair<SceneVCGModel *, std::vector<const qel::scene::CFaceO *>>> chosen;
    {
        const HeldResults held(*mp_Results);
        if (!held.granted()) {
            // The rows selected then: a table filled again meanwhile has none.
            retryLater([this, useSphere] { selectFacesOfSelectedRows(useSphere); });
            return;
        }
        for (int row : rows) {
            CollisionGroup *group = rowGroup(row, true);
            const SceneElement *owner = nullptr;
            for (const auto &entry : *mp_Results) {
                const CollisionGroups::GroupList *list = entry.second ? entry.second->getCollisionGroupTimeT(t) : nullptr;
                if (group && list && std::find(list->begin(), list->end(), group) != list->end()) {
                    owner = entry.first;
                    break;
                }
            }
            SceneVCGModel *model = asModel(owner);
            if (!model) {
                QEL_LOG(qel::log::Error, "Collision", "Could not find model");
                continue;
            }
            chosen.emplace_back(model, std::vector<const qel::scene::CFaceO *>());
            for (const qel::scene::CFaceO *face : group->getFaces()) {
                bool take = !useSphere;
                for (const SceneElement::Handle &sphere : spheres)
                    take = take || static_cast<const qel::scene::SceneSphere *>(sphere.get())->isInside(model, face);
                if (take)
                    chosen.back().second.push_back(face);
            }
        }
    }
    // The faces are the models' own: they are selected once the results are let go (the
    // models tell their listeners).
    for (const auto &entry : chosen)
        for (const qel::scene::CFaceO *face : entry.second)
            entry.first->addFaceSelection(face);
    for (const auto &entry : chosen)
        entry.first->triggerPropertyChange();
}

void CollisionGui::createNewGroup()
{
    if (!confirm(tr("Add new Group"), tr("Are you sure you want to add/move the selected faces to a new group")))
        return;
    {
        const GroupsEdit edit;
        SceneVCGModel *chosen = nullptr;
        CollisionGroups *groups = nullptr;
        for (const auto &entry : *mp_Results) {
            SceneVCGModel *model = asModel(entry.first);
            if (!model || model->getSelectedFaces().empty())
                continue;
            if (chosen) {
                QEL_LOG(qel::log::Error, "Collision", "You can only select faces from one model");
                return;
            }
            chosen = model;
            groups = entry.second;
        }
        if (!chosen || !groups)
            return;
        groups->addGroupFromFaces(chosen->getSelectedFaces(), m_ActualTime);
        chosen->clearFaceSelection();
    }
    fillTable();
    setArea();
    fireTimeChanged(m_ActualTime);
}

// Time steps ------------------------------------------------------------------------------------------------------

void CollisionGui::deleteTimestep()
{
    // The step the user chooses: the shown one, deleted once the results are free unless
    // steps were removed meanwhile (its index may then name another step).
    const size_t chosen = size_t(m_ActualTime);
    quint64 removalsSeen = 0;
    {
        // Read while the results are free at once, never waited for: the action is taken
        // shortly after.
        const HeldResults held(*mp_Results);
        if (!held.granted()) {
            retryLater([this] { deleteTimestep(); });
            return;
        }
        if (mp_Results->empty() || !mp_Results->begin()->second)
            return;
        removalsSeen = CollisionGroups::stepRemovals();
    }
    const QPointer<CollisionGui> self(this);
    if (!confirm(tr("Delete faces"), tr("Are you sure you want to delete this timestemp?")))
        return;
    // The question ran this thread's events: the window may be gone since.
    if (!self || !isInitialized())
        return;
    refreshLastIndex(); // refused, the count is read again after the deletion
    // The controller waits for the results with this thread's events moving and answers
    // with "TIMESTEP_DELETED", which this thread handles inside the call.
    qel::main::ProjectChanges::mark();
    const bool deleted = Handler::getInstance()->deleteTimestepAnswering(chosen, removalsSeen);
    if (!self || !isInitialized() || !deleted)
        return;
    if (m_ActualTime > 0)
        --m_ActualTime;
    // The step before the deleted one is shown, with the controls standing on it.
    resetGUI(m_ActualTime);
}

void CollisionGui::deleteAllTimesteps()
{
    const QPointer<CollisionGui> self(this);
    if (!confirm(tr("Delete faces"), tr("Are you sure you want to delete all timestemps?")))
        return;
    if (!self || !isInitialized())
        return;
    qel::main::ProjectChanges::mark();
    Handler::getInstance()->deleteAllTimestepsAnswering();
    // The wait ran this thread's events: the window may be gone since.
    if (!self || !isInitialized())
        return;
    resetGUI();
}

// Export -------------------------------------------------------------------------------------------------------------

void CollisionGui::exportData()
{
    exportTimesteps(int(m_ActualTime), true);
}

void CollisionGui::exportDataAll()
{
    exportTimesteps(-1, true);
}

void CollisionGui::exportDataExcel()
{
    exportTimesteps(int(m_ActualTime), false);
}

void CollisionGui::exportDataAllExcel()
{
    exportTimesteps(-1, false);
}

void CollisionGui::exportTimesteps(int t, bool rfcCompliant)
{
    qel::main::Overseer *overseer = qel::main::Overseer::getInstance();
    QSettings *settings = overseer->getQSettings();
    const QString folder = settings ? settings->value(QStringLiteral("settings/projectdirectory"), overseer->homeDirPath())
                                          .toString()
                                    : overseer->homeDirPath();
    qel::util::VyrFileDialog dialog(nullptr, tr("Save export data"), folder, tr("CSV-File (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString file = dialog.getFirstSelectedFile();
    if (file.isEmpty())
        return;
    if (!file.endsWith(QLatin1String(".csv")))
        file += QStringLiteral(".csv");
    const QString text = mp_ModelList->currentText();
    QString error;
    if (!Handler::getInstance()->exportTimesteps(t, rfcCompliant, file, text == QLatin1String("All") ? QString() : text,
                                                 &error))
        qel::main::Questions::ask(tr("Save export data"),
                                  tr("The time steps were not exported to %1.\n%2").arg(QDir::toNativeSeparators(file), error),
                                  QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

} // namespace collision
} // namespace gui
} // namespace qel
