// The "Fit to line" dialog and its preview plane: slider and spin box, the script line OK
// runs, the structure lock and the preview held exactly while the dialog lives, the
// checks of the command's menu entry before it opens one, and what a computation or a
// report holding the scene does to opening and closing it.

#include "tests/SceneHoldOnThread.h"
#include "tests/fennick/commands/FittingCommandSupport.h"

#include "fennick/commands/FitToLine.h"
#include "fennick/gui/FitToLineGUI.h"
#include "fennick/scene/SceneFitToLinePlane.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

using namespace fittingtest;
using qel::commands::fittingtools::FitToLine;
using qel::gui::fittingtools::FitToLineGUI;
using qel::scene::SceneElement;
using qel::scene::fittingtools::SceneFitToLinePlane;
using testsupport::SceneHoldOnThread;

namespace {

// The command does not hand out the dialog it opens, so it is looked up among the application's
// widgets. allWidgets also lists hidden ones: a closed dialog that still waits for deleteLater is
// found too, so call settle() before checking that none is left.
FitToLineGUI *openDialog()
{
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *dialog = qobject_cast<FitToLineGUI *>(widget))
            return dialog;
    return nullptr;
}

/// Deletes what deleteLater scheduled.
void settle()
{
    // processEvents alone does not carry out deferred deletions outside a running event loop, so
    // they are sent explicitly first. The second call then handles what the destructors posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

/// The console's lines from the index on, as one text.
QString consoleSince(int from)
{
    return QStringList(qel::main::Overseer::getInstance()->getOutputConsole()->getLines().mid(from)).join('\n');
}

// Take this before the action under test and pass it to consoleSince, so that lines from earlier
// steps or rows cannot satisfy a check.
int consoleLength()
{
    return qel::main::Overseer::getInstance()->getOutputConsole()->getLines().size();
}

/// A model "M" with two points picked across it, in focus: what the menu entry opens the
/// dialog on.
SceneVCGModel *focusedModelWithTwoPoints()
{
    SceneVCGModel *model = addModel(QStringLiteral("M"), meshtest::quad());
    model->setScalingFactor(1.0);
    // The points (0, 0.5, 0) and (1, 0.5, 0) pass the command's checks: they differ, and their
    // cross product is (0, 0, -0.5), not zero.
    commandtest::addPoint(model, 0, 0.5, 0);
    commandtest::addPoint(model, 1, 0.5, 0);
    commandtest::scene()->setFocus(model);
    return model;
}

} // namespace

// Two tests build the dialog directly on a preview plane they own; the others go through
// FitToLine::useSelectedElement, which works on the shared scene's focus and selected points. The
// structure lock count and the preview below the model show whether an opening or a closing has
// completed.
class TestFitToLineDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so focus, points and locks from one row do
    // not reach the next.
    void init() { commandtest::resetScene(); }

    void sliderAndSpinBox();
    void scriptLineAndOk();
    void abortLeavesTheSceneAsBefore();
    void openingChecks_data();
    void openingChecks();
    void whileTheSceneIsHeld_data();
    void whileTheSceneIsHeld();
};

void TestFitToLineDialog::sliderAndSpinBox()
{
    SceneVCGModel *model = addModel(QStringLiteral("jaw"), meshtest::quad());
    const SceneElement::Vector4 a(1, 2, 3, 1), b(4, 5, 6, 1);
    SceneElement::Handle plane(new SceneFitToLinePlane(model, &a, &b, QStringLiteral("FitToLinePlane")));
    auto *preview = static_cast<SceneFitToLinePlane *>(plane.get());
    auto *dialog = new FitToLineGUI(plane);
    auto *slider = dialog->findChild<QSlider *>(QStringLiteral("degreeSlider"));
    auto *spin = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("degreeSpin"));
    QVERIFY(slider && spin);
    // The slider counts hundredths of a degree, so 4550 stands for 45.5. The spin box's text is
    // compared through QLocale because the decimal separator depends on the machine.
    slider->setValue(4550);
    QCOMPARE(spin->value(), 45.5);
    QCOMPARE(spin->text(), QLocale().toString(45.5, 'f', 2));
    QCOMPARE(preview->getDegree(), 45.5);
    spin->setValue(12.34);
    QCOMPARE(slider->value(), 1234);
    // 0.29 x 100 is 28.999999999999996: the slider shows 28, the plane turns by 0.29.
    spin->setValue(0.29);
    QCOMPARE(slider->value(), 28);
    // Moving the slider to 28 must not feed 0.28 back into the spin box or the plane; the typed
    // value wins over the slider's coarser one.
    QCOMPARE(preview->getDegree(), 0.29);
    delete dialog;
}

void TestFitToLineDialog::scriptLineAndOk()
{
    SceneVCGModel *model = addModel(QStringLiteral("jaw"), meshtest::quad());
    const SceneElement::Vector4 a(1, 2, 3, 1), b(4, 5, 6, 1);
    SceneElement::Handle plane(new SceneFitToLinePlane(model, &a, &b, QStringLiteral("FitToLinePlane")));
    auto *dialog = new FitToLineGUI(plane);
    const QString line = dialog->scriptLine();
    // Only the model name and the two points are compared as fixed text. The last three numbers
    // are the plane's normal, which is checked against the preview below.
    QVERIFY2(line.startsWith(QStringLiteral("fittoline(jaw,[1,2,3,4,5,6,")) && line.endsWith(QStringLiteral("])")),
             qPrintable(line));
    // Cuts the list out of the line: everything after '[', less the closing "])", split at the
    // commas. Nine numbers remain, three for each point and three for the normal.
    const QStringList numbers = line.mid(line.indexOf(QLatin1Char('[')) + 1).chopped(2).split(QLatin1Char(','));
    QCOMPARE(numbers.size(), 9);
    const SceneElement::Vector4 n = static_cast<SceneFitToLinePlane *>(plane.get())->getNormal();
    // Compared as text with 16 significant digits, so the script line must keep the normal's
    // precision and not fall back to QString's default of six.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(numbers[6 + i], QString::number(n[i], 'g', 16));
    delete dialog;
}

void TestFitToLineDialog::abortLeavesTheSceneAsBefore()
{
    SceneVCGModel *model = focusedModelWithTwoPoints();
    FitToLine command;
    command.useSelectedElement();
    FitToLineGUI *dialog = openDialog();
    QVERIFY(dialog);
    // A completed opening has three effects: the preview hangs below the model, the scene's
    // structure is locked once, and the two picked points are no longer selected.
    QVERIFY(model->findFirstChildOfType(SceneFitToLinePlane::TypeName, false));
    QCOMPARE(commandtest::scene()->getStructureLockCount(), 1);
    QVERIFY(commandtest::scene()->getSelectedPoints().empty());
    // A second opening for the same model is refused while the first is open.
    const LogCapture log;
    // The selection is empty by now as well, yet the message expected is the one about the open
    // dialog, not the one about two points.
    command.useSelectedElement();
    QVERIFY(log.contains(QStringLiteral("FitToLine for element 'M' is currently enabled"), qel::log::Error));
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Abort)->click();
    // The dialog is deleted later, not inside click(), so the checks that follow need the pending
    // deletions carried out.
    settle();
    QVERIFY(!openDialog());
    QVERIFY(!model->findFirstChildOfType(SceneFitToLinePlane::TypeName, false));
    QCOMPARE(commandtest::scene()->getStructureLockCount(), 0);
    // The preview must be gone from the scene's own lookup by type too, not just from the model's
    // children.
    QVERIFY(commandtest::scene()->getSceneElementsOfType(SceneFitToLinePlane::TypeName).empty());
}

void TestFitToLineDialog::openingChecks_data()
{
    QTest::addColumn<bool>("focus");
    // Coordinates in one flat list, three numbers to a point.
    QTest::addColumn<QVector<double>>("points");
    QTest::addColumn<QString>("message");
    // The points are a valid pair, so the missing focus is the one thing that can stop this row.
    QTest::newRow("no focus") << false << QVector<double>{0, 0.5, 0, 1, 0.5, 0} << "Focused element is not a model";
    QTest::newRow("one point") << true << QVector<double>{0, 0.5, 0} << "Please select only two points";
    // Equal points also have a zero cross product; the row expects them to be reported as equal.
    QTest::newRow("equal") << true << QVector<double>{1, 0.5, 0, 1, 0.5, 0} << "The two selected points are equal";
    // The points differ but lie on one line through the origin: 0.25 x 0.5 - 0.25 x 0.5 = 0, and
    // the other two components are zero because z is 0.
    QTest::newRow("on one ray") << true << QVector<double>{0.25, 0.25, 0, 0.5, 0.5, 0}
                                << "The cross product of both points is zero";
}

void TestFitToLineDialog::openingChecks()
{
    QFETCH(bool, focus);
    QFETCH(QVector<double>, points);
    QFETCH(QString, message);
    SceneVCGModel *model = addModel(QStringLiteral("M"), meshtest::quad());
    model->setScalingFactor(1.0);
    for (int i = 0; i + 2 < points.size(); i += 3)
        commandtest::addPoint(model, points[i], points[i + 1], points[i + 2]);
    if (focus)
        commandtest::scene()->setFocus(model);
    FitToLine command;
    const LogCapture log;
    command.useSelectedElement();
    QVERIFY(log.contains(message, qel::log::Error));
    QVERIFY(!openDialog());
    QCOMPARE(commandtest::scene()->getStructureLockCount(), 0);
    // A refused opening keeps the selection, whichever check failed: one point in the "one point"
    // row, two in the others.
    QCOMPARE(int(commandtest::scene()->getSelectedPoints().size()), points.size() / 3);
}

void TestFitToLineDialog::whileTheSceneIsHeld_data()
{
    // The shared table supplies the columns "kind" and "reason" that the test fetches, with the
    // reasons worded for this command.
    testsupport::refusalTable(QStringLiteral("fittoline"));
}

void TestFitToLineDialog::whileTheSceneIsHeld()
{
    // Opening hangs the preview under the model: refused while the scene is held, on the
    // console, with the points kept for a later try. Closing always closes the window; its
    // preview leaves the scene once the scene is free.
    QFETCH(int, kind);
    QFETCH(QString, reason);
    SceneVCGModel *model = focusedModelWithTwoPoints();
    FitToLine command;
    auto hold = std::make_unique<SceneHoldOnThread>(commandtest::scene(), SceneHoldOnThread::Kind(kind));
    const int console = consoleLength();
    command.useSelectedElement();
    QVERIFY(!openDialog());
    QVERIFY2(consoleSince(console).contains(QStringLiteral("The command 'fittoline' failed: ") + reason),
             qPrintable(consoleSince(console)));
    QVERIFY(!model->findFirstChildOfType(SceneFitToLinePlane::TypeName, false));
    QCOMPARE(int(commandtest::scene()->getSelectedPoints().size()), 2);
    // The hold must end before the second attempt. That attempt uses the same command object and
    // the points kept from the first, which shows that the refusal left nothing behind to block
    // it.
    hold.reset();

    command.useSelectedElement();
    FitToLineGUI *dialog = openDialog();
    QVERIFY(dialog);
    // Held again with the dialog already open, to test closing instead of opening.
    hold = std::make_unique<SceneHoldOnThread>(commandtest::scene(), SceneHoldOnThread::Kind(kind));
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Abort)->click();
    settle();
    QVERIFY(!openDialog());
    // The count depends on the kind of hold: 1 while a computation runs, 0 otherwise. In both
    // cases the window is already gone and the preview still hangs below the model.
    QCOMPARE(commandtest::scene()->getStructureLockCount(), kind == SceneHoldOnThread::Computation ? 1 : 0);
    QVERIFY(model->findFirstChildOfType(SceneFitToLinePlane::TypeName, false));
    hold.reset();
    // The preview is removed some time after the hold ends, so the check is repeated with events
    // processed in between until it holds or times out.
    QTRY_VERIFY(!model->findFirstChildOfType(SceneFitToLinePlane::TypeName, false));
    QVERIFY(commandtest::scene()->getSceneElementsOfType(SceneFitToLinePlane::TypeName).empty());
}

QTEST_MAIN(TestFitToLineDialog)
#include "tst_fittolinedialog.moc"
