/*
 * Checks the text of the script lines built for selections and transforms, then feeds lines back
 * through ScriptLine::parse to see that the same arguments come out. Point coordinates are written
 * with six significant digits, while matrix entries keep enough digits to restore the number.
 */
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/gui/PickLines.h"
#include "tests/ostrel/SceneTestSupport.h"

#include <QtTest>

using namespace qel::gui::picklines;
using qel::main::ScriptLine;

/// The lines views hand to the framework: exact texts, and names that cannot break them.
class TestPickLines : public QObject
{
    Q_OBJECT

private slots:
    void linesForPlainNames_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("element") << elementLine("selectsceneelements", "Jaw") << "selectsceneelements([Jaw])";
        QTest::newRow("face") << faceLine("selectface", "Jaw", 1234) << "selectface(Jaw,1234)";
        // Six significant digits: 1234567 is written as 1.23457e+06, while 1.5 and -2.25 come out
        // exact.
        QTest::newRow("point") << pointLine("selectpoint", "Jaw", 1.5, -2.25, 1234567.0, 7)
                               << "selectpoint(Jaw,[1.5,-2.25,1.23457e+06],7)";
    }
    void linesForPlainNames()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(line, expected);
    }

    void namesWithSeparatorsStayOneArgument_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("comma") << "upper, left";
        // Unescaped, this name would close the list and the call and put a second command into the
        // line.
        QTest::newRow("brackets") << "a]),removesceneelement(b";
        QTest::newRow("quote") << "say \"hi\"";
    }
    void namesWithSeparatorsStayOneArgument()
    {
        QFETCH(QString, name);
        QString script;
        QStringList args;
        QVERIFY(ScriptLine::parse(faceLine("selectface", name, 3), &script, &args));
        QCOMPARE(script, QStringLiteral("selectface"));
        QCOMPARE(args, (QStringList{name, "3"}));

        std::vector<qel::main::ScriptArgument> parsed;
        QVERIFY(ScriptLine::parse(elementLine("selectsceneelements", name), &script, &parsed));
        // The bracketed list is a single argument, so a bracket or comma in the name must not
        // split it.
        QCOMPARE(int(parsed.size()), 1);

        QVERIFY(ScriptLine::parse(pointLine("selectpoint", name, 1, 2, 3, 4), &script, &args));
        // Name, bracketed point and face number; the commas inside the point's brackets do not
        // separate arguments.
        QCOMPARE(args.size(), 3);
        QCOMPARE(args.first(), name);
    }

    void transformLineCarriesTheMatrixInStorageOrder()
    {
        scenetest::TestElement element("Upper jaw");
        qel::scene::SceneElement::Matrix m = qel::scene::SceneElement::Matrix::translation(1.0 / 3.0, -2, 1e-9);
        element.setTransformMatrix(m);
        const QString line = transformLine(element);
        QString script;
        QStringList args;
        QVERIFY(ScriptLine::parse(line, &script, &args));
        QCOMPARE(script, QStringLiteral("transform"));
        QCOMPARE(args.size(), 2);
        QCOMPARE(args[0], QStringLiteral("Upper jaw"));
        // Strips the outer brackets, leaving sixteen numbers separated by commas.
        const QStringList entries = args[1].mid(1, args[1].size() - 2).split(',');
        QCOMPARE(entries.size(), 16);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(entries[i].toDouble(), m.data()[i]);
        // Column by column, entry 12 is the x translation, here 1/3. The loop compares numbers
        // with a tolerance, so this text check pins the sixteen digits.
        QCOMPARE(entries[12], QStringLiteral("0.3333333333333333"));
    }
};

QTEST_MAIN(TestPickLines)
#include "tst_picklines.moc"
