/*
 * Checks how script lines of the form name(argument,argument) are written and read back. Values
 * that would break a line are quoted, put together by ScriptLine::build and taken apart by
 * ScriptLine::parse, and must come out as they went in. Further tables hold lines that parse must
 * accept or refuse, and texts that can stand in a line without quotes. ParameterStringAnalyzer is
 * checked by itself for splitting at commas outside brackets and quotes. The tests share no state,
 * so their order does not matter.
 */
#include "kernel/main/script/ParameterStringAnalyzer.h"
#include "kernel/main/script/ScriptLine.h"

#include <QtTest>

using qel::main::ParameterStringAnalyzer;
using qel::main::ScriptArgument;
using qel::main::ScriptLine;

// Qt Test pairs a slot ending in _data with the slot of the same name: the first fills a table,
// the second runs once for each row.
class TestScriptLine : public QObject
{
    Q_OBJECT

private slots:
    // Quoting is kept to the values that need it. A blank inside the text is harmless, while
    // leading and trailing blanks need quotes, because parse trims an unquoted argument.
    void plainValuesStayPlain_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("name") << "Model_1";
        QTest::newRow("number") << "-1.5e-3";
        QTest::newRow("unix path") << "/home/user/scans/upper jaw.ply";
        QTest::newRow("windows path") << "C:/scans/lower.ply";
        QTest::newRow("inner blank") << "upper jaw";
        QTest::newRow("umlaut") << QString::fromUtf8("Oberkiefer_\xc3\xa4");
    }
    void plainValuesStayPlain()
    {
        QFETCH(QString, value);
        QVERIFY(!ScriptLine::needsQuoting(value));
        QCOMPARE(ScriptLine::quote(value), value);
    }

    void quotedValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("comma") << "a,b";
        QTest::newRow("parenthesis") << "model)";
        QTest::newRow("brackets") << "[x,y]";
        QTest::newRow("quote") << "say \"hi\"";
        QTest::newRow("backslash") << "C:\\scans\\a.ply";
        QTest::newRow("line break") << "first\nsecond";
        QTest::newRow("carriage return") << "a\r\nb";
        QTest::newRow("tab") << "a\tb";
        QTest::newRow("leading blank") << " lead";
        QTest::newRow("trailing blank") << "trail ";
        // An empty value needs quotes to be seen at all: name() has no arguments, so a lone empty
        // one would vanish.
        QTest::newRow("empty") << "";
        QTest::newRow("control character") << QString(QChar(0x01)) + "x";
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b";
        QTest::newRow("everything") << " /tmp/we,ird)(name]\"\\\n.ply ";
        // The text is a backslash, an n, a backslash and a quote. If quote left the backslashes
        // alone, unquote could read the first pair as an escape.
        QTest::newRow("escape lookalike") << "\\n\\\"";
    }
    void quotedValuesRoundTrip()
    {
        QFETCH(QString, value);
        QVERIFY(ScriptLine::needsQuoting(value));
        const QString quoted = ScriptLine::quote(value);
        QVERIFY(quoted.startsWith('"') && quoted.endsWith('"'));
        // A raw line break would end the script line in the middle, and parse refuses one, so
        // quoting has to replace it.
        QVERIFY(!quoted.contains('\n'));
        QVERIFY(!quoted.contains('\r'));
        QVERIFY(ScriptLine::isQuoted(quoted));
        bool ok = false;
        QCOMPARE(ScriptLine::unquote(quoted, &ok), value);
        QVERIFY(ok);

        // As the only argument, and between plain ones, it stays one argument.
        for (const QStringList &values : {QStringList{value}, QStringList{"a", value, "b"}}) {
            // With the value "a,b" the second list must give three arguments, not four.
            const QString line = ScriptLine::build("loadmodel", values);
            QString name;
            std::vector<ScriptArgument> arguments;
            QString error;
            QVERIFY2(ScriptLine::parse(line, &name, &arguments, &error), qPrintable(error));
            QCOMPARE(name, QString("loadmodel"));
            QCOMPARE(int(arguments.size()), values.size());
            for (int i = 0; i < values.size(); ++i)
                QCOMPARE(arguments[size_t(i)].value, values.at(i));
        }
    }

    void linesAsWrittenElsewhereStillRead_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no parentheses") << "viewscene" << "viewscene" << QStringList();
        QTest::newRow("empty parentheses") << "selectsceneelements()" << "selectsceneelements" << QStringList();
        // Blanks alone count as no argument, whereas an empty place between two commas, as in
        // x(a,,b) below, is kept as an empty string.
        QTest::newRow("blank parentheses") << "fittoview( )" << "fittoview" << QStringList();
        QTest::newRow("translate") << "translate(Model,1.5,-2,3e-05,0)" << "translate"
                                   << QStringList{"Model", "1.5", "-2", "3e-05", "0"};
        QTest::newRow("list argument") << "addchild(Group,[a,b,c])" << "addchild" << QStringList{"Group", "[a,b,c]"};
        QTest::newRow("rotate") << "rotate(Upper,0,0,1,90,1,0)" << "rotate"
                                << QStringList{"Upper", "0", "0", "1", "90", "1", "0"};
        QTest::newRow("upper case name") << "LoadProject(/tmp/p.qelproject)" << "loadproject"
                                         << QStringList{"/tmp/p.qelproject"};
        QTest::newRow("blanks around") << "  setlinecolor( Line , 0.5 ,1,0 )  " << "setlinecolor"
                                       << QStringList{"Line", "0.5", "1", "0"};
        QTest::newRow("empty middle argument") << "x(a,,b)" << "x" << QStringList{"a", "", "b"};
        QTest::newRow("nested list") << "x([[1,2],[3]],b)" << "x" << QStringList{"[[1,2],[3]]", "b"};
        // Quotes inside a list stay in the result, since only an argument that is quoted as a
        // whole is unquoted. Whoever takes the list apart still needs them to keep b,c together.
        QTest::newRow("quoted list item") << "x([a,\"b,c\"])" << "x" << QStringList{"[a,\"b,c\"]"};
    }
    void linesAsWrittenElsewhereStillRead()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(QStringList, arguments);
        QString parsedName;
        QStringList parsed;
        QString error;
        QVERIFY2(ScriptLine::parse(line, &parsedName, &parsed, &error), qPrintable(error));
        QCOMPARE(parsedName, name);
        QCOMPARE(parsed, arguments);
    }

    void malformedLinesAreRefused_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "";
        QTest::newRow("no name") << "(a,b)";
        QTest::newRow("missing close") << "load(a,b";
        QTest::newRow("unterminated quote") << "load(\"a,b)";
        QTest::newRow("text after close") << "load(a)x";
        QTest::newRow("second call") << "load(a);remove(b)";
        QTest::newRow("stray quote") << "load(a\"b)";
        QTest::newRow("unbalanced bracket") << "load([a,b)";
        // The parenthesis comes while the bracket is still open. Openings and closings are equal
        // in number here, so counting alone would not catch it; their order matters.
        QTest::newRow("wrong closing bracket") << "load([a)]";
        QTest::newRow("raw line break") << "load(a\nb)";
        QTest::newRow("text after quote") << "load(\"a\"b)";
        QTest::newRow("bad escape") << "load(\"a\\qb\")";
        QTest::newRow("name with dot") << "load.x(a)";
    }
    void malformedLinesAreRefused()
    {
        QFETCH(QString, line);
        QString name;
        std::vector<ScriptArgument> arguments;
        QString error;
        QVERIFY(!ScriptLine::parse(line, &name, &arguments, &error));
        QVERIFY(!error.isEmpty());
    }

    void quotedArgumentsAreMarked()
    {
        QString name;
        std::vector<ScriptArgument> arguments;
        QVERIFY(ScriptLine::parse("x(\"[a,b]\",[a,b],plain)", &name, &arguments));
        QCOMPARE(arguments.size(), size_t(3));
        // The first two arguments both read [a,b] once parsed; the quoted flag is what tells
        // literal text from a list.
        QVERIFY(arguments[0].quoted);
        QCOMPARE(arguments[0].value, QString("[a,b]"));
        QVERIFY(!arguments[1].quoted);
        QVERIFY(!arguments[2].quoted);
    }

    // Text survives when it can be put into a line without quotes and be read back unchanged as
    // one argument. So 1,2 fails by becoming two arguments, " 1" by losing its blank, and a quoted
    // text by losing its quotes.
    void convertedTextSurvivesOnlyWhenItIsOneArgument_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("survives");
        QTest::newRow("number") << "1.5e-07" << true;
        QTest::newRow("list") << "[1,2,3]" << true;
        QTest::newRow("list of quoted names") << "[a,\"b,c\"]" << true;
        QTest::newRow("colour") << "#ff0000" << true;
        QTest::newRow("two values") << "1,2" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("open list") << "[1,2" << false;
        QTest::newRow("closing parenthesis") << "1)" << false;
        QTest::newRow("quoted") << "\"a\"" << false;
        QTest::newRow("line break") << "1\n2" << false;
        QTest::newRow("outer blanks") << " 1" << false;
    }
    void convertedTextSurvivesOnlyWhenItIsOneArgument()
    {
        QFETCH(QString, text);
        QFETCH(bool, survives);
        QCOMPARE(ScriptLine::survivesAsArgument(text), survives);
    }

    void listsQuoteTheirItems()
    {
        QCOMPARE(ScriptLine::list(QStringList{"a", "b c", "d,e"}), QString("[a,b c,\"d,e\"]"));
        QCOMPARE(ScriptLine::list(QStringList{}), QString("[]"));
        // Seventeen significant digits are enough to get the same double back, which is why 0.1 is
        // written as 0.10000000000000001 while 1.5 stays short.
        QCOMPARE(ScriptLine::list(std::vector<double>{1.5, -2, 0.1}), QString("[1.5,-2,0.10000000000000001]"));
        // join puts its arguments in as they are, although needsQuoting holds for a text in
        // brackets; this is how a ready-made list stays a list.
        QCOMPARE(ScriptLine::join("transform", {"M", "[1,2]"}), QString("transform(M,[1,2])"));
    }

    // Items keep their brackets, quotes and escapes; only the blanks around them go. Malformed
    // text still yields its items along with the false return, in these rows the whole text as one
    // item.
    void analyzerSplitsAtTopLevelCommas_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("blank") << "  " << QStringList() << true;
        QTest::newRow("simple") << "1, 2 ,3" << QStringList{"1", "2", "3"} << true;
        QTest::newRow("brackets kept") << "a,[b,c],(d,e)" << QStringList{"a", "[b,c]", "(d,e)"} << true;
        QTest::newRow("quotes kept") << "\"a,b\",c" << QStringList{"\"a,b\"", "c"} << true;
        QTest::newRow("escaped quote") << "\"a\\\",b\",c" << QStringList{"\"a\\\",b\"", "c"} << true;
        QTest::newRow("trailing comma") << "a," << QStringList{"a", ""} << true;
        QTest::newRow("open bracket") << "[a,b" << QStringList{"[a,b"} << false;
        // Each kind of bracket is balanced by itself here, but ] arrives while ( is the innermost
        // one open.
        QTest::newRow("crossed brackets") << "[a,(b],c)" << QStringList{"[a,(b],c)"} << false;
        QTest::newRow("open quote") << "\"a,b" << QStringList{"\"a,b"} << false;
    }
    void analyzerSplitsAtTopLevelCommas()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QFETCH(bool, wellFormed);
        QStringList found;
        QCOMPARE(ParameterStringAnalyzer::findParameters(text, &found), wellFormed);
        QCOMPARE(found, items);
    }
};

// A QCoreApplication is enough, as these tests only handle text.
QTEST_GUILESS_MAIN(TestScriptLine)
#include "tst_scriptline.moc"
