#include "ScriptTestForms.h"
#include "tests/CapturedLog.h"

#include "bench/ProcStatus.h"
#include "kernel/util/AddressSanitizer.h"
#include "quarrow/report/scripts/ScriptChannel.h"
#include "quarrow/report/scripts/ScriptRun.h"
#include "quarrow/report/scripts/ScriptSandbox.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace qel::diagram::report;
using scripttests::formFrom;
using scripttests::outText;
using scripttests::script;

namespace {

/// The budget of the hostile runs: short, so the table ends soon.
constexpr int BudgetMs = 1000;
/// Only a run that hangs takes this much longer than its budget and the process's start.
constexpr int HangMs = 10000;
/// What the program itself may grow by in a run: the request, the answer, the form.
constexpr qint64 ProgramGrowthBytes = qint64(48) << 20;

const QString OutPage = QStringLiteral("<page><text id=\"out\">before</text></page>");

/// The resident memory now; the peak starts again from it.
qint64 startMeasuring()
{
    bench::resetPeak();
    return bench::statusBytes("VmRSS");
}

/// The first child process of this program (the run's), or 0 when there is none.
pid_t firstChild()
{
    for (const QFileInfo &task : QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(task.filePath() + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> pids = children.readAll().trimmed().split(' ');
        if (!pids.isEmpty() && pids.first().toInt() > 0)
            return pid_t(pids.first().toInt());
    }
    return 0;
}

/// A text of 2^23 characters, the longest a run lets a variable hold, built flat.
const QString LongText = QStringLiteral("var s = 'x'; for (var i = 0; i < 23; ++i) s += s; s = s.slice(0);");

} // namespace

class TestScriptSandbox : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { ScriptRun::setBudgetMs(0); }

    void hostileScriptsEndWithinTheirLimits_data()
    {
        QTest::addColumn<QString>("code");
        // What the log tells of the run (alternatives split by "|"); empty where the run may
        // end within the process's limits.
        QTest::addColumn<QString>("told");
        const QString stopped = QStringLiteral("Report script stopped:");
        // Texts joined with `+` where the engine's checks do not look, read in one step.
        QTest::newRow("function property")
            << QStringLiteral("function f() {} f.s = 'x'; for (var i = 0; i < 31; i++) f.s += f.s; var c = f.s[1];") << stopped;
        QTest::newRow("closure variable")
            << QStringLiteral("var grow = (function() { var s = 'x'; return function(n) { for (var i = 0; i < n; i++) s += s;"
                              " return s; }; })(); var c = grow(31)[1];")
            << stopped;
        QTest::newRow("four levels deep")
            << QStringLiteral("var o = {a: {b: {c: {d: 'x'}}}}; for (var i = 0; i < 31; i++) o.a.b.c.d += o.a.b.c.d;"
                              " var c = o.a.b.c.d[1];")
            << stopped;
        QString doublings = QStringLiteral("var t = 'x'; var r = (");
        for (int i = 0; i < 27; ++i)
            doublings += QStringLiteral("t += t, ");
        QTest::newRow("27 doublings in one statement") << doublings + QStringLiteral("t[1]);") << QString();
        // The engine itself refuses a text of 2^31 characters once its process cannot hold it
        // (under AddressSanitizer, without the address-space cap, the process is stopped).
        QTest::newRow("2^31 characters")
            << QStringLiteral("var o = {f: function() {}}; o.f.s = 'x'; for (var i = 0; i < 31; i++) o.f.s += o.f.s;"
                              " var c = o.f.s == 'z';")
            << QStringLiteral("Out of memory|Report script stopped:");
        // Native calls over long elements.
        const QString copies = LongText + QStringLiteral("var t = s.slice(1) + 'y'; var a = [];");
        QTest::newRow("indexOf") << copies + QStringLiteral("for (var i = 0; i < 16384; i++) a.push(s); a.indexOf(t);") << stopped;
        QTest::newRow("lastIndexOf") << copies + QStringLiteral("for (var i = 0; i < 16384; i++) a.push(s); a.lastIndexOf(t);")
                                     << stopped;
        QTest::newRow("sort") << copies + QStringLiteral("for (var i = 0; i < 1024; i++) a.push(s); a.sort();") << stopped;
        // Results charged only once they are built.
        QTest::newRow("encodeURIComponent")
            << QStringLiteral("var s = '\\u0800'; for (var i = 0; i < 23; ++i) s += s; s = s.slice(0); encodeURIComponent(s);")
            << QString();
        QTest::newRow("split") << LongText + QStringLiteral("s.split('').length;") << QString();
        QTest::newRow("match") << LongText + QStringLiteral("s.match(/x/g).length;") << QString();
        // Rows the engine's own checks stop (the run then ends by itself).
        QTest::newRow("endless loop") << QStringLiteral("for (;;);") << stopped;
        QTest::newRow("doubled text") << QStringLiteral("var s = 'x'; for (var i = 0; i < 40; i++) s += s;") << stopped;
    }

    void hostileScriptsEndWithinTheirLimits()
    {
        QFETCH(QString, code);
        QFETCH(QString, told);
        ScriptRun::setBudgetMs(BudgetMs);
        testsupport::CapturedLog log;
        Form::Handle form = formFrom(OutPage + script(code));
        QVERIFY(form);
        const qint64 before = startMeasuring();
        QElapsedTimer clock;
        clock.start();
        form->executeScripts();
        const qint64 took = clock.elapsed();
        const qint64 peak = bench::statusBytes("VmHWM");
        const qint64 after = bench::statusBytes("VmRSS");
        qInfo("%s: %lld ms, program resident %+lld KiB (peak %+lld KiB)", QTest::currentDataTag(), took,
              (after - before) >> 10, (peak - before) >> 10);
        if (!told.isEmpty()) {
            const QStringList alternatives = told.split(QLatin1Char('|'));
            QVERIFY2(std::any_of(alternatives.begin(), alternatives.end(),
                                 [&log](const QString &text) { return log.sink->contains(text); }),
                     qPrintable(told));
        }
        QVERIFY2(took < scriptsandbox::StartLimitMs + BudgetMs + scriptsandbox::AnswerSlackMs + HangMs, "the run ends");
#ifndef QEL_ADDRESS_SANITIZER
        QVERIFY2(peak - before < ProgramGrowthBytes, qPrintable(QStringLiteral("the program grew by %1 MiB").arg((peak - before) >> 20)));
#endif
        QCOMPARE(form->getPages().size(), size_t(1));
    }

    void aRunStoppedAtItsLimitsLeavesTheFormAsItWas()
    {
        // The statements before the sort must end inside the budget, so that the process is
        // stopped in the native sort (the case this test is about), not by the engine's own
        // check between statements. Each statement pays for that check, which under the
        // sanitizers on a loaded machine made 1,024 pushes outlast three budgets: the array
        // of 1,024 copies is doubled ten times instead.
        ScriptRun::setBudgetMs(3 * BudgetMs);
        testsupport::CapturedLog log;
        Form::Handle form = formFrom(
            OutPage + script(QStringLiteral("this.getPage(0).getElementById('out').setText('changed'); this.add(new ScriptPage());") +
                             LongText + QStringLiteral("var a = [s]; for (var i = 0; i < 10; ++i) a = a.concat(a); a.sort();")));
        QVERIFY(form);
        form->executeScripts();
        QVERIFY(log.sink->contains(QStringLiteral("the form is shown as it was before its scripts ran")));
        QCOMPARE(outText(form.get()), QStringLiteral("before"));
        QCOMPARE(form->getPages().size(), size_t(1));
    }

    void aScriptedFormComesBackWhole()
    {
        // Pages added, texts set, the defaults and the form's own state as the scripts left them.
        Form::Handle form = formFrom(
            QStringLiteral("<defaults><text id=\"d\">default</text></defaults>") + OutPage +
            script(QStringLiteral("var p = new ScriptPage(148); this.add(p); p.add(this.defaults().getElementById('d').clone());"
                                  "this.getPage(0).getElementById('out').setText('after ' + this.getPageCount());")));
        QVERIFY(form);
        form->setModified(false);
        const QImage background(4, 4, QImage::Format_RGB32);
        form->setBackgroundImage(background);
        form->executeScripts();
        QCOMPARE(outText(form.get()), QStringLiteral("after 2"));
        QCOMPARE(form->getPages().size(), size_t(2));
        QCOMPARE(form->getPages().back()->getPageWidth(), 148.0);
        QVERIFY(form->getPages().back()->findElement(QStringLiteral("d")));
        QCOMPARE(form->getDefaults()->getElements().size(), size_t(1));
        QVERIFY(form->isModified());
        QCOMPARE(form->getBackgroundImage().size(), background.size());
        QCOMPARE(form->getPages().back()->getBackgroundImage().size(), background.size());
    }

    void theProcessHoldsNothingOfTheProgramsAndItsLimits()
    {
        // A descriptor left open without close-on-exec and a variable of the program's.
        QTemporaryFile secret;
        QVERIFY(secret.open());
        const int descriptor = ::open(QFile::encodeName(secret.fileName()).constData(), O_RDONLY);
        QVERIFY(descriptor >= 0);
        qputenv("QEL_SANDBOX_TEST_SECRET", "1");
        ScriptRun::setBudgetMs(BudgetMs);
        Form::Handle form = formFrom(OutPage + script(QStringLiteral("for (;;);")));
        QVERIFY(form);

        // Watches the run's process from another thread while this one waits for it.
        struct Seen
        {
            QByteArray commandLine, environment, folder, limits;
            QStringList descriptors;
        } seen;
        std::atomic<bool> done{false};
        std::thread watcher([&seen, &done] {
            const QString program = scriptsandbox::programPath();
            QElapsedTimer clock;
            clock.start();
            while (!done && clock.elapsed() < 20000) {
                for (const QFileInfo &task : QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    QFile children(task.filePath() + QStringLiteral("/children"));
                    if (!children.open(QIODevice::ReadOnly))
                        continue;
                    for (const QByteArray &pid : children.readAll().split(' ')) {
                        const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(pid.trimmed());
                        if (pid.trimmed().isEmpty() || QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget() != program)
                            continue;
                        const auto read = [&proc](const char *name) {
                            QFile file(proc + QLatin1Char('/') + QLatin1String(name));
                            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                        };
                        seen.commandLine = read("cmdline");
                        // Caught inside its exec (the new program's memory not yet there):
                        // look again a moment later.
                        if (seen.commandLine.isEmpty())
                            continue;
                        seen.environment = read("environ");
                        seen.limits = read("limits");
                        seen.folder = QFile::encodeName(QFileInfo(proc + QStringLiteral("/cwd")).symLinkTarget());
                        for (const QFileInfo &fd : QDir(proc + QStringLiteral("/fd")).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
                            seen.descriptors << fd.symLinkTarget();
                        return;
                    }
                }
                QThread::msleep(5);
            }
        });
        form->executeScripts();
        done = true;
        watcher.join();
        ::close(descriptor);
        qunsetenv("QEL_SANDBOX_TEST_SECRET");

        QVERIFY2(!seen.commandLine.isEmpty(), "the process was seen");
        QCOMPARE(seen.commandLine.count('\0'), 1); // the program's path, no argument
        QVERIFY(!seen.environment.contains("QEL_SANDBOX_TEST_SECRET"));
        QVERIFY(seen.environment.contains("QT_QPA_PLATFORM=offscreen"));
        QCOMPARE(seen.folder, QByteArray("/"));
        QVERIFY2(!seen.descriptors.contains(secret.fileName()), qPrintable(seen.descriptors.join(' ')));
        QVERIFY(seen.descriptors.size() <= 8);
        const QRegularExpression cpu(QStringLiteral("Max cpu time\\s+(\\d+)\\s+(\\d+)"));
        const QRegularExpressionMatch cpuLimit = cpu.match(QString::fromLatin1(seen.limits));
        QVERIFY2(cpuLimit.hasMatch(), seen.limits.constData());
        QCOMPARE(cpuLimit.captured(1).toInt(), BudgetMs / 1000 + 2);
#ifndef QEL_ADDRESS_SANITIZER
        const QRegularExpression space(QStringLiteral("Max address space\\s+(\\d+)"));
        const QRegularExpressionMatch spaceLimit = space.match(QString::fromLatin1(seen.limits));
        QVERIFY2(spaceLimit.hasMatch(), seen.limits.constData());
        QCOMPARE(spaceLimit.captured(1).toLongLong(), scriptsandbox::MaxAddressSpaceBytes);
#endif
    }

    // A process slow to start (held stopped here for longer than the budget and the answer's
    // slack together, as a loaded machine or a sanitizer build may start it) still runs its
    // script: the budget counts from the script's start, which the process tells.
    void theBudgetCountsFromTheScriptsStart()
    {
        // Short beside the held start, yet long enough for the one line even in a sanitizer
        // build on a loaded machine (200 ms was not).
        constexpr int ShortBudgetMs = 1000;
        constexpr int HoldMs = ShortBudgetMs + scriptsandbox::AnswerSlackMs + 500;
        ScriptRun::setBudgetMs(ShortBudgetMs);
        Form::Handle form = formFrom(OutPage + script(QStringLiteral("this.getPage(0).getElementById('out').setText('after');")));
        QVERIFY(form);
        std::atomic<bool> done{false};
        std::atomic<bool> held{false};
        std::thread holder([&done, &held] {
            QElapsedTimer clock;
            clock.start();
            while (!done && clock.elapsed() < 20000) {
                const pid_t child = firstChild();
                if (child <= 0) {
                    QThread::msleep(1);
                    continue;
                }
                ::kill(child, SIGSTOP);
                held = true;
                QThread::msleep(HoldMs); // the slow start itself
                ::kill(child, SIGCONT);
                return;
            }
        });
        const scriptsandbox::Outcome outcome = scriptsandbox::run(form.get(), ShortBudgetMs);
        done = true;
        holder.join();
        QVERIFY2(held, "the process was caught before its script");
        QCOMPARE(int(outcome), int(scriptsandbox::Outcome::Scripted));
        QCOMPARE(outText(form.get()), QStringLiteral("after"));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("logs");
        QTest::addColumn<bool>("form");
        using namespace scriptchannel;
        const QByteArray log = logPart(2000, QStringLiteral("reportScript"), QStringLiteral("Report script stopped: x"));
        const QByteArray form = formPart(true, "<form version=\"0.1\"/>");
        QTest::newRow("empty") << QByteArray() << QString() << 0 << false;
        QTest::newRow("logs and a form") << log + log + form << QString() << 2 << true;
        QTest::newRow("cut short") << (log + form).chopped(3) << QStringLiteral("cut short") << 1 << false;
        QTest::newRow("after the form") << form + log << QStringLiteral("after the form") << 0 << true;
        QTest::newRow("two forms") << form + form << QStringLiteral("after the form") << 0 << true;
        QTest::newRow("unknown part") << QByteArray("X\0\0\0\0", 5) << QStringLiteral("unknown type") << 0 << false;
        QTest::newRow("unanswered record call") << recordQuestionPart({RecordCall::Count, 0, QByteArray()})
                                                << QStringLiteral("unknown type") << 0 << false;
        QTest::newRow("huge length") << QByteArray("L\xff\xff\xff\xff", 5) << QStringLiteral("cut short") << 0 << false;
        QByteArray longLog("L\0\0\x40\x01", 5);
        longLog += QByteArray(0x4001, 'a');
        QTest::newRow("long log part") << longLog << QStringLiteral("longer than") << 0 << false;
        QTest::newRow("log without category") << QByteArray("L\0\0\0\x02\0\0", 7) << QStringLiteral("malformed") << 0 << false;
        QTest::newRow("empty form") << QByteArray("F\0\0\0\0", 5) << QStringLiteral("empty") << 0 << false;
        QByteArray many;
        for (int i = 0; i < MaxLogRecords + 5; ++i)
            many += log;
        QTest::newRow("too many logs") << many + form << QString() << MaxLogRecords << true;
        QTest::newRow("form too large") << formPart(false, QByteArray(2000, 'x')) << QStringLiteral("larger than") << 0 << false;
        QTest::newRow("started, then logs and the form") << startedPart() + log + form << QString() << 1 << true;
        QTest::newRow("started after a log") << log + startedPart() + form << QStringLiteral("elsewhere than first") << 1
                                             << false;
        QTest::newRow("started with a payload") << QByteArray("S\0\0\0\x01x", 6) << QStringLiteral("elsewhere than first")
                                                << 0 << false;
    }

    void answers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(int, logs);
        QFETCH(bool, form);
        const scriptchannel::Answer answer = scriptchannel::decodeAnswer(bytes, 1000);
        if (error.isEmpty())
            QVERIFY2(answer.error.isEmpty(), qPrintable(answer.error));
        else
            QVERIFY2(answer.error.contains(error), qPrintable(answer.error));
        QCOMPARE(answer.logs.size(), logs);
        QCOMPARE(answer.hasForm, form);
        if (logs == scriptchannel::MaxLogRecords)
            QCOMPARE(answer.droppedLogs, 5);
    }

    void theProgramAnswersNothingButARequest_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\n\r\n");
        scriptchannel::Request request;
        request.xml = "<form version=\"0.1\"><page/></form>";
        const QByteArray good = scriptchannel::encodeRequest(request);
        QTest::newRow("cut short") << good.chopped(4);
        QByteArray huge = good.left(good.size() - request.xml.size() - 4);
        huge += QByteArray("\xff\xff\xff\xff", 4);
        QTest::newRow("huge form") << huge;
        request.xml = "<form version=\"0.1\"><page>";
        QTest::newRow("broken form") << scriptchannel::encodeRequest(request);
    }

    void theProgramAnswersNothingButARequest()
    {
        QFETCH(QByteArray, input);
        QProcess process;
        process.setProgram(scriptsandbox::programPath());
        process.start();
        QVERIFY2(process.waitForStarted(20000), qPrintable(process.errorString()));
        process.write(input);
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY(process.exitCode() != 0);
        const scriptchannel::Answer answer = scriptchannel::decodeAnswer(process.readAllStandardOutput(), 1000);
        QVERIFY2(answer.error.isEmpty(), qPrintable(answer.error));
        QVERIFY(!answer.failure.isEmpty());
        QVERIFY(!answer.hasForm);
    }
};

QTEST_MAIN(TestScriptSandbox)
#include "tst_scriptsandbox.moc"
