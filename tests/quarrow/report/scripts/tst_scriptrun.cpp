/*
 * Runs the scripts of whole forms and checks their order, the handling of failures, the limits on
 * time, memory and objects, and calls from another thread. Scripts hand their results to the test
 * through the text element "out", which outText reads after the run. Some tests first collect
 * steps in the global array trace, which the script from traceOut then writes to "out". The time
 * budget is a static setting of ScriptRun, so it has to be put back between tests.
 */
#include "ScriptTestForms.h"
#include "tests/CapturedLog.h"

#include "kernel/util/AddressSanitizer.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/scripts/ScriptRun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using namespace qel::diagram::report;
using scripttests::formFrom;
using scripttests::outText;
using scripttests::script;

namespace {

// Forms need this page to show a result; without an element "out", outText gives empty text, as it
// does when a script wrote nothing.
const QString OutPage = QStringLiteral("<page><text id=\"out\"></text></page>");

/// A form script that writes the global "trace" into "out".
QString traceOut()
{
    // Looks through the pages because the position of the output page differs between forms. Among
    // the form's own scripts this one has to come last, or later entries of trace are missing from
    // the output.
    return script(QStringLiteral("for (var i = 0; i < this.getPageCount(); ++i) {"
                                 "  var out = this.getPage(i).getElementById('out');"
                                 "  if (out) out.setText(trace.join(','));"
                                 "}"));
}

} // namespace

class TestScriptRun : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and data row, also after a failed one, so a 300
    // ms budget from one row cannot cut short the next test.
    void cleanup() { ScriptRun::setBudgetMs(0); }

    void pagesRunInOrderThenTheFormAndAFailureStopsNothing()
    {
        testsupport::CapturedLog log;
        // The form's script stands first in the XML but has to run after the pages: trace is
        // created by the first page, so an earlier push would fail. That page then throws, and the
        // second page and the form must still add their entries.
        Form::Handle form = formFrom(
            script(QStringLiteral("trace.push('form');")) + traceOut() +
            QStringLiteral("<page>") + script(QStringLiteral("trace = ['page1']; throw new Error('boom');")) +
            QStringLiteral("</page><page>") +
            script(QStringLiteral("trace.push(this.form === this.parent ? 'page2' : 'wrong form');")) +
            QStringLiteral("</page>") + OutPage);
        QVERIFY(form);
        form->executeScripts();
        QCOMPARE(outText(form.get()), QStringLiteral("page1,page2,form"));
        QVERIFY(log.sink->contains(QStringLiteral("Uncaught exception in script code: Error: boom; Line: 1")));
    }

    void loadingRunsNothingUnlessAsked()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The two-argument arg replaces both places in one pass, so a percent sign in the inserted
        // script is not taken for a place to fill.
        file.write(QStringLiteral("<form version=\"0.1\">%1%2</form>")
                       .arg(script(QStringLiteral("this.getPage(0).getElementById('out').setText('ran');")), OutPage)
                       .toUtf8());
        // Writes out buffered data before the form opens the file by its path.
        file.close();
        Form::Handle form(new Form());
        QVERIFY(form->loadFromFile(path));
        // Loading alone must leave the element empty; the second argument of the next call asks
        // for the run.
        QCOMPARE(outText(form.get()), QString());
        QVERIFY(form->loadFromFile(path, true));
        QCOMPARE(outText(form.get()), QStringLiteral("ran"));
    }

    void addedPagesRunTheirAfterAddScriptsAtOnce()
    {
        // The first page carries an after-add script (it never runs for that page) and an
        // after-load one; its copy, added by the form's script, runs only the after-add one,
        // at once inside the adding script.
        Form::Handle form = formFrom(
            QStringLiteral("<page>") +
            script(QStringLiteral("trace.push('added ' + (this.form === this.parent && this.form.getPageCount() > 0));"),
                   QStringLiteral("afterAdd")) +
            script(QStringLiteral("trace = ['loaded'];")) + QStringLiteral("</page>") +
            script(QStringLiteral("var copy = this.getPage(0).clone(); trace.push('before');"
                                  "this.add(copy); trace.push('after');"
                                  "this.add(copy); trace.push(String(this.getPageCount()));"
                                  "var blank = new ScriptPage(148); this.add(blank);"
                                  "trace.push(blank.pageWidth() + 'x' + blank.pageHeight());"
                                  "trace.push(blank.form === this && blank.parent === this ? 'kept' : 'lost');")) +
            OutPage + traceOut());
        QVERIFY(form);
        form->executeScripts();
        // "added true" stands between "before" and "after", so the copy's script ran inside the
        // add call. Had its after-load script run too, trace would have been reset. Adding the
        // same copy again changes nothing: two pages from the XML and one copy make 3. The blank
        // page was given just a width, and its height came out as 297.
        QCOMPARE(outText(form.get()), QStringLiteral("loaded,before,added true,after,3,148x297,kept"));
    }

    void elementIdsDoNotReplaceNamesAndTheFirstWins()
    {
        // Ids come from XML: an element "form" and two elements "dup".
        Form::Handle ids = formFrom(
            QStringLiteral("<defaults><text id=\"form\">f</text><text id=\"dup\">one</text>"
                           "<group id=\"dup2\"><text id=\"dup\">two</text></group></defaults>") +
            script(QStringLiteral(
                "trace = [];"
                "var page = new ScriptPage();"
                "this.add(page);"
                "var d = this.defaults();"
                "page.add(d.getElementById('form').clone());"
                "page.add(d.getElementById('dup').clone());"
                "page.add(d.getSectionById('dup2').getElementById('dup').clone());"
                "trace.push(String(page.form === this));"
                "trace.push(page.dup.getText().indexOf('one') >= 0 ? 'first' : 'second');")) +
            OutPage + traceOut());
        QVERIFY(ids);
        ids->executeScripts();
        // An element with the id "form" does not hide the page's own form property, and page.dup
        // gives the element added first, "one", although a second "dup" followed it.
        QCOMPARE(outText(ids.get()), QStringLiteral("true,first"));
    }

    // An empty message skips the log check, and a null out skips the output check. Rows meant to
    // run out of time get 300 ms. The others get 120000 ms, more than the 100000 ms that safety
    // allows for a run, so a row that is stopped by time instead of its own limit fails.
    void safety_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("budgetMs");
        QTest::newRow("endless loop") << QStringLiteral("for (;;);") << QStringLiteral("ran longer than") << QString() << 300;
        QTest::newRow("empty endless loop") << QStringLiteral("while (true) {}") << QStringLiteral("ran longer than") << QString() << 300;
        QTest::newRow("empty loop on a variable")
            << QStringLiteral("var go = 1; function spin() { do {} while (go); } spin();") << QStringLiteral("ran longer than")
            << QString() << 300;
        QTest::newRow("empty for loop") << QStringLiteral("for (var i = 0; ; ) {}") << QStringLiteral("ran longer than") << QString() << 300;
        QTest::newRow("endless loop with a body")
            << QStringLiteral("var i = 0; while (true) { i++; }") << QStringLiteral("ran longer than") << QString() << 300;
        // One object from new plus 9999 clones reach the cap of 10000; beyond it clone gives
        // nothing that counts as true. The page fetched with getPage is not counted. The row after
        // this one uses new alone and therefore gets to 10000 usable objects, and its page count
        // stays 1 because the form does not take a page made past the cap.
        QTest::newRow("object cap")
            << QStringLiteral("var made = 0; var element = new ScriptElement();"
                              "for (var i = 0; i < 20000; ++i) { if (element.clone()) ++made; }"
                              "this.getPage(0).getElementById('out').setText(String(made));")
            << QStringLiteral("at most 10000") << QStringLiteral("9999") << 120000; // `new` made the first
        // Past the cap `new` gives an inert object that no page takes.
        QTest::newRow("object cap with new")
            << QStringLiteral("var made = 0; var page = this.getPage(0);"
                              "for (var i = 0; i < 12000; ++i) { var e = (i % 2) ? new ScriptText() : new ScriptPage();"
                              "  if (typeof e.clone == 'function') ++made; }"
                              "var late = new ScriptText(); page.add(late); this.add(new ScriptPage());"
                              "page.getElementById('out').setText(made + ' ' + this.getPageCount());")
            << QStringLiteral("at most 10000") << QStringLiteral("10000 1") << 120000;
        // Qt Script normally offers the slots of a QObject to scripts, deleteLater among them. A
        // script calling it would destroy an object that C++ code still uses, so typeof has to
        // give "undefined" for pages and forms alike.
        QTest::newRow("deleteLater hidden")
            << QStringLiteral("var p = this.getPage(0); this.getPage(0).getElementById('out').setText("
                              "typeof p.deleteLater + typeof this.deleteLater);")
            << QString() << QStringLiteral("undefinedundefined") << 120000;
        // Code compiled while the script runs loops under the same budget; so does a loop
        // hidden from the text's loop rewriting by a regular expression it takes for a string.
        for (const char *code : {"Function('while(1){}')();", "eval('while(1){}');", "new Function('while(1);')();",
                                 "Function('do{}while(1)')();", "(function(){}).constructor('for(;;);')();",
                                 "if (1) /'/; while (1) {}", "[1].forEach(Function('while(1){}'));",
                                 "[{toString: function() { while (1) {} }}].join();",
                                 "'abc'.replace(/b/g, function() { for (;;); });",
                                 // Long native loops of the guarded functions end with the budget too.
                                 "var a = []; for (var i = 0; i < 200000; ++i) a.push({toString: function() { return 'x'; }});"
                                 "for (;;) a.join();"})
            QTest::newRow(code) << QString::fromLatin1(code) << QStringLiteral("ran longer than") << QString() << 300;
        // Sizes beyond the memory limits are refused before the engine's function runs.
        const QString refused = QStringLiteral("Report script refused:");
        // A text at the limit, doubled where it is handed over: a text past the limit in a
        // variable stops the run before any function gets it (below).
        const QString doubled = QStringLiteral("var s = 'x'; for (var i = 0; i < 23; ++i) s += s;");
        // Setting a huge length costs nothing by itself, but join, reverse or indexOf then walk
        // the indexes inside the engine, where no loop check is reached. Other rows stay small
        // until the call multiplies them: 4000 parts of 4096 characters join to 16384000, and
        // replacing 1048576 characters by ten each gives 10485760. Both are above the 8388608 that
        // doubled builds as a text at the limit. Lengths given by a getter or valueOf must be
        // caught as well.
        const QStringList memory = {
            QStringLiteral("var a = []; a.length = 4294967295; a.join(',');"),
            QStringLiteral("new Array(1 << 30).join('y');"),
            QStringLiteral("var a = []; a.length = 4294967295; a.reverse();"),
            QStringLiteral("Array.prototype.indexOf.call({length: 4294967295}, 1);"),
            QStringLiteral("Array.prototype.sort.call({length: 100000});"),
            QStringLiteral("Array.prototype.indexOf.call({get length() { return 4294967295; }}, 1);"),
            QStringLiteral("Array.prototype.forEach.call({length: {valueOf: function() { return 4294967295; }}}, print);"),
            QStringLiteral("var a = [1]; a.length = 4294967295; JSON.stringify(a);"),
            QStringLiteral("var a = []; a.length = 1000000; a.join('0123456789');"),
            QStringLiteral("var a = new Array(4000); var s = 'x'; for (var i = 0; i < 12; ++i) s += s; a[0] = s;"
                           "for (var i = 1; i < 4000; ++i) a[i] = s; a.join('');"),
            doubled + QStringLiteral("(s + s).charAt(0);"),
            doubled + QStringLiteral("'a'.concat(s + s);"),
            doubled + QStringLiteral("String.prototype.indexOf.call({toString: function() { return s + s; }}, 'y');"),
            QStringLiteral("var s = 'x'; for (var i = 0; i < 20; ++i) s += s; s.replace(/x/g, '0123456789');"),
            QStringLiteral("var s = 'x'; for (var i = 0; i < 20; ++i) s += s; s.replace(/x/g, function() { return '0123456789'; });"),
            QStringLiteral("var s = 'x'; for (var i = 0; i < 21; ++i) s += s; s.replace('x', \"$'$'$'$'$'\");"),
            QStringLiteral("var s = 'x'; for (var i = 0; i < 22; ++i) s += s; var t = s.slice(1); var keep = [];"
                           "for (;;) keep.push(t.toUpperCase());"),
            QStringLiteral("var s = '\\n'; for (var i = 0; i < 21; ++i) s += s; s.nl2br();"),
        };
        // Several scripts begin alike, so the row is named after the last 60 characters, where
        // they differ.
        for (const QString &code : memory)
            QTest::newRow(qPrintable(code.right(60))) << code << refused << QString() << 120000;
        // Texts joined with `+` are kept as their parts until read; reading one builds it
        // whole in one step. A text past the limit in a variable, a global or inside an
        // object stops the run before it is read, and so does the program holding far more
        // than when the run began.
        const QString tooLong = QStringLiteral("Report script stopped: it built a text of more than");
        // Repeated joining grows fast: 40 doublings stand for 2^40 characters, and 28 rounds of s
        // + s + s + s for 4^28. Little memory is used until something like s[0] reads the text, so
        // the stop has to come while it is still in parts. The rows keep it in a global, in a
        // function's variable and inside nested objects, as the check must find it in each place.
        const QStringList joined = {
            QStringLiteral("var s = 'x'; for (var i = 0; i < 40; i++) s += s;"),
            QStringLiteral("var s = 'x'; for (var i = 0; i < 28; i++) s = s + s + s + s; var c = s[0];"),
            QStringLiteral("function f() { var s = 'y'; for (var i = 0; i < 29; i++) s += s; return s == 'z'; } f();"),
            QStringLiteral("var o = {}; var s = 'x'; for (var i = 0; i < 28; i++) s += s; o[s] = 1;"),
            QStringLiteral("var o = {a: {b: 'x'}}; for (var i = 0; i < 28; i++) { o.a.b += o.a.b;"
                           " for (var j = 0; j < 20000; j++); } var c = o.a.b[0];"),
        };
        for (const QString &code : joined)
            QTest::newRow(qPrintable(code.right(60))) << code << tooLong << QString() << 120000;
        // Each text has about 4194304 characters and passes the limit for a single text. Reading
        // t[0] builds it in full, and k keeps it, so 100 rounds would hold some 419 million
        // characters. This row needs the limit on the program's total memory.
        QTest::newRow("many texts read")
            << QStringLiteral("var s = 'x'; for (var i = 0; i < 22; i++) s += s; var k = [];"
                              "for (var i = 0; i < 100; i++) { var t = s + i; var c = t[0]; k.push(t); }")
            << QStringLiteral("Report script stopped: it made the program hold more than") << QString() << 120000;
        // The addition after the inner call keeps every frame alive. The engine must report this
        // as a script error before the native stack runs out.
        QTest::newRow("deep recursion")
            << QStringLiteral("function f(n) { return f(n + 1) + 1; } f(0);") << QStringLiteral("RangeError")
            << QString() << 120000;
    }

    void safety()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, out);
        QFETCH(int, budgetMs);
#ifdef QEL_ADDRESS_SANITIZER
        // Under AddressSanitizer the run's held memory is the sanitizer allocator's count,
        // which does not see the texts the script engine keeps in its own allocator.
        if (message.contains(QLatin1String("made the program hold more than")))
            QSKIP("held memory is counted without the script engine's own allocator in this build");
#endif
        // Has to be set before the run starts; cleanup puts it back.
        ScriptRun::setBudgetMs(budgetMs);
        testsupport::CapturedLog log;
        // The output page is the form's first page, which is why the scripts can use getPage(0).
        Form::Handle form = formFrom(OutPage + script(code));
        QVERIFY(form);
        QElapsedTimer clock;
        clock.start();
        form->executeScripts();
        // Lies below the long budget of 120000 ms, so a run that lasts until that budget ends
        // counts as a failure.
        QVERIFY2(clock.elapsed() < 100000, "the run must end");
        if (!message.isEmpty())
            QVERIFY2(log.sink->contains(message), qPrintable(message));
        // Tests for null, not for empty: rows that are stopped pass QString() and say nothing
        // about the output.
        if (!out.isNull())
            QCOMPARE(outText(form.get()), out);
    }

    void guardedFunctionsKeepTheirResults()
    {
        // The string and array functions the run guards give what the engine's own give.
        const QString code = QStringLiteral(
            "var cyclic = [1]; cyclic.push(cyclic);"
            "var r = [[1, [2, 3], null, undefined, 'a'].join('-'), [3, 1, 2].sort().toString(), cyclic.join(),"
            " String([1, 2]), 'x'.concat(1, 'y'), 'abcabc'.replace(/b/g, '$&$&'),"
            " 'abc'.replace('b', function(m) { return m.toUpperCase(); }),"
            " JSON.stringify({a: [1, 2], b: 'x', c: {a: 1, d: 2}}, ['a', 'c']),"
            " JSON.stringify({a: 1, b: 2}, function(k, v) { return k == 'b' ? undefined : v; }),"
            " String.prototype.charAt.call(123, 0), [1, 2, 3].map(function(x) { return x * 2; }).join(''),"
            " [1, 2, 3].slice(1).concat([4], 5).join(''), 'a,b'.split(',').length, parseInt('42px'), isNaN('x'),"
            " 'a\\nb'.nl2br().length];"
            "try { [].reduce(function() {}); } catch (e) { r.push(e instanceof TypeError); }"
            "this.getPage(0).getElementById('out').setText(r.join('|'));");
        Form::Handle form = formFrom(OutPage + script(code));
        QVERIFY(form);
        form->executeScripts();
        // The entries follow the order of r. Null and undefined join as empty text, hence the
        // three dashes in "1-2,3---a", and an array that contains itself leaves its inner place
        // empty, "1,". The name list given to JSON.stringify also applies to nested objects, so d
        // is missing under c. The last entry shows that reduce on an empty array still throws a
        // TypeError that the script can catch.
        QCOMPARE(outText(form.get()), QStringLiteral("1-2,3---a|1,2,3|1,|1,2|x1y|abbcabbc|aBc|{\"a\":[1,2],\"c\":{\"a\":1}}|"
                                                     "{\"a\":1}|1|246|2345|2|42|true|8|true"));
    }

    void selfAddingAfterAddScriptsStopAtTheDepthLimit()
    {
        testsupport::CapturedLog log;
        // Every added page clones itself from its after-add script and adds the copy.
        Form::Handle form = formFrom(
            QStringLiteral("<page>") +
            script(QStringLiteral("trace.push('x'); this.form.add(this.clone());"), QStringLiteral("afterAdd")) +
            QStringLiteral("</page>") +
            script(QStringLiteral("trace = []; this.add(this.getPage(0).clone());")) + OutPage +
            script(QStringLiteral("trace = [trace.length + ' ' + this.getPageCount()];")) + traceOut());
        QVERIFY(form);
        form->executeScripts();
        // Qt Script's own limit on nested native calls (a RangeError) may end the chain
        // before the run's limit of 16 does; either way it ends, logged.
        const QStringList counts = outText(form.get()).split(QLatin1Char(' '));
        // The output is the number of after-add runs and the page count, separated by a space.
        // Without that form, the run ended before the last form scripts could write it.
        QCOMPARE(counts.size(), 2);
        // At least one after-add script must have run. Each further one runs inside the add call
        // of the one before, so their number is also the depth reached.
        QVERIFY(counts[0].toInt() >= 1 && counts[0].toInt() <= ScriptRun::MaxAddDepth);
        QVERIFY(log.sink->contains(QStringLiteral("nest at most 16")) ||
                log.sink->contains(QStringLiteral("RangeError: Maximum call stack size exceeded")));
    }

    void aSecondRunSeesFreshValues()
    {
        Form::Handle form = formFrom(OutPage + script(QStringLiteral(
                                                   "var out = this.getPage(0).getElementById('out');"
                                                   "out.setText(out.getText().indexOf('run') >= 0 ? 'second' : 'run');")));
        QVERIFY(form);
        form->executeScripts();
        // The element was empty, so the script found no "run" in it and wrote that word.
        QCOMPARE(outText(form.get()), QStringLiteral("run"));
        form->executeScripts();
        // The second run has to read the text the first one left in the document; a value kept
        // from the start of the first run would give "run" again.
        QCOMPARE(outText(form.get()), QStringLiteral("second"));
    }

    void aRunFromAnotherThreadWaitsForTheApplicationThread()
    {
        Form::Handle form = formFrom(OutPage + script(QStringLiteral("this.getPage(0).getElementById('out').setText('ran');")));
        QVERIFY(form);
        // The lambda holds its own handle, so the form stays alive while the thread uses it.
        QThread *caller = QThread::create([form]() { form->executeScripts(); });
        // Set in the caller thread through the direct connection. A queued one would look at the
        // text later and could miss that executeScripts had returned too early.
        bool doneWhenReturned = false;
        // Runs on the caller thread right after executeScripts returned there.
        connect(caller, &QThread::finished, caller,
                [&]() { doneWhenReturned = outText(form.get()) == QLatin1String("ran"); }, Qt::DirectConnection);
        caller->start();
        // This wait keeps handling events, which the run needs to get its turn on the application
        // thread. A plain wait on the thread here would leave both sides waiting for each other.
        QTRY_VERIFY_WITH_TIMEOUT(caller->isFinished(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(doneWhenReturned, 30000);
        // Must come after the thread has finished, because Qt ends the program when a running
        // QThread is destroyed.
        delete caller;
    }
};

// Creates the application object in the main thread, the one on which the threaded test expects
// its scripts to run.
QTEST_MAIN(TestScriptRun)
#include "tst_scriptrun.moc"
