/*
 * Tests the Overseer singleton in a program with widgets: its settings file, docks, workspace
 * windows, console, title and closing. All tests share that one object and its main window, so
 * each uses titles of its own, measures against a starting count or puts back what it changed.
 * Several calls are made from a second thread to show that widgets and workers still end up on the
 * application's thread. Where a result arrives through the event loop, the QTRY macros keep events
 * running until it is there.
 */
#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Worker.h"
#include "tests/RunInThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using qel::main::Overseer;

namespace {
using testsupport::runInThread;

// Notes the thread on which work() was called, which the test compares with the application's
// thread.
class ThreadProbe : public qel::util::Worker
{
public:
    QThread *ranOn = nullptr;

protected:
    void work() override { ranOn = QThread::currentThread(); }
};
} // namespace

class TestOverseer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsFileCanBeRedirected();
    void settingsFileFromEnvironment();
    void registerDockWidget_data();
    void registerDockWidget();
    void dockWidgetFromCommandThread();
    void workspaceWindowActivatesAndGoesOnClose();
    void transmitWorkerRunsOnApplicationThread();
    void consoleShowsHtmlAndEscapesPlainText_data();
    void consoleShowsHtmlAndEscapesPlainText();
    void consoleKeepsOrderAcrossThreads();
    void logSinkEscapesRecords();
    void closingCanBeRefused();
    void projectNameInTitle();

private:
    QTemporaryDir m_Dir;
};

void TestOverseer::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    // Set before any test runs, so values are written to the temporary directory and not to the
    // user's settings.
    Overseer::getInstance()->setSettingsFile(m_Dir.filePath("first.ini"));
}

void TestOverseer::settingsFileCanBeRedirected()
{
    Overseer *overseer = Overseer::getInstance();
    // The test does not create the folder "sub"; reading the file back below therefore also covers
    // a path whose directory is not there yet.
    const QString path = m_Dir.filePath("sub/settings.ini");
    overseer->setSettingsFile(path);
    QSettings *settings = overseer->getQSettings();
    QCOMPARE(settings, qelSettings());
    QCOMPARE(settings->format(), QSettings::IniFormat);
    QCOMPARE(settings->fileName(), path);
    settings->setValue("settings/metricsystem", false);
    // QSettings may hold changes in memory for a while; without the sync the file read below could
    // still lack the value.
    settings->sync();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("metricsystem=false"));

    // Another file: the first one keeps its values, the new one starts empty.
    overseer->setSettingsFile(m_Dir.filePath("other.ini"));
    QVERIFY(!overseer->getQSettings()->contains("settings/metricsystem"));
    overseer->setSettingsFile(path);
    QCOMPARE(overseer->getQSettings()->value("settings/metricsystem").toBool(), false);
}

void TestOverseer::settingsFileFromEnvironment()
{
    const QString path = m_Dir.filePath("from-environment.ini");
    qputenv("QEL_SETTINGS_FILE", path.toLocal8Bit());
    // An empty path leaves the choice to the environment variable, which must therefore be set
    // before this call.
    Overseer::getInstance()->setSettingsFile(QString());
    QCOMPARE(Overseer::getInstance()->getQSettings()->fileName(), path);
    qunsetenv("QEL_SETTINGS_FILE");
    // Goes back to the temporary file, so the tests that follow do not depend on the variable
    // removed above.
    Overseer::getInstance()->setSettingsFile(m_Dir.filePath("first.ini"));
}

void TestOverseer::registerDockWidget_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("expectedArea");
    QTest::newRow("left") << "Scene Tree" << 1 << int(Qt::LeftDockWidgetArea);
    QTest::newRow("right") << "Lines" << 2 << int(Qt::RightDockWidgetArea);
    QTest::newRow("bottom") << "Collisionpath" << 8 << int(Qt::BottomDockWidgetArea);
    // Only a single area is accepted. Neither 0 nor 3, which is 1 and 2 combined, names one, so
    // both end on the left.
    QTest::newRow("no area falls back to left") << "Odd" << 0 << int(Qt::LeftDockWidgetArea);
    QTest::newRow("combined areas fall back to left") << "Odder" << 3 << int(Qt::LeftDockWidgetArea);
}

void TestOverseer::registerDockWidget()
{
    QFETCH(QString, title);
    QFETCH(int, area);
    QFETCH(int, expectedArea);
    Overseer *overseer = Overseer::getInstance();
    QDockWidget *dock = overseer->registerDockWidget(title, area);
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), title);
    QCOMPARE(overseer->findDockWidget(title), dock);
    QCOMPARE(int(overseer->getMainWindow()->dockWidgetArea(dock)), expectedArea);
    QVERIFY(!overseer->findDockWidget(title + " (absent)"));
}

void TestOverseer::dockWidgetFromCommandThread()
{
    QDockWidget *dock = nullptr;
    // Widgets may live only on the application's thread, so the dock has to be made there although
    // the call comes from another one. The caller still gets the finished dock as its return
    // value.
    runInThread([&dock] { dock = Overseer::getInstance()->registerDockWidget("From a thread", 8); });
    QVERIFY(dock);
    QCOMPARE(dock->thread(), qApp->thread());
    QCOMPARE(Overseer::getInstance()->findDockWidget("From a thread"), dock);
}

void TestOverseer::workspaceWindowActivatesAndGoesOnClose()
{
    Overseer *overseer = Overseer::getInstance();
    auto *content = new QLabel("content");
    // A QPointer turns null when its object is destroyed, which is how the test sees that closing
    // deletes the window and does not just hide it.
    QPointer<QMdiSubWindow> window = overseer->getWorkspaceWindow("Scene Window", content);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QString("Scene Window"));
    QCOMPARE(window->widget(), content);
    auto *area = overseer->getMainWindow()->findChild<QMdiArea *>();
    QVERIFY(area && area->subWindowList().contains(window.data()));

    // Attached before anything is shown, so an activation caused by show() is counted as well;
    // hence at least one and not exactly one.
    QSignalSpy activating(window.data(), &QMdiSubWindow::aboutToActivate);
    overseer->getMainWindow()->show();
    window->show();
    area->setActiveSubWindow(window);
    QVERIFY(activating.count() >= 1);

    // The subwindow owns its content, so the label must be gone together with the window.
    QPointer<QLabel> guard(content);
    window->close();
    QTRY_VERIFY(window.isNull());
    QVERIFY(guard.isNull());
}

void TestOverseer::transmitWorkerRunsOnApplicationThread()
{
    auto *worker = new ThreadProbe();
    worker->setWait(true);
    // The worker is read after its run and deleted at the end of the test, so it must not delete
    // itself.
    worker->setDontDeleteMySelf(true);
    QThread *ranOn = nullptr;
    runInThread([worker, &ranOn] {
        Overseer::getInstance()->transmitWorker(worker);
        // Blocks the calling thread until the worker has run; ranOn would otherwise be read too
        // early.
        worker->wait();
        ranOn = worker->ranOn;
    });
    QCOMPARE(ranOn, qApp->thread());
    QVERIFY(worker->hasRun());
    delete worker;
}

void TestOverseer::consoleShowsHtmlAndEscapesPlainText_data()
{
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("html is rendered") << false << "<b>bold</b> and <i>it</i>" << "bold and it";
    QTest::newRow("entities are rendered") << false << "a &amp; b" << "a & b";
    // The same kind of markup as in the first row, but passed as plain text: the tags must stay
    // visible as characters.
    QTest::newRow("plain text shows as written") << true << "<b>x</b> & \"y\"" << "<b>x</b> & \"y\"";
    QTest::newRow("markup in a file name stays text") << true << "/tmp/<img src=x>.ply" << "/tmp/<img src=x>.ply";
}

void TestOverseer::consoleShowsHtmlAndEscapesPlainText()
{
    QFETCH(bool, plain);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    qel::main::OutputConsole *console = Overseer::getInstance()->getOutputConsole();
    QVERIFY(console);
    if (plain)
        console->appendPlainText(text);
    else
        console->appendText(text);
    // Called on the application's thread, the console has the line at once, whereas the view may
    // follow later and is polled below.
    QCOMPARE(console->getLines().last(), shown);
    Overseer::getInstance()->getMainWindow();
    QTRY_VERIFY(Overseer::getInstance()->getOutputConsoleView()->toPlainText().endsWith(shown));
}

void TestOverseer::consoleKeepsOrderAcrossThreads()
{
    qel::main::OutputConsole *console = Overseer::getInstance()->getOutputConsole();
    // Earlier tests have written to the same console, so only the lines after this count are
    // compared.
    const int before = console->getLines().size();
    runInThread([console] {
        for (int i = 0; i < 20; ++i)
            console->appendPlainText(QString("line %1").arg(i));
    });
    QTRY_COMPARE(console->getLines().size(), before + 20);
    const QStringList lines = console->getLines().mid(before);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(lines.at(i), QString("line %1").arg(i));
    // qConsole treats its text as plain; read as HTML, "<tag>" would disappear from the line.
    qConsole("via qConsole <tag>");
    QCOMPARE(console->getLines().last(), QString("via qConsole <tag>"));
}

void TestOverseer::logSinkEscapesRecords()
{
    qel::log::LogRecord record;
    record.level = qel::log::Error;
    record.message = "Couldn't open <b>file</b> & more";
    // The message is escaped when the record is formatted, so file names or texts with markup
    // cannot change how the console line is rendered.
    const QString html = qel::main::ConsoleLogSink::format(record);
    QVERIFY(html.contains("Couldn't open &lt;b&gt;file&lt;/b&gt; &amp; more"));
    qel::main::ConsoleLogSink sink;
    sink.write(record);
    // Compares only the end of the line, which leaves room for whatever the format puts before the
    // message.
    QTRY_VERIFY(Overseer::getInstance()->getOutputConsole()->getLines().last().endsWith(record.message));
}

void TestOverseer::closingCanBeRefused()
{
    Overseer *overseer = Overseer::getInstance();
    bool refuse = true;
    int asked = 0;
    // Whoever is connected may refuse the closing by ignoring the event; close() then returns
    // false and the window stays visible. The lambda refers to local variables and is therefore
    // disconnected at the end.
    const auto connection = connect(overseer, &Overseer::mainWindowClosed, this, [&](QCloseEvent *event) {
        ++asked;
        if (refuse)
            event->ignore();
    });
    overseer->getMainWindow()->show();
    QVERIFY(!overseer->getMainWindow()->close());
    QCOMPARE(asked, 1);
    QVERIFY(overseer->getMainWindow()->isVisible());
    disconnect(connection);
}

void TestOverseer::projectNameInTitle()
{
    Overseer *overseer = Overseer::getInstance();
    overseer->setProjectName("jaws.qelproject");
    QVERIFY(overseer->getMainWindow()->windowTitle().endsWith(" - jaws.qelproject"));
    // An empty name removes the separator " - " too, not only the project's name.
    overseer->setProjectName(QString());
    QVERIFY(!overseer->getMainWindow()->windowTitle().contains(" - "));
}

QTEST_MAIN(TestOverseer)
#include "tst_overseer.moc"
