/*
 * Checks loopchecks::instrument, which puts a call of a named function into the loop conditions of
 * script text. One table compares the rewritten text with the expected text, including code that
 * looks like a loop but must stay as it is. The other runs each script both plain and rewritten in
 * the same engine and compares the results.
 */
#include "quarrow/report/scripts/LoopChecks.h"

#include <QScriptEngine>
#include <QtTest>

using namespace qel::diagram::report;

class TestLoopChecks : public QObject
{
    Q_OBJECT

private slots:
    void rewrites_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        // The comma operator evaluates c() and then yields its right operand, so the value of the
        // condition does not change.
        QTest::newRow("while") << "while(true){}" << "while(c(), true){}";
        QTest::newRow("do while") << "do{}while (a, b);" << "do{}while (c(), a, b);";
        // An empty for condition counts as true. The explicit true keeps that meaning, since c()
        // alone could yield undefined and end the loop.
        QTest::newRow("for, empty condition") << "for(;;){}" << "for(;c(), true;){}";
        // The call goes directly behind the first semicolon and the original space stays, which
        // explains the two spaces.
        QTest::newRow("for, condition") << "for (var i = 0; i < n; ++i) x();" << "for (var i = 0;c(),  i < n; ++i) x();";
        QTest::newRow("for in") << "for (var k in o) {}" << "for (var k in o) {}";
        // Semicolons inside the function's braces do not separate the parts of the for head.
        QTest::newRow("function in a for head")
            << "for (var f = function(){ a; b; }; f(); ) {}" << "for (var f = function(){ a; b; };c(),  f(); ) {}";
        QTest::newRow("nested") << "while (x) { for (;y;) {} }" << "while (c(), x) { for (;c(), y;) {} }";
        // After a dot, with or without spaces, the word is a member name and no loop.
        QTest::newRow("member named while") << "o.while(1); o . for (2)" << "o.while(1); o . for (2)";
        QTest::newRow("strings") << "s = 'while(1){}' + \"for(;;)\"" << "s = 'while(1){}' + \"for(;;)\"";
        QTest::newRow("escaped quote") << "s = 'a\\'while(1)'; while(1);" << "s = 'a\\'while(1)'; while(c(), 1);";
        QTest::newRow("comments") << "// while(1)\n/* for(;;) */ while(1);" << "// while(1)\n/* for(;;) */ while(c(), 1);";
        // The slash inside the brackets does not end the expression; the real loop behind it must
        // still be found.
        QTest::newRow("regular expression") << "r = /while(1)[/]/g; while(1);" << "r = /while(1)[/]/g; while(c(), 1);";
        // A slash after an operand divides. Taken as the start of a regular expression, it would
        // hide the while up to the next slash.
        QTest::newRow("division") << "x = a / b; while (x / 2 > 1) x = x / 2;" << "x = a / b; while (c(), x / 2 > 1) x = x / 2;";
        QTest::newRow("identifier containing the word") << "forward(); awhile = 1;" << "forward(); awhile = 1;";
        // Text that breaks off inside a condition must still come back, without a failure or an
        // endless scan.
        QTest::newRow("unfinished") << "while (" << "while (c(), ";
    }

    void rewrites()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(loopchecks::instrument(code, QStringLiteral("c")), expected);
    }

    void validCodeStaysValidAndBehavesTheSame_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("counting") << "var s = 0; for (var i = 0; i < 10; ++i) s += i; s";
        QTest::newRow("while with comma") << "var i = 0, j = 0; while (i++, i < 5) j += i; j";
        QTest::newRow("do while") << "var i = 0; do { i += 2; } while (i < 7); i";
        QTest::newRow("break out of for(;;)") << "var i = 0; for (;;) { if (++i > 3) break; } i";
        QTest::newRow("labels and continue")
            << "var n = 0; outer: for (var i = 0; i < 3; ++i) { for (var j = 0; j < 3; ++j) { if (j == 1) continue outer; ++n; } } n";
        QTest::newRow("for in") << "var o = {a: 1, b: 2}, k, t = ''; for (k in o) t += k; t";
        QTest::newRow("regex and division") << "var x = 8 / 2; var r = /a\\/b/.test('a/b'); x + String(r)";
        QTest::newRow("object literal and loop") << "var o = {'while': 1}; var i = 0; while (i < o['while'] + 1) ++i; i";
    }

    void validCodeStaysValidAndBehavesTheSame()
    {
        QFETCH(QString, code);
        QScriptEngine engine;
        // Returns undefined on purpose: a rewrite that used the result of c as the condition would
        // change the outcome.
        engine.globalObject().setProperty(QStringLiteral("c"), engine.newFunction([](QScriptContext *, QScriptEngine *e) {
            return e->undefinedValue();
        }));
        const QString rewritten = loopchecks::instrument(code, QStringLiteral("c"));
        QCOMPARE(QScriptEngine::checkSyntax(rewritten).state(), QScriptSyntaxCheckResult::Valid);
        // Both runs share one global object. The scripts set the variables they read, so the
        // second run does not build on values left by the first.
        const QScriptValue plain = engine.evaluate(code);
        const QScriptValue checked = engine.evaluate(rewritten);
        QVERIFY(!engine.hasUncaughtException());
        QCOMPARE(checked.toString(), plain.toString());
    }
};

QTEST_GUILESS_MAIN(TestLoopChecks)
#include "tst_loopchecks.moc"
