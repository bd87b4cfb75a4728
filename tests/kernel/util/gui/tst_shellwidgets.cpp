/*
 * Tests the flow and border layouts, the progress dialog and the file dialog. The layout tests
 * call setGeometry or heightForWidth directly and read back the resulting rectangles, so no window
 * has to be shown. The progress dialog is driven once from the main thread and once from a worker
 * thread, where the cancel signal has to arrive without an event loop. Ownership follows Qt's
 * parent rules: widgets end up as children of the host and die with it.
 */
#include "kernel/util/gui/QBorderLayout.h"
#include "kernel/util/gui/QFlowLayout.h"
#include "kernel/util/gui/VyrFileDialog.h"
#include "kernel/util/gui/VyrProgressDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QWidget>
#include <QtTest>

using qel::gui::QBorderLayout;
using qel::gui::QFlowLayout;

namespace {
// A fixed size keeps the layouts from stretching the box, so positions can be worked out by hand.
// Without a parent the caller owns the box until a layout in a host widget takes it in.
QWidget *fixedBox(int width, int height, QWidget *parent = nullptr)
{
    auto *box = new QWidget(parent);
    box->setFixedSize(width, height);
    return box;
}
} // namespace

class TestShellWidgets : public QObject
{
    Q_OBJECT
private slots:
    void flowLayoutWraps_data();
    void flowLayoutWraps();
    void flowLayoutHeightForWidth();
    void borderLayoutPlacesAroundCentre();
    void borderLayoutOwnsItems();
    void progressDialogValuesAndCancel();
    void progressDialogCancelReachesCommandThread();
    void fileDialogIsQtOwn();
};

void TestShellWidgets::flowLayoutWraps_data()
{
    QTest::addColumn<int>("width");
    // Holds the expected row index of each box, in the order in which they are added.
    QTest::addColumn<QList<int>>("rows");
    // Three boxes 40 wide with spacing 10 and no margins: rows by the room there is.
    QTest::newRow("all in one row") << 140 << QList<int>{0, 0, 0};
    // Two boxes need 40 + 10 + 40 = 90 and fit into 100; the third would need 140 and wraps.
    QTest::newRow("two then one") << 100 << QList<int>{0, 0, 1};
    QTest::newRow("one per row") << 60 << QList<int>{0, 1, 2};
    // A box wider than the room still gets a row to itself, and the first one must not leave an
    // empty row above it.
    QTest::newRow("narrower than a box") << 20 << QList<int>{0, 1, 2};
}

void TestShellWidgets::flowLayoutWraps()
{
    QFETCH(int, width);
    QFETCH(QList<int>, rows);
    QWidget host;
    auto *layout = new QFlowLayout(&host, 0, 10, 5);
    QList<QWidget *> boxes;
    for (int i = 0; i < 3; ++i) {
        boxes << fixedBox(40, 20, &host);
        layout->addWidget(boxes.last());
    }
    QCOMPARE(layout->count(), 3);
    // Rows are 20 high with 5 between them, so row n starts at n * 25.
    layout->setGeometry(QRect(0, 0, width, 200));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(boxes[i]->geometry().top(), rows[i] * 25);
    QCOMPARE(boxes[0]->geometry().left(), 0);
    // The second box starts at 40 + 10 = 50, but only if it shares the first row.
    if (rows[1] == 0)
        QCOMPARE(boxes[1]->geometry().left(), 50);
}

void TestShellWidgets::flowLayoutHeightForWidth()
{
    QWidget host;
    auto *layout = new QFlowLayout(-1, 10, 5);
    host.setLayout(layout);
    QVERIFY(layout->hasHeightForWidth());
    // Margins are cleared so that the heights below depend on boxes and spacing alone.
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i)
        layout->addWidget(fixedBox(40, 20, &host));
    // Four boxes need 4 * 40 + 3 * 10 = 190, so 200 holds one row of 20. Width 90 gives two rows,
    // 20 + 5 + 20 = 45, and width 40 gives four, 4 * 20 + 3 * 5 = 95.
    QCOMPARE(layout->heightForWidth(200), 20);
    QCOMPARE(layout->heightForWidth(90), 45);
    QCOMPARE(layout->heightForWidth(40), 95);
    QCOMPARE(layout->horizontalSpacing(), 10);
    QCOMPARE(layout->verticalSpacing(), 5);
}

void TestShellWidgets::borderLayoutPlacesAroundCentre()
{
    QWidget host;
    auto *layout = new QBorderLayout(&host, 0, 0);
    // Sides have a fixed thickness and stretch along their border.
    auto *top = new QWidget();
    top->setFixedHeight(30);
    auto *bottom = new QWidget();
    bottom->setFixedHeight(20);
    auto *west = new QWidget();
    west->setFixedWidth(50);
    auto *east = new QWidget();
    east->setFixedWidth(60);
    auto *centre = new QWidget();
    // The centre is added first on purpose: it must get the space the sides leave over whatever
    // the order of adding.
    layout->addWidget(centre, QBorderLayout::Center);
    layout->addWidget(top, QBorderLayout::North);
    layout->addWidget(bottom, QBorderLayout::South);
    layout->addWidget(west, QBorderLayout::West);
    layout->addWidget(east, QBorderLayout::East);
    // The numeric values are fixed here, so reordering the enum fails the test.
    QCOMPARE(int(QBorderLayout::North), 1);
    QCOMPARE(int(QBorderLayout::South), 2);
    QCOMPARE(int(QBorderLayout::Center), 4);
    QCOMPARE(layout->positionAt(0), int(QBorderLayout::Center));

    layout->setGeometry(QRect(0, 0, 400, 300));
    QCOMPARE(top->geometry().top(), 0);
    QCOMPARE(top->geometry().height(), 30);
    // QRect::bottom() is top + height - 1, hence 299 for a height of 300.
    QCOMPARE(bottom->geometry().bottom(), 299);
    QCOMPARE(top->geometry().width(), 400);
    // North and South take the full width first. West and East share the remaining height, 300 -
    // 30 - 20 = 250.
    QCOMPARE(west->geometry(), QRect(0, 30, 50, 250));
    QCOMPARE(east->geometry(), QRect(340, 30, 60, 250));
    // The width left for the centre is 400 - 50 - 60 = 290.
    QCOMPARE(centre->geometry(), QRect(50, 30, 290, 250));
    QVERIFY(layout->minimumSize().width() >= 110);
}

void TestShellWidgets::borderLayoutOwnsItems()
{
    auto *host = new QWidget();
    auto *layout = new QBorderLayout(host);
    // QPointer turns null when the widget is deleted, which makes the end of its life visible to
    // the test.
    QPointer<QWidget> child = fixedBox(5, 5);
    layout->addWidget(child, QBorderLayout::West);
    QCOMPARE(child->parentWidget(), host);
    // takeAt hands the item over to the caller, who has to delete it. The widget stays a child of
    // host and is destroyed with it.
    QLayoutItem *item = layout->takeAt(0);
    QVERIFY(item);
    QCOMPARE(layout->count(), 0);
    delete item;
    delete host;
    QVERIFY(child.isNull());
}

void TestShellWidgets::progressDialogValuesAndCancel()
{
    qel::util::VyrProgressDialog dialog("Saving ...", true);
    QVERIFY(dialog.isCancelable());
    QCOMPARE(dialog.labelText(), QString("Saving ..."));
    // Values above the maximum are cut to it, here 100. Narrowing the range to 0..10 afterwards
    // must pull the stored value down to 10.
    dialog.setValue(150);
    QCOMPARE(dialog.value(), 100);
    dialog.setRange(0, 10);
    QCOMPARE(dialog.value(), 10);
    dialog.setLabelText("Saving jaw");
    QCOMPARE(dialog.labelText(), QString("Saving jaw"));
    QSignalSpy canceled(&dialog, &qel::util::VyrProgressDialog::canceled);
    QVERIFY(!dialog.wasCanceled());
    dialog.cancel();
    QVERIFY(dialog.wasCanceled());
    // A further call after cancelling must not report the cancellation a second time.
    dialog.setValue(3);
    QCOMPARE(canceled.count(), 1);
}

void TestShellWidgets::progressDialogCancelReachesCommandThread()
{
    // A command thread has no event loop: the signal reaches it on its next call.
    std::atomic<int> seen{0};
    std::atomic<bool> go{false};
    // The lambda refers to local variables of this function, so the function must not return
    // before the thread has ended.
    QThread *thread = QThread::create([&] {
        qel::util::VyrProgressDialog dialog("Loading ...", false);
        // Without a receiver object the lambda runs directly in the thread that emits the signal,
        // so no event loop is needed to deliver it.
        QObject::connect(&dialog, &qel::util::VyrProgressDialog::canceled, [&seen] { ++seen; });
        while (!go)
            QThread::yieldCurrentThread();
        dialog.cancel();
        // Two calls follow the cancel, so a signal repeated on each call would raise seen above 1.
        dialog.setValue(50);
        dialog.setValue(60);
    });
    QEventLoop loop;
    // Connected before start() so that the end of a short thread cannot be missed. The main thread
    // handles events meanwhile instead of blocking.
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    go = true;
    // If the thread ends between this check and exec(), the queued quit still waits in the main
    // thread and stops the loop.
    if (!thread->isFinished())
        loop.exec();
    // A QThread must not be deleted while it is running, so wait() comes first.
    thread->wait();
    delete thread;
    QCOMPARE(seen.load(), 1);
}

void TestShellWidgets::fileDialogIsQtOwn()
{
    qel::util::VyrFileDialog dialog(nullptr, "Add Image", QDir::tempPath(), "All Images (*.png)");
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog.windowTitle(), QString("Add Image"));
    // With nothing chosen an empty result is accepted; otherwise the path has to be absolute.
    QVERIFY(dialog.getFirstSelectedFile().isEmpty() || QFileInfo(dialog.getFirstSelectedFile()).isAbsolute());
}

// Widgets need a QApplication, which this macro creates, unlike the variant without a GUI.
QTEST_MAIN(TestShellWidgets)
#include "tst_shellwidgets.moc"
