// The application frame: the log sink's HTML (levels, colours, line breaks, escaping),
// calls from a worker arriving in order on the GUI thread, the notify guard and the
// routing of Qt's messages.

#include "vyr/updater/event/FunctionEvent.h"
#include "vyr/updater/gui/Application.h"
#include "vyr/updater/gui/HtmlLogHandler.h"
#include "vyr/updater/log/Log.h"

#include <QTextEdit>
#include <QThread>
#include <QtTest>

#include <stdexcept>

using vyr::log::HtmlLogHandler;

namespace {
// Runs the application frame with sinks that record what reaches them. main() creates one
// Application that all tests share; a test that needs a sink installs it with setLogHandler and
// sets nullptr at its end, before the local view or list the sink writes to is destroyed. Work
// handed over by a worker thread waits in the event queue until the test calls processEvents,
// which is how the tests tell queued calls from direct ones.
struct RecordingSink : vyr::log::AbstractLogHandler
{
    QStringList *lines;
    explicit RecordingSink(QStringList *l) : lines(l) {}
    void log(const QString &text, unsigned int level) override { lines->append(QString("%1 %2").arg(level).arg(text)); }
};

class Thrower : public QObject
{
public:
    // Chooses between an exception derived from std::exception and a plain int, which a handler
    // for std::exception does not catch. Both kinds need their own path through the notify guard.
    bool throwStd = true;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            if (throwStd)
                throw std::runtime_error("broken handler");
            throw 42;
        }
        return QObject::event(e);
    }
};

// QTest puts its own message handler in place of the application's; these tests want the
// application's routing while they run.
struct MessageRouting
{
    // The initialiser installs the routing and keeps the handler it replaced. The destructor puts
    // that one back even when a failed QCOMPARE leaves the test early.
    QtMessageHandler previous = qInstallMessageHandler(&vyr::Application::messageHandler);
    ~MessageRouting() { qInstallMessageHandler(previous); }
};

struct Counter : QObject
{
    // Each method leaves a different trace: add its argument, pair the sum of both, none -1. The
    // list therefore shows which calls ran and in which order.
    QList<int> seen;
    void add(int v) { seen.append(v); }
    void pair(quint64 a, quint64 b) { seen.append(int(a + b)); }
    void none() { seen.append(-1); }
};
} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void format_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("level");
        QTest::addColumn<QString>("html");
        // A dropped text gives an empty string, not an empty span.
        QTest::newRow("debug dropped") << "x" << 0u << "";
        QTest::newRow("message plain") << "x" << 100u << "x";
        // A level between two named ones takes the format of the lower: 150 is plain like 100, and
        // colour begins at 200.
        QTest::newRow("150 plain") << "x" << 150u << "x";
        QTest::newRow("info") << "x" << 200u << "<span style=\"color:#00aa00;\">x</span>";
        QTest::newRow("warning") << "x" << 300u << "<span style=\"color:#aa0000;\">x</span>";
        QTest::newRow("critical") << "x" << 400u << "<span style=\"color:#cc0000;\">x</span>";
        QTest::newRow("fatal") << "x" << 500u << "<span style=\"color:#ff0000;\">x</span>";
        QTest::newRow("two breaks") << "a\nb\nc" << 100u << "a<br>b<br>c";
        QTest::newRow("markup escaped") << "<img src=x>&\"" << 300u
                                        << "<span style=\"color:#aa0000;\">&lt;img src=x&gt;&amp;&quot;</span>";
        // The typed "<br>" must stay visible text while the line feed becomes a real break.
        // Replacing line feeds first would escape the inserted tag as well.
        QTest::newRow("escaped before breaks") << "<br>\n" << 100u << "&lt;br&gt;<br>";
    }
    void format()
    {
        QFETCH(QString, text);
        QFETCH(uint, level);
        QFETCH(QString, html);
        QCOMPARE(HtmlLogHandler::format(text, level), html);
    }

    void viewGetsLinesInOrder()
    {
        auto *app = vyr::application();
        QVERIFY(app);
        QTextEdit view;
        app->setLogHandler(new HtmlLogHandler(&view));
        vyr::log::debug("hidden");
        vyr::log::message("first");
        QThread *worker = QThread::create([] {
            for (int i = 0; i < 50; ++i)
                vyr::log::warning(QString("worker %1").arg(i));
        });
        worker->start();
        // wait() blocks the GUI thread without running its events, so the worker's fifty lines are
        // still queued when it returns.
        worker->wait();
        delete worker;
        // Nothing from the worker shows before the GUI thread ran its events.
        QVERIFY(!view.toPlainText().contains("worker"));
        // Logged after the worker ended, yet expected ahead of its lines: a call on the GUI thread
        // writes at once and does not go through the queue.
        vyr::log::message("<span>spoof</span>");
        QCoreApplication::processEvents();
        const QStringList lines = view.toPlainText().split('\n');
        // Two lines from the GUI thread and 50 from the worker; the debug text adds none, not even
        // an empty one.
        QCOMPARE(lines.size(), 52);
        QCOMPARE(lines.first(), QString("first"));
        QCOMPARE(lines.at(1), QString("<span>spoof</span>"));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(lines.at(2 + i), QString("worker %1").arg(i));
        QVERIFY(!view.toPlainText().contains("hidden"));
        QVERIFY(view.toHtml().contains("color:#000000"));
        QVERIFY(view.textCursor().atEnd());
        app->setLogHandler(nullptr);
    }

    void qtMessagesReachTheSink()
    {
        const MessageRouting routing;
        QStringList lines;
        vyr::application()->setLogHandler(new RecordingSink(&lines));
        qDebug("d");
        qInfo("i");
        qWarning("w");
        qCritical("c");
        QCOMPARE(lines, (QStringList{"0 d", "200 i", "300 w", "400 c"}));
        // Neither 101 nor 7 is a value of Qt's own enumeration, so the handler is called directly.
        // 101 arrives with level 100, 7 is dropped.
        vyr::Application::messageHandler(QtMsgType(101), QMessageLogContext(), "m");
        vyr::Application::messageHandler(QtMsgType(7), QMessageLogContext(), "dropped");
        // mid(4) skips the four lines checked above; a single remaining entry also proves that 7
        // added nothing.
        QCOMPARE(lines.mid(4), QStringList{"100 m"});
        vyr::application()->setLogHandler(nullptr);
    }

    void notifyGuard_data()
    {
        QTest::addColumn<bool>("throwStd");
        QTest::addColumn<QString>("line");
        // The line carries the text of what() between two line feeds, while the other row has no
        // text to add.
        QTest::newRow("std::exception")
            << true << "400 A critical error occured while executing an event handler!\nbroken handler\n";
        QTest::newRow("anything else") << false << "400 There was an error in an event handler";
    }
    void notifyGuard()
    {
        QFETCH(bool, throwStd);
        QFETCH(QString, line);
        const MessageRouting routing;
        QStringList lines;
        vyr::application()->setLogHandler(new RecordingSink(&lines));
        Thrower thrower;
        thrower.throwStd = throwStd;
        QEvent event(QEvent::User);
        // sendEvent delivers at once through the application's notify, so the exception is raised
        // inside this call. The guard must turn it into a return value of false; otherwise it
        // would escape into the test.
        QCOMPARE(QCoreApplication::sendEvent(&thrower, &event), false);
        QCOMPARE(lines, QStringList{line});
        vyr::application()->setLogHandler(nullptr);
    }

    void functionEventsRunOnTheGuiThread()
    {
        Counter counter;
        using vyr::event::AbstractFunctionEvent;
        using vyr::event::FunctionEvent;
        QThread *worker = QThread::create([&] {
            // The template arguments after Counter are the parameter types of the method, and the
            // values to pass follow the method pointer.
            AbstractFunctionEvent::post(new FunctionEvent<Counter, int>(&counter, &Counter::add, 3));
            AbstractFunctionEvent::post(new FunctionEvent<Counter>(&counter, &Counter::none));
            AbstractFunctionEvent::post(new FunctionEvent<Counter, quint64, quint64>(&counter, &Counter::pair, 4, 5));
        });
        worker->start();
        worker->wait();
        delete worker;
        // The worker has ended, but its calls must not have run on its own thread.
        QVERIFY(counter.seen.isEmpty());
        QCoreApplication::processEvents();
        // The calls arrive in the order they were posted; 9 is 4 + 5 from pair.
        QCOMPARE(counter.seen, (QList<int>{3, -1, 9}));
    }
};

int main(int argc, char **argv)
{
    // The tests reach this object through vyr::application(), so it has to exist before they run.
    // QTEST_MAIN would create an application object of its own type instead.
    vyr::Application app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
