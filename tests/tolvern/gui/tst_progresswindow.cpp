// The updater's window under a real X server: titles and notice, calls from a worker
// arriving on the GUI thread, the download line's pixels, and Abort turning into Close.

#include "tolvern/gui/ProgressTextEdit.h"
#include "tolvern/gui/ProgressWindow.h"
#include "tolvern/gui/Resources.h"
#include "tolvern/run/UpdateRun.h"
#include "vyr/updater/gui/Application.h"
#include "vyr/updater/log/Log.h"
#include "vyr/updater/util/TaskBar.h"

#include <QtTest>

#include <thread>

using tolvern::ProgressWindow;

// Drives the updater's window as a user and a worker thread would, and reads the results from its
// widgets and rendered pixels. Calls that change the window take effect only when the GUI thread
// handles its events, so checks of the new state follow processEvents(). The slots that click or
// grab pixels first wait until the window is exposed. UpdateRun objects are attached with setRun
// to show whether a click reaches the run or just the window.
class TestProgressWindow : public QObject
{
    Q_OBJECT

    static QColor lineColourAt(tolvern::ProgressTextEdit *view, int x)
    {
        const QImage image = view->viewport()->grab().toImage();
        // The download line is drawn at the bottom edge, so the sample is taken from the second
        // row from the bottom. x is limited to the last column.
        return image.pixelColor(qMin(x, image.width() - 1), image.height() - 2);
    }

private slots:
    void initTestCase() { tolvern::initResources(); }

    void titles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("named");
        QTest::newRow("named") << "QEL Viewer" << "Update Tool (QEL Viewer)" << "QEL Viewer";
        QTest::newRow("no name") << "" << "tolvern" << "tolvern";
        // The window title is plain text but the label is rich text, so the name must be escaped
        // there; otherwise the tags would vanish from the notice.
        QTest::newRow("markup shown as text") << "<b>x</b>" << "Update Tool (<b>x</b>)" << "<b>x</b>";
    }
    void titles()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, named);
        ProgressWindow window;
        window.setName(name);
        QCOMPARE(window.windowTitle(), title);
        // The label holds HTML. A text document turns it into what the user reads, and the
        // character that stands for an embedded image is removed before comparing.
        QTextDocument notice;
        notice.setHtml(window.form().label->text());
        QCOMPARE(notice.toPlainText().remove(QChar::ObjectReplacementCharacter).trimmed(), QString("There is a new version of %1 available.").arg(named));
        QCOMPARE(window.size(), QSize(617, 322));
        QCOMPARE(window.minimumSize(), QSize(617, 322));
        QCOMPARE(window.objectName(), QString("ProgressBase"));
        QVERIFY(window.findChild<QPushButton *>("btnAbort"));
        QVERIFY(window.findChild<tolvern::ProgressTextEdit *>("txtStatus"));
    }

    void workerCallsArriveOnTheGuiThread()
    {
        ProgressWindow window;
        std::thread worker([&] {
            window.setProgress(-1);
            vyr::log::warning("from the worker");
        });
        // Joining before any event is handled works because the worker's calls are queued. A call
        // that waited for the GUI thread would block here for ever.
        worker.join();
        // The worker has finished, but its call has not been delivered, so the bar still has its
        // old range.
        QCOMPARE(window.form().prgBar->maximum(), 100);
        QCoreApplication::processEvents();
        // A progress of -1 sets the maximum to 0, which Qt shows as a busy indicator. The 40 below
        // must bring back a normal value.
        QCOMPARE(window.form().prgBar->maximum(), 0);
        QVERIFY(window.form().txtStatus->toPlainText().contains("from the worker"));
        window.setProgress(40);
        QCoreApplication::processEvents();
        QCOMPARE(window.form().prgBar->value(), 40);
        QCOMPARE(window.taskBar()->value(), 40);
    }

    void downloadLine()
    {
        ProgressWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        tolvern::ProgressTextEdit *view = window.form().txtStatus;
        const QColor highlight = view->palette().color(QPalette::Current, QPalette::Highlight);
        const QColor base = lineColourAt(view, 5);
        // If both colours were the same, the comparisons below would prove nothing.
        QVERIFY(base != highlight);

        window.setDownloadProgress(50, 100);
        QCoreApplication::processEvents();
        QCOMPARE(view->percentage(), 50);
        const int w = view->viewport()->width();
        QCOMPARE(lineColourAt(view, 5), highlight);
        // At 50 of 100 the line ends in the middle: a quarter of the width is coloured, three
        // quarters is not.
        QCOMPARE(lineColourAt(view, w / 4), highlight);
        QCOMPARE(lineColourAt(view, w * 3 / 4), base);

        window.setDownloadProgress(100, 100);
        QCoreApplication::processEvents();
        // Sampled slightly inside the right edge, where the line has to arrive at 100 of 100.
        QCOMPARE(lineColourAt(view, w - 3), highlight);

        window.setDownloadProgress(0, ~quint64(0)); // the clearing call
        QCoreApplication::processEvents();
        QCOMPARE(lineColourAt(view, 5), base);
        // With a total of 0 no share can be computed, so the percentage becomes -1.
        window.setDownloadProgress(10, 0); // unknown total
        QCoreApplication::processEvents();
        QCOMPARE(view->percentage(), -1);
    }

    void abortThenClose()
    {
        ProgressWindow window;
        tolvern::UpdateRun run(&window);
        window.setRun(&run);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPushButton *button = window.form().btnAbort;
        QCOMPARE(button->text(), QString("Abort"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(run.abortRequested());

        // The first run is already aborted, so a fresh one is needed to show that nothing after
        // finish() requests an abort.
        tolvern::UpdateRun second(&window);
        window.setRun(&second);
        // Abort is disabled on purpose: finish() has to enable the button again, or the window
        // could not be closed with it.
        window.setAbortEnabled(false);
        // The text is the reason for a failure and appears after "The update failed: ". The bar is
        // filled to 100 all the same.
        window.finish(QStringLiteral("Update aborted"));
        QCoreApplication::processEvents();
        QCOMPARE(button->text(), QString("Close"));
        QVERIFY(button->isEnabled());
        QCOMPARE(window.form().prgBar->value(), 100);
        QVERIFY(window.form().txtStatus->toPlainText().trimmed().endsWith("The update failed: Update aborted"));
        // The action is a second way to abort besides the button, so it is triggered separately.
        window.form().actionAbort->trigger();
        QVERIFY(!second.abortRequested()); // the Abort action is gone
        // The same button now closes the window and leaves the run alone.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QVERIFY(!second.abortRequested());
    }

    void restartWithoutUpdaterStaysOpen()
    {
        ProgressWindow window;
        tolvern::UpdateRun run(&window);
        // No updater can be found in a folder that does not exist, so the restart must fail.
        run.dir = QDir::tempPath() + "/no-such-installation";
        window.setRun(&run);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.restartNeeded();
        QCoreApplication::processEvents();
        QCOMPARE(window.form().btnAbort->text(), QString("Restart"));
        QTest::mouseClick(window.form().btnAbort, Qt::LeftButton);
        // The window has to stay open after the failed restart, because the message is shown in
        // it.
        QVERIFY(window.isVisible());
        QVERIFY(window.form().txtStatus->toPlainText().contains(
            "Could not find the update program in the application directory."));
    }
};

int main(int argc, char **argv)
{
    // Widgets need the application object first, and the tests use the project's own class, so
    // main is written out instead of coming from a Qt Test macro.
    vyr::Application app(argc, argv);
    TestProgressWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_progresswindow.moc"
