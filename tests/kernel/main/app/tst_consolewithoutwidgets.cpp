/*
 * Checks that the console and the Overseer work in a process that has a QCoreApplication but no
 * widgets. Lines written as HTML, through qConsole and from a second thread all end up in one list
 * of plain lines, while requests for windows and docks give null. A table of rows covers the
 * conversion from HTML to plain text that those lines go through.
 */
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

using qel::main::OutputConsole;
using qel::main::Overseer;

/// Commands write to the console also in programs without widgets (tests, tools).
class TestConsoleWithoutWidgets : public QObject
{
    Q_OBJECT
private slots:
    void consoleExistsWithoutWidgets();
    void plainTextOfLines_data();
    void plainTextOfLines();
    void noWindowsWithoutWidgets();
};

void TestConsoleWithoutWidgets::noWindowsWithoutWidgets()
{
    Overseer *overseer = Overseer::getInstance();
    QVERIFY(!overseer->getMainWindow());
    QVERIFY(!overseer->registerDockWidget("Lines", 1));
    QVERIFY(!overseer->findDockWidget("Lines"));
    QVERIFY(!overseer->getWorkspaceWindow("Scene Window", nullptr));
}

void TestConsoleWithoutWidgets::consoleExistsWithoutWidgets()
{
    OutputConsole *console = Overseer::getInstance()->getOutputConsole();
    QVERIFY(console);
    QVERIFY(!Overseer::getInstance()->getOutputConsoleView());
    console->setEchoToStdout(false);
    // The break becomes a newline inside the entry, so this call adds one line to the list and not
    // two.
    console->appendText("<span style=\"color:#0000aa;\">There is a new version (12) available.<br />x</span>");
    qConsole("Parameter failure");
    QThread *thread = QThread::create([] { qConsole("from a command thread"); });
    thread->start();
    // No event loop runs between here and the comparison, so the thread's line has to be in the
    // list once the thread has ended.
    thread->wait();
    delete thread;
    QCOMPARE(console->getLines(),
             (QStringList{"There is a new version (12) available.\nx", "Parameter failure", "from a command thread"}));
}

void TestConsoleWithoutWidgets::plainTextOfLines_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("plain");
    QTest::newRow("tags") << "<b>bold</b> <i>it</i>" << "bold it";
    QTest::newRow("entities") << "a &lt;b&gt; &amp; &quot;c&quot;" << "a <b> & \"c\"";
    // Entities are decoded once only: "&amp;lt;" gives "&lt;", and a second pass would wrongly
    // turn that into "<".
    QTest::newRow("escaped entity stays literal") << "&amp;lt;" << "&lt;";
    QTest::newRow("line breaks") << "one<br>two<BR/>three" << "one\ntwo\nthree";
}

void TestConsoleWithoutWidgets::plainTextOfLines()
{
    QFETCH(QString, html);
    QFETCH(QString, plain);
    QCOMPARE(OutputConsole::toPlainText(html), plain);
    // Escaped plain text comes back unchanged.
    QCOMPARE(OutputConsole::toPlainText(plain.toHtmlEscaped().replace('\n', "<br/>")), plain);
}

QTEST_GUILESS_MAIN(TestConsoleWithoutWidgets)
#include "tst_consolewithoutwidgets.moc"
