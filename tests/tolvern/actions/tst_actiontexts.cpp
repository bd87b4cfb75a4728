// The texts of update actions, read by hand: plug-in calls and registry conditions.

#include "tolvern/actions/CallText.h"
#include "tolvern/actions/Registry.h"

#include <QtTest>

using tolvern::CallText;
using tolvern::RegistrySpec;

// Feeds sample texts to CallText::parse and RegistrySpec::parse and compares the fields they fill
// in. Each parser has a table slot and a check slot, and Qt Test runs the check once for each row
// of the table with the same name. A row marked as not parsed ends at the parse result, so its
// remaining columns are placeholders.
class TestActionTexts : public QObject
{
    Q_OBJECT

private slots:
    void calls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("function");
        QTest::addColumn<bool>("hasArguments");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("arguments in order") << "tool.fix(a,b,c)" << true << "tool" << "fix" << true << QStringList{"a", "b", "c"};
        QTest::newRow("no parentheses") << "tool.fix" << true << "tool" << "fix" << false << QStringList();
        // An argument list needs at least one argument. Without one the call still parses, but
        // everything after the dot, parentheses included, becomes the function name and
        // hasArguments stays false.
        QTest::newRow("empty parentheses") << "tool.fix()" << true << "tool" << "fix()" << false << QStringList();
        // The first dot ends the library name, so the later dot in "x.y" stays in its argument.
        QTest::newRow("folder in library") << "extra/tool.run(x.y,-_)" << true << "extra/tool" << "run" << true
                                           << QStringList{"x.y", "-_"};
        // One comma at the end is tolerated and adds no empty argument.
        QTest::newRow("trailing comma") << "t.f(a,)" << true << "t" << "f" << true << QStringList{"a"};
        // An empty argument between two others spoils the whole list: "f(a,,b)" comes back as the
        // function name rather than as two arguments.
        QTest::newRow("double comma") << "t.f(a,,b)" << true << "t" << "f(a,,b)" << false << QStringList();
        QTest::newRow("blank in argument") << "t.f(a b)" << true << "t" << "f(a b)" << false << QStringList();
        QTest::newRow("slash in argument") << "t.f(/etc)" << true << "t" << "f(/etc)" << false << QStringList();
        QTest::newRow("text after )") << "t.f(a)x" << true << "t" << "f(a)x" << false << QStringList();
        QTest::newRow("no dot") << "toolfix(a)" << false << "" << "" << false << QStringList();
        // An argument of 5000 characters must come back whole, and the comma after it must not
        // cost the match.
        QTest::newRow("long nested run") << "t.f(" + QString(5000, 'a') + ",)" << true << "t" << "f" << true
                                         << QStringList{QString(5000, 'a')};
    }
    void calls()
    {
        QFETCH(QString, text);
        QFETCH(bool, parsed);
        QFETCH(QString, library);
        QFETCH(QString, function);
        QFETCH(bool, hasArguments);
        QFETCH(QStringList, arguments);
        CallText call;
        QCOMPARE(CallText::parse(text, &call), parsed);
        if (!parsed)
            return;
        QCOMPARE(call.library, library);
        QCOMPARE(call.function, function);
        QCOMPARE(call.hasArguments, hasArguments);
        QCOMPARE(call.arguments, arguments);
    }

    void specs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // "-" for none
        // A separator at the end names the key itself, so the value name is empty; without one,
        // the last part is the value name, as in the next row.
        QTest::newRow("key") << "HKCU/Software/Vendor/Tool/" << true << "Software/Vendor/Tool" << "" << "-";
        QTest::newRow("value") << "HKLM/Software/Vendor/Tool/InstallDir" << true << "Software/Vendor/Tool" << "InstallDir" << "-";
        // Only the first "#" separates the expected text. "Version#2.1#x" therefore gives the
        // value "Version" and the text "2.1#x".
        QTest::newRow("expected text") << "HKLM/Software/Vendor/Tool/Version#2.1#x" << true << "Software/Vendor/Tool"
                                       << "Version" << "2.1#x";
        // Backslashes and slashes may be mixed; the key comes back with slashes only.
        QTest::newRow("any separator") << "HKCU\\Software/Tool/" << true << "Software/Tool" << "" << "-";
        QTest::newRow("other root") << "HKCR/Software/" << false << "" << "" << "-";
    }
    void specs()
    {
        QFETCH(QString, text);
        QFETCH(bool, parsed);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        RegistrySpec spec;
        QCOMPARE(RegistrySpec::parse(text, &spec), parsed);
        if (!parsed)
            return;
        QCOMPARE(spec.key, key);
        QCOMPARE(spec.valueName, value);
        // The "-" column stands for hasExpected being false, which an empty string could not
        // express unambiguously.
        QCOMPARE(spec.hasExpected, expected != "-");
        if (spec.hasExpected)
            QCOMPARE(spec.expected, expected);
    }
};

QTEST_GUILESS_MAIN(TestActionTexts)
#include "tst_actiontexts.moc"
