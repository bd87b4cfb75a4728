// Names as line-based files write them: control characters and backslashes escaped, every
// other text as it is, so that two names never give one text.

#include "kernel/util/io/OneLineText.h"

#include <QtTest>

// Both tests are table driven: the first compares oneLine with the exact expected text, the second
// only asks that two similar names stay different after escaping.
class TestOneLineText : public QObject
{
    Q_OBJECT

private slots:
    void controlCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "upper jaw" << "upper jaw";
        // A backslash is doubled, so that it never reads as the start of an escape.
        QTest::newRow("backslashes and quotes") << "C:\\jaws\\\"upper\"" << "C:\\\\jaws\\\\\"upper\"";
        QTest::newRow("backslash and r") << "a\\rb" << "a\\\\rb";
        // The name holds a, backslash, carriage return and b. The backslash becomes two and the
        // carriage return becomes backslash r, so three backslashes stand before the r.
        QTest::newRow("backslash before a carriage return") << "a\\\rb" << "a\\\\\\rb";
        QTest::newRow("umlauts") << QString::fromUtf8("Unterkiefer \xc3\xbc") << QString::fromUtf8("Unterkiefer \xc3\xbc");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("line feed") << "evil\n7 7 7" << "evil\\n7 7 7";
        QTest::newRow("carriage return") << "a\rb" << "a\\rb";
        QTest::newRow("tab") << "a\tb" << "a\\tb";
        QTest::newRow("other C0") << QString("a") + QChar(0x01) + QChar(0x1f) << "a\\x01\\x1f";
        // Built from parts because a plain literal would end at its zero character.
        QTest::newRow("nul") << QString("a") + QChar(0) + "b" << "a\\x00b";
        QTest::newRow("C1") << QString("a") + QChar(0x85) << "a\\x85";
        // U+2028 and U+2029 lie above 0xff, so they take the form with u and four hex digits
        // instead of x and two.
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b" << "a\\u2028b";
        QTest::newRow("paragraph separator") << QString("a") + QChar(0x2029) << "a\\u2029";
    }
    void controlCharactersAreEscaped()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);
        const QString line = qel::io::oneLine(name);
        QCOMPARE(line, written);
        // Checked by Unicode category, independently of the expected column, so a wrong table
        // entry cannot let a line-breaking character through.
        for (const QChar c : line)
            QVERIFY(c.category() != QChar::Other_Control && c.category() != QChar::Separator_Line
                    && c.category() != QChar::Separator_Paragraph);
    }

    // Pairs a reader could not tell apart if a backslash were written single.
    void distinctNamesGiveDistinctText_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("carriage return / backslash r") << "a\rb" << "a\\rb";
        QTest::newRow("tab / backslash t") << "a\tb" << "a\\tb";
        QTest::newRow("line feed / backslash n") << "a\nb" << "a\\nb";
        QTest::newRow("C0 / backslash x") << QString("a") + QChar(0x01) << "a\\x01";
        QTest::newRow("line separator / backslash u") << QString("a") + QChar(0x2028) << "a\\u2028";
        // With single backslashes both names would be written as a, two backslashes and n.
        // Doubling gives three backslashes before the n for the first name and four for the
        // second.
        QTest::newRow("backslash and line feed / two backslashes and n") << "a\\\n" << "a\\\\n";
    }
    void distinctNamesGiveDistinctText()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Guards the table itself: a row with two equal names would make the next check
        // meaningless.
        QVERIFY(first != second);
        QVERIFY2(qel::io::oneLine(first) != qel::io::oneLine(second), qPrintable(qel::io::oneLine(first)));
    }
};

QTEST_GUILESS_MAIN(TestOneLineText)
#include "tst_onelinetext.moc"
