// The set-up dialog "Indentation Setup" over the global scene under the real collision
// controller: what its lists offer, the half-second preview and its count, the preview
// moves of the moving element, what closing gives back, a new plane, the prefill from a
// job, the "startindentation" line it builds, the previews that keep OK disabled, and the
// scene held while the menu's dialog is open (refused under a computation or a report, a
// computation started meanwhile waiting for it).

#include "dunmire/IndentationRunSupport.h"
#include "CapturedLog.h"
#include "SceneHoldOnThread.h"

#include "dunmire/commands/StartIndentation.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "ostrel/scene/StructureHolders.h"

#include "dunmire/grid/Grid.h"
#include "dunmire/gui/setup/IndentationForm.h"
#include "dunmire/gui/setup/IndentationGUI.h"
#include "dunmire/gui/setup/StartLine.h"
#include "dunmire/scene/ElementDiameter.h"
#include "dunmire/scene/SceneGrid.h"
#include "dunmire/scene/SceneIndentationPlane.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/gui/panels/SimpleControlGUI.h"
#include "ostrel/scene/SceneEvents.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QSettings>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace indentationrun;
using qel::gui::indentation::IndentationGUI;
using qel::scene::indentation::SceneIndentationPlane;

namespace {

// Drives the set-up dialog through its real widgets and reads the outcome from the global scene,
// the log, the console and the command processor. A test fills the scene first and builds the
// dialog afterwards, so that its lists find the elements, then picks a moving element and triggers
// a preview by button, kind change or timer. Scene, collision handler, event manager, settings and
// default locale are shared by the whole process, which is why init() and cleanup() reset the runs
// around the tests. The tests of the menu entry run inside a modal event loop, so their checks are
// queued before the dialog opens.
QStringList entries(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Reads the dialog's verdict on its last preview; the tests pair it with getPreviewGrid(), since a
// refused preview has to leave no grid and a disabled OK.
bool okEnabled(const IndentationGUI &dialog)
{
    return dialog.form().buttonBox->button(QDialogButtonBox::Ok)->isEnabled();
}

// Picks a grid kind by its shown text, as the indices shift with the kinds on offer: planes and
// groups bring further ones. The combo box signals only a real change, so choosing the current
// kind again would trigger no preview.
void chooseKind(IndentationGUI &dialog, const QString &name)
{
    QComboBox *modes = dialog.form().cbGridMode;
    const int index = modes->findText(name);
    // On a miss the message lists the kinds that were offered. QVERIFY2 returns from this helper
    // only; the calling test runs on with the kind unchanged.
    QVERIFY2(index >= 0, qPrintable(entries(modes).join(QLatin1Char('|'))));
    modes->setCurrentIndex(index);
}

/// Two cubes far apart: A static at the origin, B moving at x = 5.
struct CubePair
{
    CubePair(const QString &a = QStringLiteral("A"), const QString &b = QStringLiteral("B"))
        : fixed(add(a, collisiontest::cube(2), true)), moving(add(b, collisiontest::cube(2), true))
    {
        moving->setTransformMatrix(translation(5.0, 0.0, 0.0));
    }
    // Members are initialised in the order of their declaration, so the static cube enters the
    // scene before the moving one. chooseMoving() relies on that when it takes index 1.
    ElementHandle fixed;
    ElementHandle moving;
};

/// Scene lengths per shown length.
double unit()
{
    // Divide a scene length by this to get what a spin box shows. With scaling 1 and measuring 2
    // it is 0.5, so 6.0 in the scene is shown as 12.
    return scene()->getGlobalScalingFactor() / scene()->getMeasuring();
}

/// Makes the second listed element the moving one (both lists start on the first).
void chooseMoving(IndentationGUI &dialog)
{
    // With fewer than two entries, as in the empty scene, the choice stays as it is.
    if (dialog.form().cbMoving->count() > 1)
        dialog.form().cbMoving->setCurrentIndex(1);
    // The choice's own preview is not waited for here.
    dialog.findChild<QTimer *>(QStringLiteral("previewTimer"))->stop();
}

/// The console's lines from the index on, as one text.
QString consoleSince(int from)
{
    // An index equal to the number of lines gives an empty text, so nothing written since then
    // reads as "".
    return QStringList(qel::main::Overseer::getInstance()->getOutputConsole()->getLines().mid(from)).join('\n');
}

// Take this before the action under test; the result is the start index for consoleSince().
int consoleLength()
{
    return qel::main::Overseer::getInstance()->getOutputConsole()->getLines().size();
}

/// Opens the dialog as the menu entry does; `whileOpen` gets it once it shows, then it is
/// closed. False when no dialog showed.
bool openFromTheMenu(const std::function<void(QDialog *)> &whileOpen)
{
    // Stays false unless the queued call below finds a modal dialog, which is how a refusal is
    // told from an opening.
    bool shown = false;
    // Queued before the dialog is asked for, because showing it blocks in a modal loop; the call
    // then runs from inside that loop.
    QTimer::singleShot(0, [&shown, &whileOpen] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            shown = true;
            whileOpen(dialog);
            dialog->reject(); // also when a check in whileOpen failed
        }
    });
    // Returns once the dialog is closed, or without running a loop if the scene was refused.
    // Deferred deletes are then sent explicitly, since processEvents() alone does not deliver
    // them.
    qel::commands::indentation::StartIndentation::showIndentationGUI();
    // The dialog goes later; so does the single shot when no dialog ran a loop for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Also lets a single shot that is still pending run now, while the locals it captured by
    // reference exist. It finds no modal widget then and leaves the result false.
    QCoreApplication::processEvents();
    return shown;
}

/// Counts the events of the id fired by the sender while it lives.
struct SenderEvents
{
    // Registers under its own address, which the destructor uses to unregister again. The callback
    // keeps that address too, so the object has to stay where it was built while it counts.
    SenderEvents(qel::events::EventId id, const void *sender)
    {
        qel::main::EventManager::getInstance()->registerEventFunction(
            id, qel::main::EventFunction([this](qel::main::Event *) { ++count; }), this, sender);
    }
    ~SenderEvents() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    int count = 0;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, with init() before and
// cleanup() after each test function and each data row. A slot ending in _data supplies the rows
// for the slot of the same name.
class TestIndentationGUI : public QObject
{
    Q_OBJECT

    std::unique_ptr<OwnSettings> m_Settings;

private slots:
    // The settings object comes first and the discovery setting is written before the runs start,
    // so that a search begun by a test finds it switched off.
    void initTestCase()
    {
        m_Settings.reset(new OwnSettings);
        // Instances of other runs on this machine announce themselves; a search would ask
        // whether to share with them, and nobody answers here.
        qel::main::qelSettings()->setValue(QStringLiteral("settings/indentationbonjourdiscovery"), false);
        startRuns();
    }
    void init() { resetRuns(); }
    void cleanup()
    {
        // theLine() sets a German default locale for the whole process. Undoing it here covers
        // failed rows as well, because cleanup() runs after them too.
        QLocale::setDefault(QLocale::c());
        scene()->forceScaleFactor(1.0);
        cleanRuns();
    }
    void cleanupTestCase()
    {
        // The reverse of initTestCase(): the runs stop while the settings object still exists.
        stopRuns();
        m_Settings.reset();
    }

    // Pins what a fresh dialog looks like before any preview. With two plain cubes there is
    // neither a plane nor a group, so just the four kinds that need neither are offered.
    void theFormHasItsNamesAndStartValues()
    {
        CubePair cubes;
        IndentationGUI dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("IndentationGUI"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Indentation Setup"));
        QCOMPARE(dialog.size(), QSize(1200, 645));
        QCOMPARE(dialog.locale().decimalPoint(), QLatin1Char('.'));
        // The tests and other users of findChild() reach widgets by these names, so renaming one
        // in the form fails here with the missing name as message.
        for (const char *name : {"cbStatic", "cbMoving", "cbPlanes", "cbGridMode", "slSize", "sbSize", "sbPointDistance",
                                 "sbOffset", "sbParallel", "sbPolarStart", "sbPolarEnd", "sbPolarStepping",
                                 "sbAzimuthalStart", "sbAzimuthalEnd", "sbAzimuthalStepping", "sbDirectionX",
                                 "sbDirectionY", "sbDirectionZ", "sbDirectionStepping", "sbDirectionStart",
                                 "sbDirectionEnd", "txtCollisionCount", "slPosition", "sbPosition", "btnUpdate",
                                 "btnHide", "buttonBox", "wScenePanel", "wSimpleControl", "btnAddPlane"})
            QVERIFY2(dialog.findChild<QWidget *>(QString::fromLatin1(name)), name);
        const auto &ui = dialog.form();
        // The comparison is exact: the polar suffix has a blank before the degree sign, the
        // direction suffix has none.
        QCOMPARE(ui.sbPolarStart->suffix(), QStringLiteral(" \u00b0"));
        QCOMPARE(ui.sbDirectionStart->suffix(), QStringLiteral("\u00b0"));
        QCOMPARE(ui.sbDirectionX->prefix(), QStringLiteral("x: "));
        QCOMPARE(ui.txtCollisionCount->text(), QStringLiteral("0"));
        // No preview has run yet: the count reads 0, OK is off and there is no position to step
        // through. The offset is off because "full sphere" is the kind at the start.
        QVERIFY(!okEnabled(dialog));
        QVERIFY(!ui.sbOffset->isEnabled());
        QVERIFY(!ui.slPosition->isEnabled());
        QCOMPARE(entries(ui.cbGridMode), QStringList({"full sphere", "center center cylinder",
                                                      "center center bounding box static",
                                                      "center center bounding box mobile"}));
        // The order counts as well as the texts, since the check after show() takes the last entry
        // for the transformation panel.
        QStringList hide;
        for (QAction *action : ui.btnHide->menu()->actions())
            hide << action->text();
        QCOMPARE(hide, QStringList({"Elements", "Grid", "Rotation", "Planes", "Transformation panel"}));
        // The transformation panel is hidden once the event loop has turned.
        dialog.show();
        QTRY_VERIFY(ui.btnHide->menu()->actions().last()->isChecked());
        // A checked entry in the hide menu means that its part is hidden.
        QVERIFY(!ui.wSimpleControl->isVisible());
        // The set-up previews nothing by itself.
        QVERIFY(!dialog.getPreviewGrid());
    }

    void theGroupComesFirstAndItsModelsAreNotOffered()
    {
        // Makes shown and scene lengths differ, with unit() at 0.5, so a missing conversion of the
        // suggested distance would be noticed.
        scene()->setMeasuring(2.0);
        auto *group = new qel::scene::trajectory::SceneTrajectoryGroup();
        scene()->addElement(group);
        // The three models are scene elements of their own before they join the group; the lists
        // have to leave them out and still offer m4 and m5.
        for (const char *name : {"g1", "g2", "g3"}) {
            ElementHandle model = add(QString::fromLatin1(name), collisiontest::cube(2));
            group->addChild(model.get(), true);
        }
        add(QStringLiteral("m4"), collisiontest::cube(2));
        add(QStringLiteral("m5"), collisiontest::cube(2));
        // Written through the returned reference, so the expected distance does not hang on the
        // models' geometry: 6.0 / 0.5 = 12 shown, and a tenth of that is 1.2.
        group->getBoundingSphereDiameter() = 6.0;
        IndentationGUI dialog;
        chooseMoving(dialog);
        // The group comes first and is therefore the static element; chooseMoving() makes m4, at
        // index 1, the moving one.
        const QStringList offered{group->getName(), "m4", "m5"};
        QCOMPARE(entries(dialog.form().cbStatic), offered);
        QCOMPARE(entries(dialog.form().cbMoving), offered);
        // The group's diameter in the shown unit (scaling 1 over measuring 2), a tenth of it.
        QCOMPARE(dialog.getPointDistance(), 1.2);
        // Three models in the group: the group-plane kind is offered for it.
        QVERIFY(entries(dialog.form().cbGridMode).contains(QStringLiteral("trajectory group plane based")));
    }

    // Each change has to restart the wait instead of queuing a preview of its own, so that typing
    // into several fields costs one grid.
    void fiveChangesWithinHalfASecondGiveOnePreview()
    {
        CubePair cubes;
        IndentationGUI dialog;
        chooseMoving(dialog);
        auto *timer = dialog.findChild<QTimer *>(QStringLiteral("previewTimer"));
        QVERIFY(timer);
        // Counts time-outs of the timer, not previews as such. That is why it is still 1 after the
        // click on the update button further down.
        int previews = 0;
        connect(timer, &QTimer::timeout, [&previews] { ++previews; });
        // Sets 96, 97, 98, 99 and 100 in turn; each differs from the value before, so each one
        // signals a change.
        for (int i = 1; i <= 5; ++i)
            dialog.form().sbPolarEnd->setValue(95.0 + i);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 500);
        // The event loop has not run since the changes, so the timer cannot have fired yet.
        QVERIFY(!dialog.getPreviewGrid());
        QTRY_COMPARE_WITH_TIMEOUT(previews, 1, 20000);
        QVERIFY(dialog.getPreviewGrid());
        QVERIFY(okEnabled(dialog));
        QVERIFY(!timer->isActive());
        // The one preview came after the last of the five values.
        QCOMPARE(dialog.getPolarEnd(), 100.0);
        // "&Update" previews at once.
        dialog.form().sbPolarEnd->setValue(95.0);
        // The change to 95 started the half-second wait again; the click must not wait for it.
        QTest::mouseClick(dialog.form().btnUpdate, Qt::LeftButton);
        QVERIFY(dialog.getPreviewGrid());
        // The field holds degrees and the grid's shield radians: 95 / 180 * pi is about 1.658. The
        // tolerance allows for rounding in the conversion.
        QVERIFY(qAbs(dialog.getPreviewGrid()->getShieldInfo()->polarEnd - 95.0 / 180.0 * M_PI) < 1e-12);
        QCOMPARE(previews, 1);
    }

    // No timer is waited for and no button clicked here: the grid has to exist as soon as
    // chooseKind() returns. Going back to the full sphere shows that both fields are switched off
    // again and that the preview is replaced.
    void aKindChangeEnablesOffsetAndParallelAndPreviewsAtOnce()
    {
        CubePair cubes;
        IndentationGUI dialog;
        chooseMoving(dialog);
        chooseKind(dialog, QStringLiteral("center center cylinder"));
        QVERIFY(dialog.form().sbOffset->isEnabled());
        QVERIFY(dialog.form().sbParallel->isEnabled());
        QVERIFY(dialog.getPreviewGrid());
        QCOMPARE(dialog.getPreviewGrid()->getType(), int(Grid::CENTER_CENTER_CYLINDER));
        QVERIFY(okEnabled(dialog));
        chooseKind(dialog, QStringLiteral("full sphere"));
        QVERIFY(!dialog.form().sbOffset->isEnabled());
        QVERIFY(!dialog.form().sbParallel->isEnabled());
        QCOMPARE(dialog.getPreviewGrid()->getType(), int(Grid::FULL_SPHERE));
    }

    // Sets up a grid small enough to count by hand, so that the shown number checks both the
    // product and the thousands separator of the locale that main() sets.
    void theCountUsesTheSystemLocale()
    {
        CubePair cubes;
        IndentationGUI dialog;
        chooseMoving(dialog);
        const auto &ui = dialog.form();
        // Five lattice points a disc (radius 1.2 spacings), 24 layers; 3 x 3 directions;
        // self angles 0, -1 ... -5, 1 ... 5.
        const double radius = (qel::indentation::boundingDiameter(*cubes.fixed)
                               + qel::indentation::boundingDiameter(*cubes.moving)) * 0.5;
        // With a radius of 1.2 spacings a disc holds its centre and the four neighbours at
        // distance 1, while the diagonal ones at 1.41 lie outside. The margin on both sides keeps
        // small rounding in the spin box from changing the five. The division by unit() turns the
        // scene length into the shown one.
        ui.sbPointDistance->setValue(radius / 1.2 / unit());
        // Gives 23 + 1 = 24 layers, hence 5 * 24 = 120 positions. This change alone would only
        // start the timer; the kind change after it previews at once.
        ui.sbParallel->setValue(23);
        chooseKind(dialog, QStringLiteral("center center cylinder"));
        const Grid *grid = dialog.getPreviewGrid();
        QVERIFY(grid);
        QCOMPARE(grid->getPositions()->size(), std::size_t(120));
        // Polar and azimuthal angles both run from 85 to 95 in steps of 5, which makes 3 values
        // each and 3 * 3 = 9 directions.
        QCOMPARE(grid->getRotations()->size(), std::size_t(9));
        QCOMPARE(grid->getSelfAngles().size(), std::size_t(11));
        // 120 positions * 9 directions * 11 self angles = 11,880.
        QCOMPARE(ui.txtCollisionCount->text(), QStringLiteral("11,880"));
    }

    // Stepping through the positions is only a look at the grid: the element has to move, but
    // without the event that marks a finished move, and the next preview has to put it back.
    void theSliderMovesTheMovingElementQuietlyUntilTheNextPreview()
    {
        CubePair cubes;
        IndentationGUI dialog;
        chooseMoving(dialog);
        // Copied by value, as the element's own matrix changes with the slider.
        const Matrix start = *cubes.moving->getTransformMatrix();
        QTest::mouseClick(dialog.form().btnUpdate, Qt::LeftButton);
        const Grid *grid = dialog.getPreviewGrid();
        // Index 3 is used below, so at least four positions are needed.
        QVERIFY(grid && grid->getPositions()->size() > 3);
        QVERIFY(dialog.form().slPosition->isEnabled());
        QCOMPARE(dialog.form().slPosition->maximum(), int(grid->getPositions()->size()) - 1);
        // Registered after the first preview, so it counts just what the slider causes on the
        // moving element.
        SenderEvents finished(qel::events::scene::SCENE_ELEMENT_TRANSFORM_FINISHED, cubes.moving.get());
        dialog.form().slPosition->setValue(3);
        QCOMPARE(dialog.form().sbPosition->value(), 3);
        // Read before the second click, which makes a new preview.
        const Vector4 &target = *(*grid->getPositions())[3];
        const Matrix moved = *cubes.moving->getTransformMatrix();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(moved.getTranslation()[i], target[i]);
        // A finished transform is how a user's move shows itself in
        // closingKeepsTheUsersMoveAndGivesBackTheRest(); a slider step must not look like one.
        QCOMPARE(finished.count, 0);
        QTest::mouseClick(dialog.form().btnUpdate, Qt::LeftButton);
        QCOMPARE(*cubes.moving->getTransformMatrix(), start);
        QCOMPARE(dialog.form().slPosition->value(), 0);
    }

    // Separates two sorts of change to the scene: moves between transformStart() and
    // transformFinish() survive the dialog, while slider positions, hidden elements, the collision
    // switch and the preview elements are undone.
    void closingKeepsTheUsersMoveAndGivesBackTheRest()
    {
        CubePair cubes;
        // Switched on beforehand, so that the dialog's switching it off and its restoring it can
        // both be seen.
        Handler::getInstance()->setCollisionActivation(true);
        const Matrix userPose = translation(7.0, 1.0, 0.0);
        {
            // The inner block ends the dialog's life, and the checks after it look at what its
            // destruction leaves behind.
            IndentationGUI dialog;
        chooseMoving(dialog);
            QVERIFY(!Handler::getInstance()->getCollisionActivation());
            QVERIFY(scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid")));
            QVERIFY(scene()->getFirstSceneElementByType(QStringLiteral("SceneGridInfo")));
            // The user moves B: that pose is kept.
            cubes.moving->transformStart(false);
            cubes.moving->setTransformMatrix(userPose);
            cubes.moving->transformFinish(nullptr);
            // The preview moves it again and hides A.
            QTest::mouseClick(dialog.form().btnUpdate, Qt::LeftButton);
            // The preview starts from the user's new pose and not from x = 5, where the cube stood
            // when the dialog opened.
            QCOMPARE(*cubes.moving->getTransformMatrix(), userPose);
            dialog.form().slPosition->setValue(2);
            // Makes sure the slider really left the user's pose; otherwise the check after closing
            // would prove nothing.
            QVERIFY(*cubes.moving->getTransformMatrix() != userPose);
            QTest::mouseClick(dialog.form().btnHideStatic, Qt::LeftButton);
            QVERIFY(!cubes.fixed->isVisible());
            // A move by a command in its own thread is kept as well.
            std::thread command([&cubes] {
                // The static cube is hidden at this point, so keeping its new pose and restoring
                // its visibility are tested together.
                cubes.fixed->transformStart(false);
                cubes.fixed->setTransformMatrix(translation(0.0, -2.0, 0.0));
                cubes.fixed->transformFinish(nullptr);
            });
            command.join();
            // The thread is joined by now, so whatever it posted to this thread is waiting and
            // gets delivered before the dialog goes.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QCOMPARE(*cubes.fixed->getTransformMatrix(), translation(0.0, -2.0, 0.0));
        QCOMPARE(*cubes.moving->getTransformMatrix(), userPose);
        QVERIFY(cubes.fixed->isVisible());
        QVERIFY(Handler::getInstance()->getCollisionActivation());
        QVERIFY(!scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid")));
        QVERIFY(!scene()->getFirstSceneElementByType(QStringLiteral("SceneGridInfo")));
    }

    // Checks both directions: the dialog's menu and buttons change the scene, and visibility
    // changed from elsewhere sets the buttons.
    void hidingFocusingAndTheButtonsFollowTheScene()
    {
        CubePair cubes;
        scene()->addElement(new SceneIndentationPlane(QStringLiteral("P")));
        const ElementHandle plane = scene()->getSceneElement(QStringLiteral("P"));
        IndentationGUI dialog;
        chooseMoving(dialog);
        const auto &ui = dialog.form();
        QTest::mouseClick(ui.btnUpdate, Qt::LeftButton);
        QVERIFY(dialog.getPreviewGrid());
        // Finds a menu entry by its text. The result is used at once without a check, so the text
        // has to be one of the entries listed in theFormHasItsNamesAndStartValues().
        auto action = [&ui](const QString &text) {
            for (QAction *entry : ui.btnHide->menu()->actions())
                if (entry->text() == text)
                    return entry;
            // The cast gives both returns the same type, which the lambda's deduced return type
            // requires.
            return static_cast<QAction *>(nullptr);
        };
        // "Elements" covers the static and the moving element but leaves planes alone; triggering
        // it again shows both.
        action(QStringLiteral("Elements"))->trigger();
        QVERIFY(!cubes.fixed->isVisible());
        QVERIFY(!cubes.moving->isVisible());
        QVERIFY(plane->isVisible());
        // The scene's own events set the buttons.
        QVERIFY(ui.btnHideStatic->isChecked());
        QVERIFY(ui.btnHideMoving->isChecked());
        action(QStringLiteral("Elements"))->trigger();
        QVERIFY(cubes.fixed->isVisible());
        QVERIFY(!ui.btnHideStatic->isChecked());
        action(QStringLiteral("Planes"))->trigger();
        QVERIFY(!plane->isVisible());
        QVERIFY(ui.btnHidePlane->isChecked());
        QTest::mouseClick(ui.btnHidePlane, Qt::LeftButton);
        QVERIFY(plane->isVisible());
        // The handle is kept in a local because the raw pointer taken from it below is used for
        // several checks.
        const auto grid = scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid"));
        auto *preview = dynamic_cast<qel::scene::indentation::SceneGrid *>(grid.get());
        QVERIFY(preview);
        // Grid and rotation are two parts of one scene element with separate visibility, so they
        // are asked for on the element and not through isVisible().
        action(QStringLiteral("Grid"))->trigger();
        QVERIFY(!preview->isGridVisible());
        action(QStringLiteral("Rotation"))->trigger();
        QVERIFY(!preview->isRotationVisible());
        // Set on the element itself, past the dialog: the button has to follow the scene's event.
        cubes.moving->setVisible(false);
        QVERIFY(ui.btnHideMoving->isChecked());
        cubes.moving->setVisible(true);
        QVERIFY(!ui.btnHideMoving->isChecked());

        QTest::mouseClick(ui.btnFocusMoving, Qt::LeftButton);
        // Exactly one selected element: focusing selects the moving cube and nothing beside it.
        QCOMPARE(scene()->getSelectedElements().size(), std::size_t(1));
        QCOMPARE(scene()->getSelectedElements().front(), cubes.moving);
        QTest::mouseClick(ui.btnFocusPlane, Qt::LeftButton);
        QCOMPARE(scene()->getSelectedElements().front(), plane);
    }

    void aNewPlaneSitsAtTheStaticCentreAndBringsItsKinds()
    {
        CubePair cubes;
        // Moved off the origin, so that a plane left at its default place would not pass for one
        // put at the centre.
        cubes.fixed->setTransformMatrix(translation(0.0, 2.0, 1.0));
        IndentationGUI dialog;
        chooseMoving(dialog);
        QVERIFY(entries(dialog.form().cbPlanes).isEmpty());
        QTest::mouseClick(dialog.form().btnAddPlane, Qt::LeftButton);
        QCOMPARE(dialog.form().cbPlanes->count(), 1);
        // The new plane is looked up by the name the dialog reports, which shows that it was also
        // chosen in the list.
        const ElementHandle plane = scene()->getSceneElement(dialog.getIndentationPlaneName());
        QVERIFY(plane);
        QCOMPARE(plane->getTypeName(), SceneIndentationPlane::TypeName);
        const Vector4 centre = cubes.fixed->getCenter();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(plane->getTransformMatrix()->getTranslation()[i], centre[i]);
        const QStringList kinds = entries(dialog.form().cbGridMode);
        QVERIFY(kinds.contains(QStringLiteral("half sphere above indentation plane")));
        QVERIFY(kinds.contains(QStringLiteral("indentation plane based")));
        // Adding the plane previews without a click on the update button.
        QVERIFY(dialog.getPreviewGrid());
    }

    // Builds a finished job with values that differ from the dialog's defaults, then expects each
    // of them in the matching field, converted from radians to degrees and from scene to shown
    // lengths.
    void aJobPrefillsTheDialog()
    {
        CubePair cubes;
        qel::indentation::ShieldInfo shield;
        shield.radianPolarStepping = M_PI / 36;       // 5 degrees
        shield.radianAzimuthalStepping = M_PI / 18;   // 10
        shield.polarStart = M_PI / 4;                 // 45
        shield.polarEnd = M_PI / 2;                   // 90
        shield.azimuthalStart = M_PI / 6;             // 30
        shield.azimuthalEnd = M_PI / 3;               // 60
        shield.directionStepping = M_PI / 90;         // 2
        shield.directionSteppingStart = -M_PI / 18;   // -10
        shield.directionSteppingEnd = M_PI / 36;      // 5
        shield.sphereDirection = Vector4(0.6, 0.0, 0.8, 0.0);
        // The size field is a percentage of this mean diameter: the grid gets mean * 0.4, so 40 is
        // expected.
        const double mean = (qel::indentation::boundingDiameter(*cubes.fixed)
                             + qel::indentation::boundingDiameter(*cubes.moving)) * 0.5;
        auto *grid = new Grid(Grid::CENTER_CENTER_CYLINDER, &shield, nullptr, nullptr, 0.5, mean * 0.4, 0.25, 3, true,
                              QString());
        cubes.moving->setTransformMatrix(translation(3.0, 0.0, 0.0));
        // Made while the moving cube stands at x = 3, which is the pose the job keeps. The cube is
        // then moved to x = 9 to show that the dialog takes it back.
        std::unique_ptr<GridJob> job(new GridJob(cubes.moving, cubes.fixed, grid));
        cubes.moving->setTransformMatrix(translation(9.0, 0.0, 0.0));
        // Set after the grid was built in scene lengths. With scaling 1, unit() is 0.5, so the
        // distance 0.5 is shown as 1 and the offset 0.25 as 0.5.
        scene()->setMeasuring(2.0);
        {
            IndentationGUI dialog(job.get());
            QCOMPARE(dialog.getStaticElementName(), QStringLiteral("A"));
            QCOMPARE(dialog.getMovingElementName(), QStringLiteral("B"));
            QCOMPARE(dialog.getGridType(), int(Grid::CENTER_CENTER_CYLINDER));
            QCOMPARE(dialog.getSize(), 40);
            // The field keeps two decimals, hence the same rounding of the expected value.
            QCOMPARE(dialog.getPointDistance(), std::round(0.5 / unit() * 100.0) / 100.0);
            QCOMPARE(dialog.getOffset(), std::round(0.25 / unit() * 100.0) / 100.0);
            QCOMPARE(dialog.getParallel(), 3);
            QCOMPARE(dialog.getPolarStepping(), 5.0);
            QCOMPARE(dialog.getAzimuthalStepping(), 10.0);
            QCOMPARE(dialog.getPolarStart(), 45.0);
            QCOMPARE(dialog.getPolarEnd(), 90.0);
            QCOMPARE(dialog.getAzimuthalStart(), 30.0);
            QCOMPARE(dialog.getAzimuthalEnd(), 60.0);
            QCOMPARE(dialog.getDirectionStepping(), 2.0);
            QCOMPARE(dialog.getDirectionStart(), -10.0);
            QCOMPARE(dialog.getDirectionEnd(), 5.0);
            QCOMPARE(dialog.form().sbDirectionX->value(), 0.6);
            QCOMPARE(dialog.form().sbDirectionY->value(), 0.0);
            QCOMPARE(dialog.form().sbDirectionZ->value(), 0.8);
            // OK is enabled without a click or a wait, unlike in a dialog opened without a job.
            QVERIFY(okEnabled(dialog));
            QCOMPARE(*cubes.moving->getTransformMatrix(), translation(3.0, 0.0, 0.0));
        }
        // The job's poses replaced the recorded ones.
        QCOMPARE(*cubes.moving->getTransformMatrix(), translation(3.0, 0.0, 0.0));
    }

    // The rows share the dialog's default angles and differ in names and distance. Names that
    // would upset the list are put in quotes, plain ones are not.
    void theLine_data()
    {
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QString>("moving");
        QTest::addColumn<QString>("plane");
        QTest::addColumn<double>("distance");
        QTest::addColumn<QString>("line");
        QTest::newRow("example") << "A" << "B" << "" << 1.0
                                 << "startindentation([A,B],1,5,5,85,95,85,95,[0,0,1],1,100,0,0,1,-5,5)";
        // A chosen plane becomes the third name in the list; the rest of the line stays the same.
        QTest::newRow("plane") << "A" << "B" << "P" << 1.0
                               << "startindentation([A,B,P],1,5,5,85,95,85,95,[0,0,1],1,100,0,0,1,-5,5)";
        // The comma would split the name in two. The distance 1.5 also tests the decimal point:
        // written the German way, "1,5" would read as two arguments.
        QTest::newRow("comma") << "upper, jaw" << "B" << "" << 1.5
                               << "startindentation([\"upper, jaw\",B],1.5,5,5,85,95,85,95,[0,0,1],1,100,0,0,1,-5,5)";
        // Unquoted, the bracket in the name would end the list early.
        QTest::newRow("bracket") << "A" << "B]" << "" << 1.0
                                 << "startindentation([A,\"B]\"],1,5,5,85,95,85,95,[0,0,1],1,100,0,0,1,-5,5)";
        // The quotes keep the trailing blank part of the name.
        QTest::newRow("blank at the end") << "A " << "B" << "" << 1.0
                                          << "startindentation([\"A \",B],1,5,5,85,95,85,95,[0,0,1],1,100,0,0,1,-5,5)";
    }

    void theLine()
    {
        QFETCH(QString, fixed);
        QFETCH(QString, moving);
        QFETCH(QString, plane);
        QFETCH(double, distance);
        QFETCH(QString, line);
        // Whatever the user's locale, the line reads "." as decimal point.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The scene is filled after the locale has changed and before the dialog is built, so the
        // dialog lives under the German locale from its start.
        CubePair cubes(fixed, moving);
        if (!plane.isEmpty())
            scene()->addElement(new SceneIndentationPlane(plane));
        IndentationGUI dialog;
        chooseMoving(dialog);
        dialog.form().sbPointDistance->setValue(distance);
        QCOMPARE(qel::gui::indentation::startIndentationLine(dialog), line);
    }

    // Goes through the refusals one after another in the same dialog. Each bad value is put right
    // before the next is tried, so that a disabled OK has a single cause.
    void previewsThatTheSearchWouldRefuseKeepOkDisabled()
    {
        CubePair cubes;
        IndentationGUI dialog;
        chooseMoving(dialog);
        const auto &ui = dialog.form();
        testsupport::CapturedLog log;
        // Far beyond the limits: counted, not built.
        ui.sbPointDistance->setValue(0.01);
        QTest::mouseClick(ui.btnUpdate, Qt::LeftButton);
        QVERIFY(!dialog.getPreviewGrid());
        QVERIFY(!okEnabled(dialog));
        // Instead of a number the count field gives the reason here.
        QVERIFY2(ui.txtCollisionCount->text().contains(QStringLiteral("the grid would have more than")),
                 qPrintable(ui.txtCollisionCount->text()));
        QVERIFY(!ui.slPosition->isEnabled());

        ui.sbPointDistance->setValue(1.0);
        QTest::mouseClick(ui.btnUpdate, Qt::LeftButton);
        // A good preview in between shows that a refusal does not stick, and makes the next
        // disabled OK meaningful.
        QVERIFY(okEnabled(dialog));
        // No self rotation stepping: the search would refuse it.
        ui.sbDirectionStepping->setValue(0.0);
        QTest::mouseClick(ui.btnUpdate, Qt::LeftButton);
        QVERIFY(!dialog.getPreviewGrid());
        QVERIFY(!okEnabled(dialog));
        QVERIFY(log.sink->contains(QStringLiteral("direction stepping has to be greater then zero!"), qel::log::Warning));
        // This refusal goes to the log, and the count falls back to 0.
        QCOMPARE(ui.txtCollisionCount->text(), QStringLiteral("0"));

        // The Part's own refusals.
        ui.sbDirectionStepping->setValue(1.0);
        // The y part is 0 from the start, so clearing x and z leaves a vector without a direction.
        ui.sbDirectionX->setValue(0.0);
        ui.sbDirectionZ->setValue(0.0);
        QTest::mouseClick(ui.btnUpdate, Qt::LeftButton);
        QVERIFY(!okEnabled(dialog));
        QVERIFY(log.sink->contains(QStringLiteral("Invalid rotation vector"), qel::log::Warning));
        ui.sbDirectionZ->setValue(1.0);
        ui.sbPolarStepping->setValue(0.0);
        QTest::mouseClick(ui.btnUpdate, Qt::LeftButton);
        QVERIFY(!okEnabled(dialog));
        ui.sbPolarStepping->setValue(5.0);
        // Both lists offer the same entries, so the same index means the same element.
        ui.cbMoving->setCurrentIndex(ui.cbStatic->currentIndex());
        QTest::mouseClick(ui.btnUpdate, Qt::LeftButton);
        QVERIFY(!okEnabled(dialog));
        QVERIFY(log.sink->contains(QStringLiteral("Static element must be different from moving element."),
                                   qel::log::Warning));
    }

    void theMenusDialogIsRefusedWhileTheSceneIsHeld_data()
    {
        testsupport::refusalTable(QStringLiteral("startindentation"));
    }
    void theMenusDialogIsRefusedWhileTheSceneIsHeld()
    {
        // The dialog moves, hides and adds elements: it does not open under a running
        // computation or a report, and the console says why.
        QFETCH(int, kind);
        QFETCH(QString, reason);
        CubePair pair;
        using testsupport::SceneHoldOnThread;
        // The hold sits in a pointer so that it can be released in the middle of the test.
        auto hold = std::make_unique<SceneHoldOnThread>(scene(), SceneHoldOnThread::Kind(kind));
        // Taken before the attempt, so that only the lines it writes are searched for the reason.
        const int console = consoleLength();
        QVERIFY(!openFromTheMenu([](QDialog *) {}));
        QVERIFY2(consoleSince(console).contains(QStringLiteral("The command 'startindentation' failed: ") + reason),
                 qPrintable(consoleSince(console)));
        // A refused dialog must not leave preview elements behind.
        QVERIFY(!scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid")));
        hold.reset();
        // The same call succeeds once the hold is gone, so the refusal came from the hold and not
        // from the set-up.
        QVERIFY(openFromTheMenu([](QDialog *) {}));
    }

    // The dialog holds the scene as long as it lives. A second thread asks for a computation
    // meanwhile and must get through only after the preview elements have been removed.
    void aComputationStartedWhileTheMenusDialogIsOpenBeginsOnceItHasGivenTheSceneBack()
    {
        CubePair pair;
        std::atomic<bool> begun{false};
        // Starts as true, so that the final check fails if the thread never writes it.
        std::atomic<bool> gridWhenBegun{true};
        // Declared outside the callback, because the thread outlives it: it is still waiting when
        // the dialog closes.
        std::thread computation;
        const bool shown = openFromTheMenu([&](QDialog *) {
            // The dialog has its preview elements in the scene until it is gone.
            QVERIFY(scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid")));
            computation = std::thread([&] {
                // Blocks until the dialog has given the scene back; the lines after it therefore
                // see the scene as the computation would.
                qel::scene::structureholders::beginComputation(*scene());
                gridWhenBegun = bool(scene()->getFirstSceneElementByType(QStringLiteral("SceneGrid")));
                begun = true;
            });
            // Waiting for the count proves that the thread has reached the scene's queue; without
            // it, the next check could pass merely because the thread had not started.
            QTRY_COMPARE(qel::scene::structureholders::waitingComputations(*scene()), 1);
            QVERIFY(!begun);
        });
        QVERIFY(shown);
        // A check that fails inside the callback returns from the callback only, perhaps before
        // the thread was started, and joining an unstarted thread throws.
        QVERIFY(computation.joinable());
        computation.join();
        QVERIFY(begun);
        QVERIFY(!gridWhenBegun);
        // Ends on this thread what the other one began; otherwise the scene would stay held for
        // the tests that follow.
        qel::scene::structureholders::endComputation(*scene());
    }

    void anAcceptedSearchStartsFromThePoseTheDialogGivesBack()
    {
        // Regression: the dialog went only after its line had started, so the search could
        // begin while the moving model still stood at a preview position.
        CubePair cubes;
        const Matrix start = *cubes.moving->getTransformMatrix();
        // Written last in the handler, after atStart. As an atomic it also publishes the matrix to
        // this thread, which reads atStart once it has seen the flag.
        std::atomic<bool> started{false};
        Matrix atStart;
        auto *processor = qel::main::CommandProcessor::getInstance();
        // The direct connection runs the handler in the thread that emits the signal, at the
        // moment the command starts. A queued one would run later and record a later pose.
        const QMetaObject::Connection connection = QObject::connect(
            processor, &qel::main::CommandProcessor::commandStarted, processor,
            [&](qel::main::Command *command, const QString &name) {
                // Other commands may pass through the processor; only the search counts.
                if (name != QStringLiteral("startindentation"))
                    return;
                atStart = *cubes.moving->getTransformMatrix();
                started = true;
                command->abort(); // the pose it starts from is what counts here
            },
            Qt::DirectConnection);
        bool previewed = false;
        // Queued first, since showIndentationGUI() blocks in the dialog's loop until accept() is
        // called from here.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<IndentationGUI *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            chooseMoving(*dialog);
            QTest::mouseClick(dialog->form().btnUpdate, Qt::LeftButton);
            dialog->form().slPosition->setValue(2);
            // Records that the preview really moved the element; without this the poses compared
            // below would be equal anyway.
            previewed = *cubes.moving->getTransformMatrix() != start;
            dialog->accept();
        });
        qel::commands::indentation::StartIndentation::showIndentationGUI();
        // This thread runs nothing until the search has begun: a dialog still waiting for
        // its deletion would still hold the preview's pose.
        for (int i = 0; i < 2000 && !started; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The wait above ends after at most 2000 * 5 ms, about ten seconds. The handler refers to
        // locals of this test, so it is disconnected before they go.
        QObject::disconnect(connection);
        // From here on events run again while the processor finishes the aborted command.
        QTRY_VERIFY_WITH_TIMEOUT(processor->waitForIdle(0), 60000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(previewed);
        QVERIFY(started);
        QCOMPARE(atStart, start);
        QCOMPARE(*cubes.moving->getTransformMatrix(), start);
        // The aborted search still leaves its one job, and the pose stored in it has to be the one
        // from before the preview.
        QCOMPARE(GridManager::getInstance()->getJobs().size(), std::size_t(1));
        QCOMPARE(*GridManager::getInstance()->getJobs().front()->getMobileTransform(), start);
    }

    // With empty lists the choice, the update click and the name query all have to pass without an
    // element to work on.
    void anEmptySceneOffersNothing()
    {
        IndentationGUI dialog;
        chooseMoving(dialog);
        QTest::mouseClick(dialog.form().btnUpdate, Qt::LeftButton);
        QVERIFY(!dialog.getPreviewGrid());
        QVERIFY(!okEnabled(dialog));
        QVERIFY(dialog.getStaticElementName().isEmpty());
    }
};

// The locale variable is set before the application object exists, so that Qt finds it when it
// looks up the system locale; theCountUsesTheSystemLocale() expects the English thousands comma.
// The tests click real widgets, hence a QApplication.
int main(int argc, char *argv[])
{
    // The collision count is written in the system's locale: English here.
    qputenv("LC_ALL", "en_US.UTF-8");
    QApplication app(argc, argv);
    TestIndentationGUI test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_indentationgui.moc"
