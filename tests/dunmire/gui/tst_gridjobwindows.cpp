// The job list ("Gridjobs"), a job's result table and its window, over jobs from real runs
// of a cube beside a slab: refills, the context menu by grid kind, busy job and transform
// lock, an activation while a computation or a report holds the scene, deleting with and
// without the question, the rows' texts from the info texts, the refine window for checked
// rows, and a result put into the scene with its marker drawn.

#include "dunmire/IndentationRunSupport.h"
#include "CapturedLog.h"
#include "RunScriptLine.h"
#include "SceneHoldOnThread.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/gui/jobs/GridJobMainWidget.h"
#include "dunmire/gui/jobs/GridJobWidget.h"
#include "dunmire/gui/jobs/GridJobsWidget.h"
#include "dunmire/gui/jobs/ResultCells.h"
#include "kestovar/elements/SceneCollision.h"
#include "kestovar/gui/CollisionGui.h"

#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "ostrel/scene/MeasureSystem.h"

#include "tests/ostrel/OffscreenFrame.h"
#include "tests/ostrel/RenderTestSupport.h"

#include <QOpenGLFramebufferObject>

#include <QAction>
#include <QLabel>
#include <QTableWidget>
#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <thread>

using namespace indentationrun;
using qel::gui::indentation::GridJobMainWidget;
using qel::gui::indentation::GridJobsWidget;
using qel::gui::indentation::GridJobWidget;
using qel::gui::collision::CollisionGui;

namespace {

// The one rotation direction used for the grids built in this file, so their jobs differ only in
// the x positions.
const Vector4 PlusX(1, 0, 0, 0);

/// A stored job of a real run: the cube at x = 0.95 touches the slab, at -5 it does not.
GridJob *runJob(CubeAndSlab &models, std::initializer_list<double> xs = {0.95, -5})
{
    // The caller must not delete this job: GridManager lists it after startJob, and the tests
    // remove it through deleteJob or clearJobs. With the default positions it ends with one
    // result, from 0.95.
    auto *job = new GridJob(models.cube, models.slab, gridOf(xs, {PlusX}, {0}));
    GridManager::getInstance()->startJob(job, nullptr, false, true, false);
    return job;
}

QStringList names(const QListWidget &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

/// The enabled state of each entry of the widget's context menu for its current item.
QMap<QString, bool> contextMenu(GridJobsWidget &list)
{
    // Sent straight to the viewport and handled before sendEvent returns, so the menu can be read
    // on the next line. The map stays empty if no menu was made, and it sorts by text, so
    // comparisons don't cover the order of the entries.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), list.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list.viewport(), &event);
    QMap<QString, bool> entries;
    if (QMenu *menu = list.lastContextMenu()) {
        for (QAction *action : menu->actions())
            entries[action->text()] = action->isEnabled();
        menu->close();
    }
    return entries;
}

/// Answers the next message box with the button once it shows.
void answerNextQuestion(QMessageBox::StandardButton button, bool *asked)
{
    // The question blocks its caller in a modal loop, so the answer has to come from a timer that
    // runs inside that loop. Call this before the code that asks, and keep the bool behind asked
    // alive until then. The flag turns true only if title, text and the default button No all
    // match.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, button, asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        *asked = box->windowTitle() == QStringLiteral("Delete job")
                 && box->text() == QStringLiteral("Are you sure you want delete the selected job?")
                 && static_cast<QAbstractButton *>(box->defaultButton()) == box->button(QMessageBox::No);
        // Stopped before the click, which ends the box, so that no second timeout can act on it.
        timer->stop();
        timer->deleteLater();
        box->button(button)->click();
    });
    timer->start(20);
}

/// A job of its own (never run) with results of the given info texts and areas.
GridJob *jobWithResults(CubeAndSlab &models, const std::vector<std::pair<double, QString>> &results)
{
    // Unlike runJob, this never hands the job to GridManager, so the caller owns it; the tests
    // hold it in a unique_ptr. The results carry only area and info text, with null for the
    // pointers, which is enough for filling a table but not for putting a result into the scene.
    auto *job = new GridJob(models.cube, models.slab, gridOf({0}, {PlusX}, {0}));
    for (const auto &result : results)
        job->addResult({}, nullptr, result.first, result.second, nullptr, nullptr, 0.0);
    return job;
}

QStringList textsOf(const QTreeWidgetItem *item)
{
    // Covers the five text columns; the sixth, Refine, carries a check box and is tested through
    // its check state.
    QStringList texts;
    for (int column = 0; column < 5; ++column)
        texts << item->text(column);
    return texts;
}

} // namespace

// The tests share one process, one scene and one GridManager. init and cleanup therefore reset the
// runs around each test, and a test that changes other global state must restore it itself or have
// cleanup do so.
class TestGridJobWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<OwnSettings> m_Settings;

private slots:
    void initTestCase()
    {
        // Comes first, so that the setting written below lands in the test's own settings, and it
        // is released last in cleanupTestCase.
        m_Settings.reset(new OwnSettings);
        // Instances of other runs on this machine announce themselves; a search would ask
        // whether to share with them, and nobody answers here.
        qel::main::qelSettings()->setValue(QStringLiteral("settings/indentationbonjourdiscovery"), false);
        startRuns();
        qel::main::installMainWindowWidgets();
    }
    void init() { resetRuns(); }
    void cleanup()
    {
        // Qt Test calls cleanup even when a check has ended the test early, so the units, the
        // question setting and the scale factor are restored here and not at the end of the tests
        // that change them.
        qel::util::MeasureSystem::getInstance()->setMetric(true);
        qel::main::qelSettings()->remove(QStringLiteral("settings/minorsecurityquestions"));
        scene()->forceScaleFactor(1.0);
        cleanRuns();
    }
    void cleanupTestCase()
    {
        stopRuns();
        m_Settings.reset();
    }

    void theListFollowsTheJobsWithoutDuplicates()
    {
        CubeAndSlab models;
        // Built before the jobs, so the rows can only come from the list reacting to the runs.
        GridJobsWidget list;
        GridJob *first = runJob(models);
        GridJob *second = runJob(models);
        QCOMPARE(names(list), QStringList({first->getName(), second->getName()}));
        QCOMPARE(list.item(1)->data(Qt::UserRole).value<GridJob *>(), second);
        // Nothing has changed since the last fill: a refill that appended would now show four rows
        // instead of two.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::indentation::GRIDJOB_DONE);
        QCOMPARE(list.count(), 2);
        // From a command thread while this one waits for it (as for a project being
        // loaded): the list is read there, the items follow here afterwards.
        list.clear();
        std::thread other([] {
            qel::main::EventManager::getInstance()->fireEvent(qel::events::indentation::GRIDJOB_DONE);
        });
        // This thread handles no events during the join, so a handler that waited for it to fill
        // the list would deadlock.
        other.join();
        QTRY_COMPARE_WITH_TIMEOUT(list.count(), 2, 30000);
        QCOMPARE(names(list), QStringList({first->getName(), second->getName()}));
        GridManager::getInstance()->clearJobs();
        // Checked without turning the event loop: a change made on the application thread has to
        // show in the list at once.
        QCOMPARE(list.count(), 0);
    }

    void theContextMenuFollowsKindLockAndUse()
    {
        CubeAndSlab models;
        GridJobsWidget list;
        GridJob *job = runJob(models);
        // The menu is built for the current row, so one has to be chosen first.
        list.setCurrentRow(0);
        using Entries = QMap<QString, bool>;
        QCOMPARE(contextMenu(list), (Entries{{"Delete", true}, {"Open", true}, {"Refine", true}}));
        // The refine entry opens the refine command's window for this job as a whole.
        qel::main::Command *refine = qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("refine"));
        // The helper only opens and closes the menu and triggers no entry, yet the job's name must
        // already be the default. Set 0 takes a whole job; the result table's refine uses set 1.
        QCOMPARE(refine->getParameterSets()[0].getParameterList().front()->getDefaultParameterForDefaultGUI(),
                 job->getName());
        QCOMPARE(refine->getCommandGUIDescriptors().front()->getUseOnly(), 0);

        // The lock disables what would change the scene, Open and Refine, and leaves Delete alone.
        scene()->transformLock();
        QCOMPARE(contextMenu(list), (Entries{{"Delete", true}, {"Open", false}, {"Refine", false}}));
        scene()->transformUnlock();
        // The other way round from the lock: a job in use by a refinement can't be deleted, but it
        // can still be opened and refined.
        GridManager::getInstance()->setRefining(job, true);
        QCOMPARE(contextMenu(list), (Entries{{"Delete", false}, {"Open", true}, {"Refine", true}}));
        GridManager::getInstance()->setRefining(job, false);
        // A peer's part of a search is neither reopened nor refined.
        job->getGrid()->setType(8);
        // Here the two entries are absent, not disabled, so the whole map has to be compared.
        QCOMPARE(contextMenu(list), (Entries{{"Delete", true}}));
    }

    void activationFollowsTheTransformLock()
    {
        CubeAndSlab models;
        GridJobsWidget list;
        GridJob *job = runJob(models);
        list.setCurrentRow(0);
        scene()->transformLock();
        // Return activates the current row. Under the lock this must do nothing at all: neither a
        // window nor a grid in the scene.
        QTest::keyClick(&list, Qt::Key_Return);
        QVERIFY(!job->getResultWindow());
        QVERIFY(!scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid")));
        scene()->transformUnlock();
        QTest::keyClick(&list, Qt::Key_Return);
        QVERIFY(job->getResultWindow());
        QVERIFY(job->getSceneGrid());
        // The element in the scene must be the very object the job holds, hence the comparison of
        // addresses.
        QCOMPARE(scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid")).get(),
                 static_cast<qel::scene::SceneElement *>(job->getSceneGrid().get()));
        // Shown again, not a second time.
        QObject *window = job->getResultWindow();
        QCOMPARE(qobject_cast<QMdiSubWindow *>(window)->windowTitle(),
                 QStringLiteral("Indentation Results ") + job->getName());
        QTest::keyClick(&list, Qt::Key_Return);
        // The same address after the second activation means that the first window was reused.
        QCOMPARE(job->getResultWindow(), window);
    }

    void activationWhileTheSceneIsHeld_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("deleted");
        using testsupport::SceneHoldOnThread;
        // The kind travels as an int because QTest columns need a type known to the meta-object
        // system; the test casts it back.
        QTest::newRow("a computation") << int(SceneHoldOnThread::Computation) << false;
        QTest::newRow("a report") << int(SceneHoldOnThread::Report) << false;
        QTest::newRow("a computation, the job deleted meanwhile") << int(SceneHoldOnThread::Computation) << true;
    }
    void activationWhileTheSceneIsHeld()
    {
        // The results window opens at once; the job's grid enters the scene only once the
        // computation or report has ended, and not at all for a job deleted meanwhile.
        QFETCH(int, kind);
        QFETCH(bool, deleted);
        CubeAndSlab models;
        GridJobsWidget list;
        GridJob *job = runJob(models);
        list.setCurrentRow(0);
        using testsupport::SceneHoldOnThread;
        // The hold lives on a thread of its own, so this thread stays free to take the key press.
        // The pointer allows it to be ended in mid-test.
        auto hold = std::make_unique<SceneHoldOnThread>(scene(), SceneHoldOnThread::Kind(kind));
        QTest::keyClick(&list, Qt::Key_Return);
        QVERIFY(job->getResultWindow());
        QVERIFY(!scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid")));
        // Deleted while the change to the scene is still pending and the job has no grid there
        // yet. The queued change must cope with a job that is gone.
        if (deleted)
            QVERIFY(GridManager::getInstance()->deleteJob(job));
        // The hold has ended on its thread when this returns: the change is queued here.
        hold.reset();
        // Runs the queued change; without it the grid would be missing in the rows that expect it,
        // and the deleted row would prove nothing.
        QCoreApplication::processEvents();
        const auto shown = scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid"));
        if (deleted) {
            // Only the scene is looked at in this branch, since the job was given to deleteJob and
            // its pointer must not be used again.
            QVERIFY(!shown);
        } else {
            QVERIFY(job->getSceneGrid());
            QCOMPARE(shown.get(), static_cast<qel::scene::SceneElement *>(job->getSceneGrid().get()));
        }
    }

    void deletingWhileTheSceneIsHeldIsRefused_data()
    {
        // Supplies the columns kind and reason that the test fetches, with the wording built from
        // these two texts.
        testsupport::refusalTable(QStringLiteral("Delete job"), QStringLiteral("'Delete job' failed: "));
    }
    void deletingWhileTheSceneIsHeldIsRefused()
    {
        // The job shown last takes the collision steps with it: never under a computation
        // or a report. The job and its grid stay, the console says why; afterwards it goes.
        QFETCH(int, kind);
        QFETCH(QString, reason);
        // With the question on, deleteJob would open a modal box that nobody answers here, and the
        // test would block.
        qel::main::qelSettings()->setValue(QStringLiteral("settings/minorsecurityquestions"), false);
        CubeAndSlab models;
        GridJobsWidget list;
        GridJob *job = runJob(models);
        list.setCurrentRow(0);
        // Opening the job puts its grid into the scene, which makes it the job shown last; this is
        // the case in which deleting touches the scene.
        QTest::keyClick(&list, Qt::Key_Return);
        QVERIFY(job->getSceneGrid());
        using testsupport::SceneHoldOnThread;
        auto hold = std::make_unique<SceneHoldOnThread>(scene(), SceneHoldOnThread::Kind(kind));
        qel::main::OutputConsole *console = qel::main::Overseer::getInstance()->getOutputConsole();
        // Only lines written after this count are searched, so older console output can't satisfy
        // the check.
        const int before = console->getLines().size();
        list.deleteJob();
        const QString told = console->getLines().mid(before).join(QLatin1Char('\n'));
        QVERIFY2(told.contains(reason), qPrintable(told));
        QCOMPARE(GridManager::getInstance()->getJobs().size(), std::size_t(1));
        QCOMPARE(list.count(), 1);
        QVERIFY(scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid")));
        hold.reset();
        // The same call as before, now without the hold: this shows that the refusal came from the
        // hold and left the job deletable.
        list.deleteJob();
        QVERIFY(GridManager::getInstance()->getJobs().empty());
        QVERIFY(!scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid")));
    }

    void deleting_data()
    {
        QTest::addColumn<bool>("ask");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("yes") << true << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << true << int(QMessageBox::No) << false;
        // The answer No has no effect in this row: no box appears when the question is switched
        // off, so the job goes.
        QTest::newRow("not asked") << false << int(QMessageBox::No) << true;
    }

    void deleting()
    {
        QFETCH(bool, ask);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        qel::main::qelSettings()->setValue(QStringLiteral("settings/minorsecurityquestions"), ask);
        CubeAndSlab models;
        GridJobsWidget list;
        runJob(models);
        GridJob *kept = runJob(models);
        // Row 0 is the first job, so after a deletion the remaining row has to be the second one,
        // kept.
        list.setCurrentRow(0);
        bool asked = false;
        // Set up before deleteJob, which doesn't return until its box is answered. Without a
        // question no timer is started, so asked stays false.
        if (ask)
            answerNextQuestion(QMessageBox::StandardButton(answer), &asked);
        list.deleteJob();
        // Also covers the box's wording and default button, because the helper sets asked only
        // when these match.
        QCOMPARE(asked, ask);
        QCOMPARE(GridManager::getInstance()->getJobs().size(), deleted ? std::size_t(1) : std::size_t(2));
        QCOMPARE(list.count(), deleted ? 1 : 2);
        if (deleted)
            QCOMPARE(GridJobsWidget::jobOf(list.item(0)), kept);
    }

    void unattendedDeletingKeepsTheJob()
    {
        CubeAndSlab models;
        GridJobsWidget list;
        runJob(models);
        list.setCurrentRow(0);
        // No answer is prepared here, so a box would block the test: an unattended run has to keep
        // the job without asking.
        qel::main::Overseer::setUnattended(true);
        list.deleteJob();
        // Switched back before the checks, because a failing check returns at once and cleanup
        // doesn't reset this flag.
        qel::main::Overseer::setUnattended(false);
        QCOMPARE(GridManager::getInstance()->getJobs().size(), std::size_t(1));
        QCOMPARE(list.count(), 1);
    }

    void rowTexts_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<double>("measuring");
        QTest::addColumn<bool>("metric");
        QTest::addColumn<double>("area");
        QTest::addColumn<QStringList>("row");
        // The info text holds direction, position and angle in radians, separated by "||". The row
        // shows them as number, area, position, direction and degrees, so the first two parts swap
        // places and 0.785398 becomes 45.
        QTest::newRow("example") << "0 0 -1 || 1.5 2 3 || 0.785398" << 1.0 << true << 2.5
                                 << QStringList{"1", "2.5 qmm", "(1.5, 2, 3)", "(0, 0, -1)", "45"};
        // Lengths grow by the factor and areas by its square: 1.5 becomes 3, and 2.5 becomes 2.5 *
        // 2 * 2 = 10. Direction and angle don't change.
        QTest::newRow("measuring 2") << "0 0 -1 || 1.5 2 3 || 0.785398" << 2.0 << true << 2.5
                                     << QStringList{"1", "10 qmm", "(3, 4, 6)", "(0, 0, -1)", "45"};
        // Components this close to zero are shown as 0, and the negative one must not turn into
        // "-0".
        QTest::newRow("tiny components") << "3e-07 -3e-07 1 || 0 0 0 || 0" << 1.0 << true << 1.0
                                         << QStringList{"1", "1 qmm", "(0, 0, 0)", "(0, 0, 1)", "0"};
        // Exponents with a plus sign have to be read as numbers: -2.5e+02 gives -250. 3.14159 is
        // slightly below pi, and its 179.9998 degrees are shown rounded as 180.
        QTest::newRow("plus exponent") << "1 0 0 || 1e+06 -2.5e+02 0 || 3.14159" << 1.0 << true << 1.0
                                       << QStringList{"1", "1 qmm", "(1e+06, -250, 0)", "(1, 0, 0)", "180"};
        // An inch is 25.4 mm, and 25.4 * 25.4 = 645.16, so this area is exactly one square inch.
        QTest::newRow("square inches") << "0 0 1 || 0 0 0 || 0" << 1.0 << false << 645.16
                                       << QStringList{"1", "1 sq in", "(0, 0, 0)", "(0, 0, 1)", "0"};
        // All seven numbers are there, but without "||" the text can't be split. The raw text then
        // goes into the position column, the error beside it, and the angle stays empty; number
        // and area don't depend on the text.
        QTest::newRow("no separators") << "0 0 -1 1.5 2 3 0.785398" << 1.0 << true << 1.0
                                       << QStringList{"1", "1 qmm", "0 0 -1 1.5 2 3 0.785398", "Parsing error", ""};
        QTest::newRow("not finite") << "nan 0 1 || 0 0 0 || 0" << 1.0 << true << 1.0
                                    << QStringList{"1", "1 qmm", "nan 0 1 || 0 0 0 || 0", "Parsing error", ""};
        // 1e+40 fits a double but exceeds the largest float, about 3.4e+38, so it counts as
        // unreadable, like nan.
        QTest::newRow("beyond a float") << "0 0 1 || 1e+40 0 0 || 0" << 1.0 << true << 1.0
                                        << QStringList{"1", "1 qmm", "0 0 1 || 1e+40 0 0 || 0", "Parsing error", ""};
        QTest::newRow("empty") << "" << 1.0 << true << 1.0 << QStringList{"1", "1 qmm", "", "Parsing error", ""};
    }

    void rowTexts()
    {
        QFETCH(QString, info);
        QFETCH(double, measuring);
        QFETCH(bool, metric);
        QFETCH(double, area);
        QFETCH(QStringList, row);
        CubeAndSlab models;
        // Factor and units are set before the table is built, because its texts are made from them
        // when it is filled.
        scene()->setMeasuring(measuring);
        qel::util::MeasureSystem::getInstance()->setMetric(metric);
        // Declared after the models and before the table: the table is destroyed first, then the
        // job it shows, and the models last.
        std::unique_ptr<GridJob> job(jobWithResults(models, {{area, info}}));
        GridJobWidget table(job.get());
        QCOMPARE(table.topLevelItemCount(), 1);
        QTreeWidgetItem *item = table.topLevelItem(0);
        QCOMPARE(textsOf(item), row);
        // The tool tip keeps the unchanged info text, even in rows where it was parsed and scaled.
        QCOMPARE(item->toolTip(0), info);
        QCOMPARE(item->checkState(GridJobWidget::Refine), Qt::Unchecked);
        // The row has to lead back to the job's own entry, because activating a row works on that
        // entry and not on the texts.
        QCOMPARE(GridJobWidget::entryOf(item), job->getResults().front());
    }

    void positionsFollowMeasuringOverScaling()
    {
        CubeAndSlab models;
        scene()->forceScaleFactor(4.0);
        // Both factors count: 2 / 4 = 0.5, so (1.5, 2, 3) becomes (0.75, 1, 1.5). The factors are
        // unequal, so swapping them would give another result.
        scene()->setMeasuring(2.0);
        std::unique_ptr<GridJob> job(jobWithResults(models, {{1.0, "0 0 -1 || 1.5 2 3 || 0.785398"}}));
        GridJobWidget table(job.get());
        QCOMPARE(table.topLevelItem(0)->text(GridJobWidget::Position), QStringLiteral("(0.75, 1, 1.5)"));
    }

    void rowsGoGreatestAreaFirstAndTheHeaderIsComplete()
    {
        CubeAndSlab models;
        // Areas are added out of order as 2, 5, 3. Each x position equals its area, so the
        // position text tells which result a row holds.
        std::unique_ptr<GridJob> job(jobWithResults(
            models, {{2, "0 0 1 || 2 0 0 || 0"}, {5, "0 0 1 || 5 0 0 || 0"}, {3, "0 0 1 || 3 0 0 || 0"}}));
        GridJobWidget table(job.get());
        QStringList header;
        for (int i = 0; i < table.columnCount(); ++i)
            header << table.headerItem()->text(i);
        QCOMPARE(header, QStringList({"#", "Area", "Position", "Rotation-Direction", "Self Rotate", "Refine"}));
        QStringList order;
        for (int i = 0; i < table.topLevelItemCount(); ++i)
            order << table.topLevelItem(i)->text(0) + QLatin1Char(':') + table.topLevelItem(i)->text(2);
        // The numbers 1 to 3 follow the sorted rows, not the order in which the results were
        // added.
        QCOMPARE(order, QStringList({"1:(5, 0, 0)", "2:(3, 0, 0)", "3:(2, 0, 0)"}));
    }

    void refineOpensTheWindowForTheCheckedRows()
    {
        CubeAndSlab models;
        // Already in falling order of area, so row and result indexes agree here.
        std::unique_ptr<GridJob> job(jobWithResults(models, {{4, "0 0 1 || 4 0 0 || 0"},
                                                             {3, "0 0 1 || 3 0 0 || 0"},
                                                             {2, "0 0 1 || 2 0 0 || 0"},
                                                             {1, "0 0 1 || 1 0 0 || 0"}}));
        GridJobWidget table(job.get());
        testsupport::CapturedLog log;
        // Nothing is checked yet, so this has to end in a warning. The windows are counted only
        // afterwards.
        table.refine();
        QVERIFY(log.sink->contains(QStringLiteral("no selection"), qel::log::Warning));
        const int windowsBefore = QApplication::topLevelWidgets().size();

        table.topLevelItem(0)->setCheckState(GridJobWidget::Refine, Qt::Checked);
        table.topLevelItem(2)->setCheckState(GridJobWidget::Refine, Qt::Checked);
        QCOMPARE(table.actions().size(), 1);
        QCOMPARE(table.actions().front()->text(), QStringLiteral("refine"));
        // Triggered through the table's action, the way a user reaches it, whereas the call above
        // used the method directly.
        table.actions().front()->trigger();
        qel::main::Command *refine = qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("refine"));
        // Set 1 is the variant for single rows. The checked rows 0 and 2 arrive as "[0,2]",
        // counted from zero although the "#" column starts at 1.
        const auto &parameters = refine->getParameterSets()[1].getParameterList();
        QCOMPARE(parameters[0]->getDefaultParameterForDefaultGUI(), job->getName());
        QCOMPARE(parameters[11]->getDefaultParameterForDefaultGUI(), QStringLiteral("[0,2]"));
        QCOMPARE(refine->getCommandGUIDescriptors().front()->getUseOnly(), 1);
        // The framework's parameter window of the command, limited to that set.
        QWidget *window = nullptr;
        // Found by class name among the visible top-level widgets, because the command opens the
        // window itself and hands no pointer back.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->inherits("qel::main::ParameterWindow"))
                window = widget;
        QVERIFY(window);
        QVERIFY(QApplication::topLevelWidgets().size() > windowsBefore);
        // Closed here so that it isn't still open when later tests look at the windows.
        window->close();
    }

    void aRowWithoutEntryIsReported()
    {
        CubeAndSlab models;
        std::unique_ptr<GridJob> job(jobWithResults(models, {}));
        GridJobWidget table(job.get());
        // A row made by hand has texts but no result attached; activating it must warn instead of
        // using a missing entry.
        table.addTopLevelItem(new QTreeWidgetItem(QStringList{"1"}));
        table.setCurrentItem(table.topLevelItem(0));
        testsupport::CapturedLog log;
        QTest::keyClick(&table, Qt::Key_Return);
        QVERIFY(log.sink->contains(QStringLiteral("No data attached"), qel::log::Warning));
    }

    void activatingARowPutsTheResultIntoTheScene()
    {
        CubeAndSlab models;
        // Of the three positions only 0.95 touches the slab, so there is one result, while the
        // grid still has two positions without one.
        GridJob *job = runJob(models, {-5, 0.95, -6});
        QCOMPARE(job->getResults().size(), std::size_t(1));
        const GridJob::GridResultEntry *entry = job->getResults().front();
        // No job list opens this job here, so its grid is put into the scene by hand; the drawing
        // below needs it.
        job->addSceneGrid();
        GridJobMainWidget window(job);
        GridJobWidget *table = window.getTable();
        QCOMPARE(table->topLevelItemCount(), 1);
        // Moves the cube away from the result's pose, so the match checked later can only come
        // from activating the row.
        models.cube->setTransformMatrix(translation(-7.0, 0.0, 0.0));

        scene()->transformLock();
        table->setCurrentItem(table->topLevelItem(0));
        QTest::keyClick(table, Qt::Key_Return);
        // The key press under the lock must leave the cube where it was put; the same key works
        // after the unlock.
        QVERIFY(models.cube->getCompleteTransformMatrix() != entry->elementMatrices.at(models.cube));
        scene()->transformUnlock();
        QTest::keyClick(table, Qt::Key_Return);

        QCOMPARE(models.cube->getCompleteTransformMatrix(), entry->elementMatrices.at(models.cube));
        const qel::collision::CollisionGroupsMap *groups = Handler::getInstance()->getCollisionGroups();
        // The live groups must now hold the stored areas at time 0, for each model and not just
        // for the cube.
        for (const auto &model : *groups)
            QCOMPARE(model.second->getCollisonAreaForTimeT(0),
                     entry->collisionGroups->at(model.first)->getCollisonAreaForTimeT(0));
        // The result's position is drawn as the current one: blue; the others are not.
        rendertest::OffscreenFrame gl;
        gl.surface.create();
        QVERIFY(gl.context.create());
        // The framebuffer object below needs a current context, so surface and context come first.
        QVERIFY(gl.context.makeCurrent(&gl.surface));
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::Depth);
        gl.frame = std::make_unique<QOpenGLFramebufferObject>(400, 240, format);
        // Only the positions: the direction markers sit beside them.
        job->getSceneGrid()->setRotationVisible(false);
        const QImage image = gl.render(job->getSceneGrid().get(), -8.0, 2.0, -3.0, 3.0);
        // The picture shows 10 units across 400 pixels, so 40 pixels are one unit and row 120 is y
        // = 0. x = 0.95 falls on column 358, and x = -5 on column 120.
        auto at = [&image](double x) { return image.pixelColor(int((x + 8.0) * 40.0), 120); };
        const QColor current = at(0.95);
        QVERIFY2(current.blue() > 100 && current.red() < 30 && current.green() < 30,
                 qPrintable(rendertest::describe(current)));
        const QColor other = at(-5.0);
        // Two conditions: something is drawn at the other position, as it isn't black, and it
        // doesn't have the blue of the current one.
        QVERIFY2(other != QColor(Qt::black) && !(other.blue() > 100 && other.red() < 30 && other.green() < 30),
                 qPrintable(rendertest::describe(other)));

        // "update" rescores and refills; the row stays.
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnUpdate")), Qt::LeftButton);
        QCOMPARE(table->topLevelItemCount(), 1);
    }

    void theViewerShowsTheAreaOfAnActivatedResult()
    {
        // Regression: a result put into the scene left the open collision viewer at "no
        // steps": it listed the result's groups beside "Area: 0".
        CubeAndSlab models;
        GridJob *job = runJob(models, {-5, 0.95, -6});
        QCOMPARE(job->getResults().size(), std::size_t(1));
        const double area = job->getResults().front()->area;
        // Without this a result of area 0 would let a label stuck at "Area: 0" pass.
        QVERIFY(area > 0.0);
        // Opened before the result is activated, because the viewer has to follow the change while
        // it is open. An empty return text is taken as success.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("showcollisionviewer()")), QString());
        QCoreApplication::processEvents();
        CollisionGui *viewer = Handler::getInstance()->getCollisionGui();
        QVERIFY(viewer && viewer->isInitialized());
        GridJobMainWidget window(job);
        GridJobWidget *table = window.getTable();
        table->setCurrentItem(table->topLevelItem(0));
        QTest::keyClick(table, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(viewer->getTable()->rowCount() > 0);
        // A result is a single state, so the viewer has to stand at time index 0, the step its
        // area is stored under.
        QCOMPARE(viewer->getLastTimeIndex(), 0);
        // Measuring factor 1, metric: the label shows the area in scene units.
        const QString shown = viewer->getTotalAreaLabel()->text();
        // The label's number is the text before the first space. The expected area goes through
        // QString::number as well, so both sides are rounded to six digits before they are
        // compared.
        QCOMPARE(shown.section(QLatin1Char(' '), 0, 0).toDouble(), QString::number(area).toDouble());
    }

    void aSearchStartedAtAPlacementSearchesAroundThatPose()
    {
        // A search starts from the moving model's pose: one started while the model stands
        // at a placement of an earlier search gives what the same search gives on a fresh
        // scene from that pose (other placements than from the first pose), and the viewer
        // shows its placements with their areas (it showed "Area: 0" for each).
        const QString line =
            QStringLiteral("startindentation([slab,cube],0.3,30,30,60,120,60,120,[1,0,0],1,20,0,0,30,-30,30)");
        // Turns a job into comparable texts in sorted order. They stay valid after the job is
        // gone, which the comparison across two scenes below relies on.
        auto results = [](const GridJob *job) {
            QStringList out;
            for (const GridJob::GridResultEntry *entry : job->getSortedResults())
                out << entry->info + QStringLiteral(" = ") + QString::number(entry->area);
            return out;
        };
        // Both are declared outside the inner block because they carry the pose and the results
        // over to the second scene.
        qel::scene::SceneElement::Matrix placement;
        QStringList second;
        {
            CubeAndSlab models(true);
            QCOMPARE(testsupport::runScriptLine(line), QString());
            GridJob *first = GridManager::getInstance()->getJobs().back();
            QVERIFY(!first->getResults().empty());
            // Puts the cube at the first search's best result, which is the starting pose of the
            // second search.
            GridManager::getInstance()->viewJobEntry(first, first->getSortedResults().front());
            // A copy of the matrix, not the pointer: the cube is gone when the pose is used again.
            placement = *models.cube->getTransformMatrix();
            // With an identity pose both searches would start alike, and the test would show
            // nothing.
            QVERIFY(placement != qel::scene::SceneElement::Matrix::identity());
            QCOMPARE(testsupport::runScriptLine(line), QString());
            GridJob *again = GridManager::getInstance()->getJobs().back();
            QVERIFY(again != first);
            second = results(again);
            QVERIFY(!second.isEmpty());
            // Different results show that the starting pose really enters the search; otherwise
            // the match at the end would mean little.
            QVERIFY(second != results(first));

            QCOMPARE(testsupport::runScriptLine(QStringLiteral("showcollisionviewer()")), QString());
            QCoreApplication::processEvents();
            CollisionGui *viewer = Handler::getInstance()->getCollisionGui();
            // Goes through all results and not only the first, so the viewer must update on each
            // change from one to the next.
            for (const GridJob::GridResultEntry *entry : again->getSortedResults()) {
                GridManager::getInstance()->viewJobEntry(again, entry);
                QCoreApplication::processEvents();
                QVERIFY(viewer->getTable()->rowCount() > 0);
                QCOMPARE(viewer->getTotalAreaLabel()->text().section(QLatin1Char(' '), 0, 0).toDouble(),
                         QString::number(entry->area).toDouble());
            }
        }
        // Does in mid-test what cleanup and init do between tests, after the first models have
        // gone, so that the second scene starts without the earlier jobs.
        cleanRuns();
        resetRuns();
        CubeAndSlab fresh(true);
        // The only thing taken from the first scene is the pose, so equal results can't come from
        // anything else left behind.
        fresh.cube->setTransformMatrix(placement);
        QCOMPARE(testsupport::runScriptLine(line), QString());
        QCOMPARE(results(GridManager::getInstance()->getJobs().back()), second);
    }

    void aSearchWithoutPlacementSaysSo()
    {
        // Regression: a search that found nothing opened an empty result window and said
        // nothing.
        CubeAndSlab models;
        // The cube touches the slab at neither position, so the run finishes without a result.
        auto *job = new GridJob(models.cube, models.slab, gridOf({-5, -6}, {PlusX}, {0}));
        const int before = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().size();
        GridManager::getInstance()->startJob(job, nullptr, true, true, false);
        QVERIFY(job->getResults().empty());
        const QStringList console = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().mid(before);
        // Exactly one line: the message must neither be missing nor appear once per position.
        QCOMPARE(console.filter(QStringLiteral("No placement met the search's conditions")).size(), 1);
        QVERIFY2(console.filter(QStringLiteral("No placement")).front().startsWith(job->getName() + QStringLiteral(": ")),
                 qPrintable(console.join(QLatin1Char('\n'))));
        GridJobMainWidget window(job);
        auto *notice = window.findChild<QLabel *>(QStringLiteral("lblNoPlacement"));
        QVERIFY(notice);
        // isHidden tells whether the label itself was hidden. isVisible would be false in any
        // case, because the window is never shown.
        QVERIFY(!notice->isHidden());
        QVERIFY(notice->text().startsWith(QStringLiteral("No placement met the search's conditions")));
        // A job with a result shows no such line.
        GridJob *found = runJob(models);
        QCOMPARE(found->getResults().size(), std::size_t(1));
        GridJobMainWidget other(found);
        QVERIFY(other.findChild<QLabel *>(QStringLiteral("lblNoPlacement"))->isHidden());
    }

    void doubleClickingResultsWhilePassesRunDrawsTheirContacts()
    {
        // Regression: a result put into the scene handed the models' collision overlays the
        // controller's whole map of groups in place of their own; the scene's next frames
        // read that map as groups (a crash in the scene's drawing).
        CubeAndSlab models;
        GridJob *job = runJob(models, {-5, 0.95, -6});
        QCOMPARE(job->getResults().size(), std::size_t(1));
        const GridJob::GridResultEntry *entry = job->getResults().front();
        GridJobMainWidget window(job);
        // Shown and exposed, because the test clicks at the place where the row is laid out.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        GridJobWidget *table = window.getTable();
        rendertest::View view(scene());
        QVERIFY(view.exposed());
        using qel::scene::collision::SceneCollision;
        auto *overlay = dynamic_cast<SceneCollision *>(
            models.cube->findFirstChildOfType(SceneCollision::TypeName, false).get());
        QVERIFY(overlay);
        // Taken before the first activation: this is the group object the cube's overlay has to
        // keep using in each round.
        qel::collision::CollisionGroups *own = Handler::getInstance()->getCollisionGroup(models.cube.get());
        const QRect row = table->visualItemRect(table->topLevelItem(0));
        // A point near the row's left edge, in viewport coordinates, which is why the clicks go to
        // the viewport and not to the table.
        const QPoint at(row.left() + 4, row.center().y());
        auto doubleClick = [table, at] {
            // What a double-click brings: press and release, then the double-click.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        };
        // Several rounds, so that activating also happens with an earlier result already in the
        // scene. The shift changes sign each time: -0.01, 0.01, -0.01.
        for (int round = 0; round < 3; ++round) {
            // A move just before: its pass runs while the result is double-clicked (a
            // pass holds the moves, so the click may change nothing yet), and the scene
            // is drawn meanwhile.
            QVERIFY(qel::main::CommandProcessor::getInstance()->executeScriptLine(
                QStringLiteral("translate(slab,0,0,%1,0)").arg(round % 2 ? 0.01 : -0.01),
                qel::main::Command::Synchronous));
            // Nothing is checked about the cube after this one, because the running pass may still
            // hold the moves and the activation may be ignored.
            doubleClick();
            QVERIFY(!view.frame().isNull());
            // Once the pass has let the moves go, the double-click shows the result.
            QTRY_VERIFY(!scene()->isTransformLocked());
            doubleClick();
            QCOMPARE(models.cube->getCompleteTransformMatrix(), entry->elementMatrices.at(models.cube));
            // Compares addresses: the areas alone wouldn't show that the overlay was given another
            // object. The time step must be 0, as that is where the result's area is stored.
            QCOMPARE(overlay->getCollisionGroups(), own);
            QCOMPARE(overlay->getTimeStep(), std::uint64_t(0));
            QCOMPARE(own->getCollisonAreaForTimeT(0),
                     entry->collisionGroups->at(models.cube.get())->getCollisonAreaForTimeT(0));
            // Draws once more with the result in place, since wrong groups in the overlay would
            // only be read while drawing.
            QVERIFY(!view.frame().isNull());
        }
    }
};

QTEST_MAIN(TestGridJobWindows)
#include "tst_gridjobwindows.moc"
