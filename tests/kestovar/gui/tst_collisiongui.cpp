#include "kestovar/controller/ControllerTestSupport.h"
#include "ostrel/SceneTestSupport.h"
#include "CapturedLog.h"
#include "kestovar/WorkWaitingForAnAnswer.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/gui/CollisionGui.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/SceneEvents.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QReadWriteLock>
#include <QScopeGuard>
#include <QWriteLocker>
#include <QSemaphore>
#include <QSignalBlocker>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QTableWidget>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The collision viewer over two jaw pieces moved into contact: the table, the areas, the
// time slider and every editing action, checked against the controller's data.

using namespace controllertest;
using qel::gui::collision::CollisionGui;

namespace {

enum Action { Merge, Delete, DeleteStep, DeleteAll, Export, ExportAll, ExportExcel, ExportAllExcel, AddFaces, DeleteFaces, SelectFaces, NewGroup };

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

/// Takes a model a test added out of the scene again when the test ends.
struct RemovedAtEnd
{
    JawScene *jaws;
    ElementHandle element;
    ~RemovedAtEnd()
    {
        Handler::getInstance()->waitForDetections();
        jaws->scene->removeElement(element);
        settle();
    }
};

void setConfirm(bool on)
{
    qelSettings()->setValue(QStringLiteral("settings/minorsecurityquestions"), on);
    qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED);
    settle();
}

} // namespace

class TestCollisionGui : public QObject
{
    Q_OBJECT

    std::unique_ptr<JawScene> m_Jaws;
    CollisionGui *m_Gui = nullptr;

    Handler *controller() { return Handler::getInstance(); }
    QTableWidget *table() { return m_Gui->getTable(); }
    QSlider *slider() { return m_Gui->getTimeSlider(); }

    size_t groupsAt(const ElementHandle &m, size_t t) { return m_Jaws->groupsOf(m)->getCollisionGroupTimeT(t)->size(); }
    size_t rowsExpected(size_t t) { return groupsAt(m_Jaws->lower, t) + groupsAt(m_Jaws->upper, t); }

    CollisionGroup *groupOfRow(int row)
    {
        const QString name = table()->item(row, 1)->text();
        const QString model = table()->item(row, 0)->text();
        CollisionGroups *groups = controller()->getCollisionGroup(model);
        for (CollisionGroup *g : *groups->getCollisionGroupTimeT(m_Gui->getActualTime()))
            if (g->getName() == name)
                return g;
        return nullptr;
    }
    int rowOf(const CollisionGroup *group)
    {
        for (int row = 0; row < table()->rowCount(); ++row)
            if (groupOfRow(row) == group)
                return row;
        return -1;
    }
    void select(std::initializer_list<int> rows, int column = 1)
    {
        table()->clearSelection();
        for (int row : rows)
            table()->item(row, column)->setSelected(true);
    }
    /// The first group of step t of the model that has a successor in step t + 1, with it.
    std::pair<CollisionGroup *, CollisionGroup *> withSuccessor(const ElementHandle &m, size_t t)
    {
        CollisionGroups *groups = m_Jaws->groupsOf(m);
        for (CollisionGroup *next : *groups->getCollisionGroupTimeT(t + 1))
            for (CollisionGroup *pre : next->getPreCursors())
                return {pre, next};
        return {nullptr, nullptr};
    }
    /// A model with two groups at step t (one face of the first made a group of its own
    /// when there is only one), the viewer showing t.
    ElementHandle twoGroups(size_t t)
    {
        const ElementHandle m = groupsAt(m_Jaws->lower, t) >= 2 ? m_Jaws->lower : m_Jaws->upper;
        if (groupsAt(m, t) < 2) {
            CollisionGroup *first = m_Jaws->groupsOf(m)->getCollisionGroupTimeT(t)->front();
            m_Jaws->groupsOf(m)->addGroupFromFaces(FaceSet{*first->getFaces().begin()}, t);
        }
        m_Gui->fillTable();
        return m;
    }
    void showStep(int t)
    {
        slider()->setValue(t);
        QCOMPARE(m_Gui->getActualTime(), quint64(t));
    }

private slots:
    void initTestCase()
    {
        startController();
        setConfirm(false);
        // The viewer is a workspace window of the main window.
        qel::main::Overseer::getInstance()->getMainWindow()->show();
    }
    void cleanupTestCase() { Handler::destroyInstance(); }

    void init()
    {
        m_Jaws.reset(new JawScene);
        m_Jaws->lowerBy(0.35);
        m_Jaws->lowerBy(0.04);
        m_Jaws->lowerBy(0.04);
        QVERIFY(run(QStringLiteral("showcollisionviewer()")));
        settle();
        m_Gui = controller()->getCollisionGui();
        QVERIFY(m_Gui->isInitialized());
        QVERIFY(m_Gui->getWindow()->isVisible());
        QCOMPARE(m_Gui->getLastTimeIndex(), 2);
        showStep(2);
        QVERIFY(groupsAt(m_Jaws->lower, 1) > 0);
    }
    void cleanup()
    {
        controller()->waitForDetections();
        // A reading the window was refused is tried again before the next test: run late, it
        // would refill the table under that test's feet.
        QTRY_VERIFY(!m_Gui || !m_Gui->hasPendingRetries());
        m_Jaws.reset();
        settle();
    }

    void tableShowsTheGroupsOfTheStepWithTheirAreas()
    {
        QComboBox *models = m_Gui->getModelList();
        QCOMPARE(models->count(), 3);
        QCOMPARE(models->itemText(0), QStringLiteral("All"));
        QCOMPARE(table()->rowCount(), int(rowsExpected(2)));
        QCOMPARE(table()->horizontalHeaderItem(4)->text(), QStringLiteral("Right aligned"));
        const double area = m_Jaws->groupsOf(m_Jaws->lower)->getCollisonAreaForTimeT(2)
                            + m_Jaws->groupsOf(m_Jaws->upper)->getCollisonAreaForTimeT(2);
        QVERIFY(area > 0.0);
        QCOMPARE(m_Gui->getTotalAreaLabel()->text(), QStringLiteral("%1 mm²").arg(area).replace(QStringLiteral("mm²"),
            qel::util::MeasureSystem::getInstance()->getMeasureQuadricExtension()));
        // Imperial: an area is divided by the square of 25.4.
        qel::util::MeasureSystem::getInstance()->setMetric(false);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_MEASURING_CHANGED);
        settle();
        const QString imperial = m_Gui->getTotalAreaLabel()->text();
        qel::util::MeasureSystem::getInstance()->setMetric(true);
        QCOMPARE(imperial.section(QLatin1Char(' '), 0, 0).toDouble(), QString::number(area / (25.4 * 25.4)).toDouble());
        // One model only.
        models->setCurrentIndex(models->findText(m_Jaws->lower->getName()));
        QCOMPARE(table()->rowCount(), int(groupsAt(m_Jaws->lower, 2)));
        for (int row = 0; row < table()->rowCount(); ++row)
            QCOMPARE(table()->item(row, 0)->text(), m_Jaws->lower->getName());
        // The selected area is the sum of the selected rows' groups.
        select({0, 0});
        m_Gui->cellClicked(0, 1);
        QCOMPARE(m_Gui->getSelectedAreaLabel()->text().section(QLatin1Char(' '), 0, 0).toDouble(),
                 QString::number(groupOfRow(0)->getArea()).toDouble());
    }

    void sliderWalksTheStepsAndFollowsNewOnes()
    {
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::collision::COLLISION_TIMET_CHANGED);
        for (int t = 0; t <= 2; ++t) {
            showStep(t);
            QCOMPARE(table()->rowCount(), int(rowsExpected(size_t(t))));
            QCOMPARE(controller()->getCurrentCollisionTimeT(), size_t(t));
        }
        QVERIFY(recorder.count(qel::events::collision::COLLISION_TIMET_CHANGED) >= 2);
        // On the newest step, a new step is followed.
        m_Jaws->lowerBy(0.02);
        QTRY_COMPARE(m_Gui->getLastTimeIndex(), 3);
        QTRY_COMPARE(slider()->value(), 3);
        QCOMPARE(m_Gui->getActualTime(), quint64(3));
        QCOMPARE(controller()->getCurrentCollisionTimeT(), size_t(3));
        // On an older step, the viewer stays.
        showStep(1);
        m_Jaws->lowerBy(0.02);
        QTRY_COMPARE(m_Gui->getLastTimeIndex(), 4);
        settle();
        QCOMPARE(slider()->value(), 1);
        QCOMPARE(slider()->maximum(), 4);
        QCOMPARE(table()->rowCount(), int(rowsExpected(1)));
    }

    void commentsBelongToTheirStep()
    {
        showStep(1);
        m_Gui->getTimeComment()->setPlainText(QStringLiteral("first contact"));
        showStep(2);
        QVERIFY(m_Gui->getTimeComment()->toPlainText().isEmpty());
        showStep(1);
        QCOMPARE(m_Gui->getTimeComment()->toPlainText(), QStringLiteral("first contact"));
        QCOMPARE(controller()->getComments()->at(1), QStringLiteral("first contact"));
    }

    void contextMenuEnablesByTheSelection()
    {
        select({0});
        m_Gui->customContextMenuRequested(QPoint(5, 5));
        const auto &actions = m_Gui->getActions();
        QCOMPARE(int(actions.size()), 12);
        QVERIFY(!actions[Merge]->isEnabled());
        QVERIFY(actions[Delete]->isEnabled());
        QVERIFY(actions[DeleteStep]->isEnabled());
        QVERIFY(!actions[AddFaces]->isEnabled());
        m_Gui->getContextMenu()->hide();
        controller()->lock();
        m_Gui->customContextMenuRequested(QPoint(5, 5));
        controller()->unLock();
        QVERIFY(!actions[DeleteStep]->isEnabled());
        QVERIFY(!actions[DeleteAll]->isEnabled());
        QVERIFY(actions[ExportExcel]->isEnabled());
        m_Gui->getContextMenu()->hide();
    }

    void renamingCarriesOverToSuccessors()
    {
        showStep(1);
        const auto pair = withSuccessor(m_Jaws->lower, 1);
        QVERIFY(pair.first);
        const int row = rowOf(pair.first);
        QVERIFY(row >= 0);
        // A successor bearing another name keeps it; one with the old name follows.
        pair.second->setName(pair.first->getName());
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::collision::COLLISIONGROUPS_DATA_CHANGED);
        table()->item(row, 1)->setText(QStringLiteral("cusp"));
        QCOMPARE(pair.first->getName(), QStringLiteral("cusp"));
        QCOMPARE(pair.second->getName(), QStringLiteral("cusp"));
        QCOMPARE(recorder.count(qel::events::collision::COLLISIONGROUPS_DATA_CHANGED), 1);
        QVERIFY(rowOf(pair.first) >= 0); // refilled with the new name
    }

    void invertAndAlignToggleWithSuccessors_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("inverted") << 3;
        QTest::newRow("right aligned") << 4;
    }
    void invertAndAlignToggleWithSuccessors()
    {
        QFETCH(int, column);
        showStep(1);
        const auto pair = withSuccessor(m_Jaws->upper, 1);
        QVERIFY(pair.first);
        auto flag = [column](CollisionGroup *g) { return column == 3 ? g->isNormalInverted() : g->isRightAligned(); };
        const bool before = flag(pair.first);
        m_Gui->cellClicked(rowOf(pair.first), column);
        QCOMPARE(flag(pair.first), !before);
        QCOMPARE(flag(pair.second), !before);
        settle(); // the refill scheduled by the click
        m_Gui->cellClicked(rowOf(pair.first), column);
        QCOMPARE(flag(pair.first), before);
        QCOMPARE(flag(pair.second), before);
    }

    void recolouringCarriesOverToSuccessors()
    {
        showStep(1);
        const auto pair = withSuccessor(m_Jaws->lower, 1);
        QVERIFY(pair.first);
        pair.second->setColor(pair.first->getColor());
        const QColor chosen(10, 200, 30);
        QTimer::singleShot(200, [chosen] {
            auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
            if (dialog) {
                dialog->setCurrentColor(chosen);
                dialog->accept();
            }
        });
        m_Gui->cellDoubleClicked(rowOf(pair.first), 5);
        QCOMPARE(pair.first->getColor(), chosen);
        QCOMPARE(pair.second->getColor(), chosen);
        QCOMPARE(table()->item(rowOf(pair.first), 5)->background().color(), chosen);
    }

    void mergeJoinsGroupsOfOneModelAndRefills()
    {
        const ElementHandle m = twoGroups(2);
        QVERIFY(groupsAt(m, 2) >= 2);
        CollisionGroups *groups = m_Jaws->groupsOf(m);
        auto it = groups->getCollisionGroupTimeT(2)->begin();
        CollisionGroup *a = *it++;
        CollisionGroup *b = *it;
        const int faces = a->getNumberOfFaces() + b->getNumberOfFaces();
        const size_t count = groupsAt(m, 2);
        const int rowA = rowOf(a), rowB = rowOf(b);
        select({rowA, rowB});
        m_Gui->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(m_Gui->getActions()[Merge]->isEnabled());
        m_Gui->getContextMenu()->hide();
        m_Gui->getActions()[Merge]->trigger();
        QCOMPARE(groupsAt(m, 2), count - 1);
        CollisionGroup *target = rowA < rowB ? a : b;
        QCOMPARE(target->getNumberOfFaces(), faces);
        QCOMPARE(table()->rowCount(), int(rowsExpected(2)));
    }

    void deletingGroupsRefillsTheTable()
    {
        showStep(1);
        const size_t before = groupsAt(m_Jaws->lower, 1) + groupsAt(m_Jaws->upper, 1);
        select({0, 1});
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::collision::COLLISION_TIMET_CHANGED);
        m_Gui->getActions()[Delete]->trigger();
        QCOMPARE(rowsExpected(1), before - 2);
        QCOMPARE(table()->rowCount(), int(before - 2));
        for (int row = 0; row < table()->rowCount(); ++row)
            QVERIFY(groupOfRow(row));
        QCOMPARE(recorder.count(qel::events::collision::COLLISION_TIMET_CHANGED), 1);
    }

    void deletingATimestepAsksWhenConfirmationsAreOn()
    {
        setConfirm(true);
        qel::main::Overseer::setUnattended(true); // the documented answer: No
        m_Gui->getActions()[DeleteStep]->trigger();
        qel::main::Overseer::setUnattended(false);
        setConfirm(false);
        QCOMPARE(m_Jaws->groupsOf(m_Jaws->lower)->getCollisionTimes(), size_t(3));
        showStep(1);
        m_Gui->getActions()[DeleteStep]->trigger();
        QCOMPARE(m_Jaws->groupsOf(m_Jaws->lower)->getCollisionTimes(), size_t(2));
        QCOMPARE(m_Gui->getLastTimeIndex(), 1);
        QCOMPARE(slider()->maximum(), 1);
        QCOMPARE(quint64(slider()->value()), m_Gui->getActualTime());
        QCOMPARE(table()->rowCount(), int(rowsExpected(m_Gui->getActualTime())));
    }

    void deletingAllTimestepsEmptiesTheViewer()
    {
        m_Gui->getActions()[DeleteAll]->trigger();
        settle();
        QCOMPARE(m_Jaws->groupsOf(m_Jaws->lower)->getCollisionTimes(), size_t(0));
        QCOMPARE(table()->rowCount(), 0);
        QVERIFY(!slider()->isEnabled());
        QCOMPARE(m_Gui->getLastTimeIndex(), -1);
    }

    void facesMoveIntoAndOutOfGroups()
    {
        const ElementHandle m = twoGroups(2);
        auto *model = static_cast<SceneVCGModel *>(m.get());
        CollisionGroups *groups = m_Jaws->groupsOf(m);
        auto it = groups->getCollisionGroupTimeT(2)->begin();
        CollisionGroup *target = *it++;
        CollisionGroup *other = *it;
        const CFaceO *moved = *other->getFaces().begin();
        model->addFaceSelection(moved);
        select({rowOf(target)});
        m_Gui->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(m_Gui->getActions()[AddFaces]->isEnabled());
        QVERIFY(m_Gui->getActions()[NewGroup]->isEnabled());
        m_Gui->getContextMenu()->hide();
        m_Gui->getActions()[AddFaces]->trigger();
        QVERIFY(target->isCollisionGroupMember(moved));
        QVERIFY(!other->isCollisionGroupMember(moved));
        QVERIFY(model->getSelectedFaces().empty());

        // Deleted from every group.
        model->addFaceSelection(moved);
        select({0});
        m_Gui->getActions()[DeleteFaces]->trigger();
        QVERIFY(!target->isCollisionGroupMember(moved));
        QVERIFY(model->getSelectedFaces().empty());

        // Selecting a group's faces on the model.
        select({rowOf(target)});
        m_Gui->getActions()[SelectFaces]->trigger();
        QCOMPARE(model->getSelectedFaces(), target->getFaces());
        model->clearFaceSelection();

        // A new group of selected faces.
        const size_t count = groupsAt(m, 2);
        const CFaceO *face = *target->getFaces().begin();
        model->addFaceSelection(face);
        m_Gui->getActions()[NewGroup]->trigger();
        QCOMPARE(groupsAt(m, 2), count + 1);
        bool found = false;
        for (CollisionGroup *g : *groups->getCollisionGroupTimeT(2))
            found = found || (g->getNumberOfFaces() == 1 && g->isCollisionGroupMember(face));
        QVERIFY(found);
        QCOMPARE(table()->rowCount(), int(rowsExpected(2)));
    }

    void newGroupRefusesFacesOfTwoModels()
    {
        auto *lower = static_cast<SceneVCGModel *>(m_Jaws->lower.get());
        auto *upper = static_cast<SceneVCGModel *>(m_Jaws->upper.get());
        lower->addFaceSelection(&meshOf(m_Jaws->lower).face[0]);
        upper->addFaceSelection(&meshOf(m_Jaws->upper).face[0]);
        const size_t before = rowsExpected(2);
        m_Gui->getActions()[NewGroup]->trigger();
        QCOMPARE(rowsExpected(2), before);
        lower->clearFaceSelection();
        upper->clearFaceSelection();
    }

    void exportAppendsTheExtension()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("contacts"));
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [base, &poll] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(top);
                if (!dialog || !dialog->isVisible())
                    continue;
                poll.stop();
                auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                edit->setText(base);
                QTest::keyClick(edit, Qt::Key_Return);
            }
        });
        poll.start(100);
        m_Gui->getActions()[ExportAll]->trigger();
        QFile file(base + QStringLiteral(".csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QCOMPARE(lines.first().left(8), QByteArray("Timestep"));
        QCOMPARE(lines.size() - 1, int(rowsExpected(0) + rowsExpected(1) + rowsExpected(2)));
    }

    void aClosedViewerComesBackWhole()
    {
        // Regression: the window's close button closed the page inside it as well; the
        // viewer came back as an empty frame.
        auto *window = qobject_cast<QMdiSubWindow *>(m_Gui->getWindow());
        QVERIFY(window);
        QVERIFY(window->close());
        settle();
        QVERIFY(!window->isVisible());
        QVERIFY(run(QStringLiteral("showcollisionviewer()")));
        settle();
        QVERIFY(window->isVisible());
        QVERIFY(window->widget()->isVisible());
        QVERIFY(table()->isVisible());
        QCOMPARE(table()->rowCount(), int(rowsExpected(m_Gui->getActualTime())));
    }

    // A load or a New project changes the models and their results on its own thread while
    // the viewer fills its model list: the list is filled from the results as they were
    // under their lock, never from a map another thread changes meanwhile, and follows the
    // change afterwards.
    void theModelListReadsTheResultsUnderTheirLock()
    {
        const qel::collision::CollisionGroupsMap *results = controller()->getCollisionGroups();
        QVERIFY(!results->empty());
        // The results are ordered by address: a model added behind the entry the list takes
        // first lies ahead of a walk over the live map.
        const qel::scene::SceneElement *first = results->begin()->first;
        const QString firstName = first->getName();
        std::vector<ElementHandle> made;
        ElementHandle added;
        while (!added && made.size() < 16) {
            made.push_back(model(QStringLiteral("added piece"), jawPatch(4, 0.0, 1.0, 6.0)));
            if (made.back().get() > first)
                added = made.back();
        }
        QVERIFY(added);
        const RemovedAtEnd removed{m_Jaws.get(), added};
        QComboBox *models = m_Gui->getModelList();
        bool changed = false;
        const QMetaObject::Connection hook = connect(
            models->model(), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int row, int) {
                if (changed || models->itemText(row) != firstName)
                    return;
                changed = true;
                std::thread load([this, added] { m_Jaws->scene->addElement(added); });
                load.join();
            });
        m_Gui->numberOfElementsChanged();
        disconnect(hook);
        QVERIFY(changed);
        QVERIFY2(models->findText(added->getName()) < 0, "the list was read from results changed meanwhile");
        QTRY_VERIFY(models->findText(added->getName()) >= 0);
    }

    // The window walks the results holding the deletion lock only: a load adding a model's
    // entry meanwhile (which reshapes the map) waits until the window lets go.
    void aNewModelsEntryWaitsForTheWindowReadingTheResults()
    {
        const ElementHandle added = model(QStringLiteral("added piece"), jawPatch(4, 0.0, 1.0, 6.0));
        const RemovedAtEnd removed{m_Jaws.get(), added};
        const qel::collision::CollisionGroupsMap *results = controller()->getCollisionGroups();
        QReadWriteLock *deleting = controller()->getGuiDeleteLock();
        deleting->lockForRead();
        std::atomic<bool> loaded{false};
        std::thread load([&] {
            m_Jaws->scene->addElement(added);
            loaded = true;
        });
        bool reading = true;
        const auto release = qScopeGuard([&] {
            if (reading)
                deleting->unlock();
            if (load.joinable())
                load.join();
        });
        // The load goes as far as it can: it ends, or waits for the reader (a writer waiting
        // lets no new reader in).
        const auto loadWaits = [&] {
            if (!deleting->tryLockForRead())
                return true;
            deleting->unlock();
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(loadWaits() || loaded, 30000);
        // Read as the window reads it, under the deletion lock alone.
        QVERIFY2(results->count(added.get()) == 0, "a model's entry was added while the window read the results");
        deleting->unlock();
        reading = false;
        load.join();
        QReadLocker read(deleting);
        QVERIFY(results->count(added.get()) != 0);
    }

    // A step's deletion waits for a long reader of the results (a report holds them while
    // it draws): the viewer filling its table meanwhile does not queue behind the deletion
    // (the application thread would stand still until the report ends); it shows no rows
    // and is filled once the deletion is done.
    void theTableNeverWaitsBehindADeletion_data()
    {
        QTest::addColumn<bool>("newStep");
        QTest::newRow("table filled") << false;
        QTest::newRow("a new step counted") << true;
    }

    void theTableNeverWaitsBehindADeletion()
    {
        QFETCH(bool, newStep);
        QReadWriteLock *results = controller()->getGuiDeleteLock();
        std::atomic<bool> filled{false};
        std::atomic<bool> releasedFirst{false};
        QSemaphore release;
        std::thread report([&] {
            QReadLocker reading(results);
            // Until the viewer is done or, where it waits for the lock, for a bounded time.
            if (!release.tryAcquire(1, 20000))
                releasedFirst = !filled;
        });
        // Whether the lock could be taken now (it is let go again at once).
        const auto takes = [results](bool write) {
            if (!(write ? results->tryLockForWrite() : results->tryLockForRead()))
                return false;
            results->unlock();
            return true;
        };
        std::thread deletion;
        // Both threads end on every path (a failed check returns early).
        struct Ended
        {
            QSemaphore &release;
            std::thread &report, &deletion;
            ~Ended()
            {
                if (report.joinable()) {
                    release.release();
                    report.join();
                }
                if (deletion.joinable())
                    deletion.join();
            }
        } ended{release, report, deletion};
        QTRY_VERIFY(!takes(true));
        deletion = std::thread([this] { controller()->deleteTimestep(0); });
        // The deletion queues behind the report: readers are held back from now on.
        QTRY_VERIFY(!takes(false));
        if (newStep)
            m_Gui->timeCountChanged();
        else
            m_Gui->fillTable();
        filled = true;
        release.release();
        report.join();
        deletion.join();
        QVERIFY2(!releasedFirst, "the table waited for the deletion queued behind the report");
        // The viewer follows the deletion to a step that still exists, and shows its rows.
        const auto shownRight = [this] {
            const quint64 t = m_Gui->getActualTime();
            return t < m_Jaws->groupsOf(m_Jaws->lower)->getCollisionTimes() && table()->rowCount() > 0
                   && table()->rowCount() == int(rowsExpected(t));
        };
        QTRY_VERIFY(shownRight());
    }

    // A run's start deletes every step on its own thread, write-locked: what a user does in
    // the viewer meanwhile does not wait for it on the application thread (the window would
    // stand still until the deletion ends); it is done once the results are free.
    void aUsersReadingNeverWaitsBehindADeletion_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("cell made current") << QStringLiteral("current");
        QTest::newRow("cell clicked") << QStringLiteral("click");
        QTest::newRow("group comment typed") << QStringLiteral("comment");
        QTest::newRow("precursor double-clicked") << QStringLiteral("precursor");
        QTest::newRow("selection highlighted") << QStringLiteral("highlight");
        QTest::newRow("colour cell double-clicked") << QStringLiteral("colour");
        QTest::newRow("faces of the group selected") << QStringLiteral("faces");
        QTest::newRow("group shown from the scene") << QStringLiteral("show");
        QTest::newRow("step chosen") << QStringLiteral("step");
        QTest::newRow("model chosen") << QStringLiteral("model");
        QTest::newRow("results reloaded") << QStringLiteral("reload");
    }

    void aUsersReadingNeverWaitsBehindADeletion()
    {
        QFETCH(QString, action);
        // A group of step 2 with a precursor in step 1, its row not yet current.
        const auto pair = withSuccessor(m_Jaws->lower, 1);
        CollisionGroup *group = pair.second;
        QVERIFY(group);
        const int row = rowOf(group);
        QVERIFY(row >= 0);
        table()->setCurrentItem(nullptr);
        QVERIFY(!m_Gui->getGroupComment()->isEnabled());
        auto *model = static_cast<SceneVCGModel *>(m_Jaws->lower.get());
        const QColor chosen(20, 40, 250);
        const QString comment = QStringLiteral("cusp contact");

        std::function<void()> act;
        std::function<bool()> done;
        const auto detailsShown = [this, group] {
            const int current = table()->currentRow();
            return current >= 0 && groupOfRow(current) == group && m_Gui->getGroupComment()->isEnabled()
                   && m_Gui->getPredecessors()->count() == int(group->getPreCursors().size());
        };
        if (action == QLatin1String("current")) {
            act = [&] { table()->setCurrentCell(row, 1); };
            done = detailsShown;
        } else if (action == QLatin1String("click")) {
            {
                // The click alone reads: the current cell is set quietly.
                const QSignalBlocker quiet(table());
                table()->setCurrentCell(row, 1);
            }
            act = [&] { m_Gui->cellClicked(row, 1); };
            done = [&] { return detailsShown() && group->isHighLighted(); };
        } else if (action == QLatin1String("comment")) {
            select({row});
            m_Gui->getGroupComment()->setEnabled(true);
            act = [&] { m_Gui->getGroupComment()->setPlainText(comment); };
            done = [&] { return group->getCollisionComment() == comment; };
        } else if (action == QLatin1String("precursor")) {
            table()->setCurrentCell(row, 1);
            QVERIFY(m_Gui->getPredecessors()->count() > 0);
            act = [&] { m_Gui->itemDoubleClicked(m_Gui->getPredecessors()->item(0)); };
            done = [&] {
                const int current = table()->currentRow();
                CollisionGroup *shown = current >= 0 ? groupOfRow(current) : nullptr;
                return m_Gui->getActualTime() == 1 && shown && group->getPreCursors().count(shown)
                       && m_Gui->getGroupComment()->isEnabled() && shown->isHighLighted();
            };
        } else if (action == QLatin1String("highlight")) {
            select({row});
            QVERIFY(!group->isHighLighted());
            act = [&] { m_Gui->selectionChanged(); };
            done = [&] { return group->isHighLighted(); };
        } else if (action == QLatin1String("colour")) {
            act = [&] { m_Gui->cellDoubleClicked(row, 5); };
            done = [&] { return group->getColor() == chosen; };
        } else if (action == QLatin1String("faces")) {
            model->clearFaceSelection();
            select({row});
            act = [&] { m_Gui->getActions()[SelectFaces]->trigger(); };
            done = [&] { return !model->getSelectedFaces().empty() && model->getSelectedFaces() == group->getFaces(); };
        } else if (action == QLatin1String("show")) {
            act = [&] { m_Gui->showCollisionGroup(pair.first); };
            done = [&] {
                const int current = table()->currentRow();
                return m_Gui->getActualTime() == 1 && current >= 0 && groupOfRow(current) == pair.first;
            };
        } else if (action == QLatin1String("step")) {
            select({row});
            m_Gui->selectionChanged();
            QVERIFY(group->isHighLighted());
            act = [&] { slider()->setValue(1); };
            done = [&] {
                return m_Gui->getActualTime() == 1 && !group->isHighLighted()
                       && table()->rowCount() == int(rowsExpected(1));
            };
        } else if (action == QLatin1String("model")) {
            select({row});
            m_Gui->selectionChanged();
            QVERIFY(group->isHighLighted());
            QComboBox *models = m_Gui->getModelList();
            act = [models, this] { models->setCurrentIndex(models->findText(m_Jaws->lower->getName())); };
            done = [&] { return !group->isHighLighted() && table()->rowCount() == int(groupsAt(m_Jaws->lower, 2)); };
        } else {
            table()->setRowCount(0);
            act = [&] { m_Gui->reinitialize(); };
            done = [&] { return table()->rowCount() == int(rowsExpected(2)) && slider()->maximum() == 2; };
        }
        // The colour dialog opens once the results are free: it is answered then.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [chosen] {
            if (auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget())) {
                dialog->setCurrentColor(chosen);
                dialog->accept();
            }
        });
        answer.start(50);

        // The deletion holds the results until the action has returned or, where the action
        // waits for it, for a bounded time.
        QReadWriteLock *results = controller()->getGuiDeleteLock();
        QSemaphore taken, release;
        std::atomic<bool> releasedFirst{false};
        std::thread deletion([&] {
            QWriteLocker deleting(results);
            taken.release();
            if (!release.tryAcquire(1, 10000))
                releasedFirst = true;
        });
        struct Ended
        {
            QSemaphore &release;
            std::thread &deletion;
            ~Ended()
            {
                if (deletion.joinable()) {
                    release.release();
                    deletion.join();
                }
            }
        } ended{release, deletion};
        QVERIFY(taken.tryAcquire(1, 10000));
        act();
        const bool waited = releasedFirst;
        release.release();
        deletion.join();
        QVERIFY2(!waited, "the application thread waited for the deletion");
        QTRY_VERIFY_WITH_TIMEOUT(done(), 10000);
        model->clearFaceSelection();
        m_Gui->getModelList()->setCurrentIndex(0);
    }

    // An edit of the groups takes the results for writing after a command that reads them
    // (a command thread) and may hand the application thread work meanwhile: the edit waits
    // with the application thread answering, and is done once the reader has let go.
    void anEditWaitsForAReaderWithTheApplicationThreadAnswering()
    {
        showStep(1);
        const auto pair = withSuccessor(m_Jaws->upper, 1);
        QVERIFY(pair.first);
        const bool before = pair.first->isNormalInverted();
        WorkWaitingForAnAnswer reader(readingTheResults);
        QVERIFY(reader.holding());
        m_Gui->cellClicked(rowOf(pair.first), 3);
        reader.join();
        QVERIFY2(reader.answered, "the application thread stood still behind a reader of the results");
        QCOMPARE(pair.first->isNormalInverted(), !before);
        QCOMPARE(pair.second->isNormalInverted(), !before);
        settle();
    }

    // The user's deletion of one step or of all of them takes the results for writing after
    // such a reader: the application thread answers meanwhile, and the steps go once the
    // reader has let go, the viewer following them.
    void aStepsDeletionWaitsForAReaderWithTheApplicationThreadAnswering_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("stepsLeft");
        QTest::newRow("Delete timestep") << int(DeleteStep) << 2;
        QTest::newRow("Delete all timesteps") << int(DeleteAll) << 0;
    }

    void aStepsDeletionWaitsForAReaderWithTheApplicationThreadAnswering()
    {
        QFETCH(int, action);
        QFETCH(int, stepsLeft);
        showStep(2);
        CollisionGroups *lower = m_Jaws->groupsOf(m_Jaws->lower);
        QCOMPARE(lower->getCollisionTimes(), size_t(3));
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::collision::TIMESTEP_DELETED);
        recorder.listen(qel::events::collision::ALLTIMESTEPS_DELETED);
        WorkWaitingForAnAnswer reader(readingTheResults);
        QVERIFY(reader.holding());
        m_Gui->getActions()[action]->trigger();
        reader.join();
        QVERIFY2(reader.answered, "the application thread stood still behind a reader of the results");
        QCOMPARE(lower->getCollisionTimes(), size_t(stepsLeft));
        QCOMPARE(m_Jaws->groupsOf(m_Jaws->upper)->getCollisionTimes(), size_t(stepsLeft));
        QCOMPARE(recorder.count(qel::events::collision::TIMESTEP_DELETED), action == DeleteStep ? 1 : 0);
        QCOMPARE(recorder.count(qel::events::collision::ALLTIMESTEPS_DELETED), action == DeleteAll ? 1 : 0);
        QTRY_COMPARE(m_Gui->getLastTimeIndex(), stepsLeft - 1);
        QCOMPARE(slider()->maximum(), std::max(stepsLeft - 1, 0));
        QCOMPARE(quint64(slider()->value()), m_Gui->getActualTime());
        QCOMPARE(table()->rowCount(), stepsLeft > 0 ? int(rowsExpected(m_Gui->getActualTime())) : 0);
    }

    // A run deletes and records steps on its own thread holding the steps: a deletion the
    // user chose meanwhile waits for it with the application thread answering, and then
    // deletes nothing, since the index it chose may name another step by then (and a freed
    // step's memory may hold a new one). The console says why.
    void aStepsDeletionChosenBeforeAnotherDeletionDeletesNothing()
    {
        showStep(1);
        CollisionGroups *lower = m_Jaws->groupsOf(m_Jaws->lower);
        CollisionGroups *upper = m_Jaws->groupsOf(m_Jaws->upper);
        QCOMPARE(lower->getCollisionTimes(), size_t(3));
        const CollisionGroups::GroupList *secondLower = lower->getCollisionGroupTimeT(1);
        const CollisionGroups::GroupList *secondUpper = upper->getCollisionGroupTimeT(1);
        testsupport::CapturedLog log;
        // The run deletes step 0 once the application thread has answered.
        WorkWaitingForAnAnswer run(
            [] {
                auto steps = std::make_shared<std::unique_lock<std::recursive_mutex>>(Handler::getInstance()->holdSteps());
                return [steps] { steps->unlock(); };
            },
            [] { Handler::getInstance()->deleteTimestep(0); });
        QVERIFY(run.holding());
        m_Gui->getActions()[DeleteStep]->trigger();
        run.join();
        QVERIFY(run.answered);
        // Only the run's deletion happened: the user's chosen step is left, now at index 0.
        QCOMPARE(lower->getCollisionTimes(), size_t(2));
        QCOMPARE(upper->getCollisionTimes(), size_t(2));
        QVERIFY2(lower->getCollisionGroupTimeT(0) == secondLower && upper->getCollisionGroupTimeT(0) == secondUpper,
                 "the viewer deleted the step at the index it had chosen, another step by then");
        QVERIFY(log.sink->contains(QStringLiteral("The time step was not deleted")));
        QTRY_COMPARE(m_Gui->getLastTimeIndex(), 1);
    }

    void mergeRedrawsTheOverlay()
    {
        // Regression: the overlay kept the absorbed group's colour until the step changed.
        const ElementHandle m = twoGroups(2);
        CollisionGroups *groups = m_Jaws->groupsOf(m);
        auto it = groups->getCollisionGroupTimeT(2)->begin();
        CollisionGroup *a = *it++;
        CollisionGroup *b = *it;
        select({rowOf(a), rowOf(b)});
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::collision::COLLISION_APPEARANCE_CHANGED);
        m_Gui->getActions()[Merge]->trigger();
        QCOMPARE(recorder.count(qel::events::collision::COLLISION_APPEARANCE_CHANGED), 1);
    }

    void selectionClicksWhilePassesRunAndAfterTheStepsWentAway()
    {
        // Clicks on faces while moves start passes, and after a search-like deletion of
        // every step from another thread: the application thread answers each request of a
        // watching thread within a second the whole time.
        const QString upper = m_Jaws->upper->getName();
        const QString lower = m_Jaws->lower->getName();
        std::atomic<bool> done{false};
        std::atomic<int> late{0};
        QSemaphore watcherDone;
        std::thread watcher([&] {
            while (!done) {
                QSemaphore answered;
                QMetaObject::invokeMethod(qApp, [&answered] { answered.release(); }, Qt::QueuedConnection);
                if (!answered.tryAcquire(1, 1000)) {
                    ++late;
                    answered.acquire();
                }
            }
            watcherDone.release();
        });
        std::thread mover([&] {
            for (int i = 0; i < 8; ++i) {
                run(QStringLiteral("translate(\"%1\",0,0,%2,0)").arg(upper).arg(i % 2 ? 0.02 : -0.02));
                if (i == 5)
                    controller()->deleteAllTimesteps();
            }
            controller()->deleteAllTimesteps();
        });
        QSemaphore moverDone;
        std::thread joiner([&] {
            mover.join();
            moverDone.release();
        });
        int face = 0;
        while (!moverDone.tryAcquire()) {
            QVERIFY(run(QStringLiteral("selectcollision(\"%1\",%2)").arg(lower).arg(face)));
            face = (face + 37) % 1000;
            if (table()->rowCount() > 0)
                m_Gui->cellClicked(0, 1);
            settle();
        }
        for (int i = 0; i < 5; ++i) {
            QVERIFY(run(QStringLiteral("selectcollision(\"%1\",%2)").arg(lower).arg(i)));
            settle();
        }
        done = true;
        joiner.join();
        // The watcher's last request needs this thread's events.
        QTRY_VERIFY_WITH_TIMEOUT(watcherDone.available() > 0, 30000);
        watcher.join();
        QCOMPARE(late.load(), 0);
        QCOMPARE(m_Jaws->groupsOf(m_Jaws->lower)->getCollisionTimes(), size_t(0));
        QCOMPARE(table()->rowCount(), 0);
    }

    // Groups deleted from the viewer while moves' passes run: a pass links the last step's
    // groups to its new step's, so an edit waits for it (before, about one run in eight
    // read a deleted group).
    void deletingWhileDetectionRunsDoesNotCrash()
    {
        std::atomic<bool> done{false};
        const QString name = m_Jaws->upper->getName();
        std::thread mover([&done, name] {
            for (int i = 0; i < 24; ++i)
                run(QStringLiteral("translate(\"%1\",0,0,%2,0)").arg(name).arg(i % 2 ? 0.01 : -0.01));
            done = true;
        });
        int rounds = 0;
        while (!done || rounds < 3) {
            settle();
            if (table()->rowCount() > 0) {
                select({0});
                m_Gui->getActions()[Delete]->trigger();
            }
            if (rounds % 3 == 2 && m_Gui->getLastTimeIndex() > 0)
                m_Gui->getActions()[DeleteStep]->trigger();
            ++rounds;
        }
        mover.join();
        controller()->waitForDetections();
        settle();
        for (int row = 0; row < table()->rowCount(); ++row)
            QVERIFY(groupOfRow(row));
    }

    // "deletefacesfromtimesteps" on a command thread takes a whole group out of the shown
    // step: its row goes at once, and the area is that of the groups left.
    void deletingSelectedFacesFromTheStepsRefillsTheViewer()
    {
        showStep(2);
        auto *model = static_cast<SceneVCGModel *>(m_Jaws->lower.get());
        CollisionGroups *groups = m_Jaws->groupsOf(m_Jaws->lower);
        const CollisionGroup *gone = groups->getCollisionGroupTimeT(2)->front();
        for (const CFaceO *face : gone->getFaces())
            model->addFaceSelection(face);
        const size_t before = rowsExpected(2);
        QVERIFY(run(QStringLiteral("deletefacesfromtimesteps()")));
        model->clearFaceSelection();
        QCOMPARE(rowsExpected(2), before - 1);
        QTRY_COMPARE(table()->rowCount(), int(rowsExpected(2)));
        for (int row = 0; row < table()->rowCount(); ++row)
            QVERIFY(groupOfRow(row));
        const double area = groups->getCollisonAreaForTimeT(2)
                            + m_Jaws->groupsOf(m_Jaws->upper)->getCollisonAreaForTimeT(2);
        QCOMPARE(m_Gui->getTotalAreaLabel()->text().section(QLatin1Char(' '), 0, 0).toDouble(),
                 QString::number(area).toDouble());
    }

    // Last: it ends the controller the other tests share.
    void destroyingTheControllerWithTheViewerShownMakesNoNewOne()
    {
        // Regression: told of the models that went with the controller, the viewer asked for
        // "the" controller and made a second one during the destruction, which registered
        // its savepoint type and pool after the module was gone and was never deleted.
        QVERIFY(m_Gui->getWindow()->isVisible());
        testsupport::CapturedLog log;
        Handler::destroyInstance();
        settle();
        QVERIFY(!Handler::exists());
        QVERIFY(!log.sink->contains(QStringLiteral("is already registered")));
        m_Gui = nullptr;
    }
};

QTEST_MAIN(TestCollisionGui)
#include "tst_collisiongui.moc"
