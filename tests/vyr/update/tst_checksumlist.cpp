// The checksum-list reader: which lines become entries, under which path, and which win.

#include "vyr/update/ChecksumList.h"

#include <QtTest>

using vyr::update::ChecksumList;

namespace {
// Feeds short byte texts to ChecksumList::parse and compares the entries, the rejected lines and
// the accepted lines it yields. lines() runs once for each row of lines_data(), while the last
// test parses a text of its own to check line numbers. A and B are two different digests of 32
// characters, so a result shows which line it came from.
const QByteArray A = "0123456789abcdef0123456789abcdef";
const QByteArray B = "fedcba9876543210fedcba9876543210";
} // namespace

class TestChecksumList : public QObject
{
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The order matters: "plain" names qel first, yet expects plugins/libx.so first.
        QTest::addColumn<QStringList>("entries"); // "path=digest", ordered by path
        QTest::addColumn<int>("rejected");

        QTest::newRow("plain") << QByteArray(A + " *qel\n" + B + " *plugins/libx.so\n")
                               << QStringList{"plugins/libx.so=" + B, "qel=" + A} << 0;
        QTest::newRow("CRLF and blanks around") << QByteArray("  " + A + " *qel \r\n\r\n")
                                                << QStringList{"qel=" + A} << 0;
        // Skipped lines are not rejected ones, so the count stays 0, and the entry behind "#" must
        // not be read.
        QTest::newRow("comments and empty lines") << QByteArray("# list\n\n   \n#" + A + " *qel\n")
                                                  << QStringList() << 0;
        QTest::newRow("upper-case digest") << QByteArray(A.toUpper() + " *qel\n") << QStringList() << 1;
        QTest::newRow("blank in path") << QByteArray(A + " *my file\n") << QStringList() << 1;
        QTest::newRow("two blanks") << QByteArray(A + "  *qel\n") << QStringList() << 1;
        QTest::newRow("no star") << QByteArray(A + " qel\n") << QStringList() << 1;
        // "./" goes before the path becomes a key, so both lines share one key and B replaces A
        // without a rejection.
        QTest::newRow("leading ./ dropped, later wins")
            << QByteArray(A + " *./plugins/x.dll\n" + B + " *plugins/x.dll\n") << QStringList{"plugins/x.dll=" + B} << 0;
        // The prefix now sits on the later line, which shows that position decides and not
        // spelling.
        QTest::newRow("earlier loses either way")
            << QByteArray(B + " *plugins/x.dll\n" + A + " *./plugins/x.dll\n") << QStringList{"plugins/x.dll=" + A} << 0;
        QTest::newRow("backslashes kept") << QByteArray(A + " *plugins\\x.dll\n")
                                          << QStringList{"plugins\\x.dll=" + A} << 0;
        // 33 characters stand before the blank; the digest is the last 32, so the leading x is
        // passed over.
        QTest::newRow("search not anchored at the start")
            << QByteArray("x" + A + " *qel\n") << QStringList{"qel=" + A} << 0;
        // Without "./" the path is empty, which makes the line a rejected one.
        QTest::newRow("only ./") << QByteArray(A + " *./\n") << QStringList() << 1;
        // Ten digits and the letters a to v make 32 characters: length and lower case count, not
        // hexadecimal range.
        QTest::newRow("letters beyond f") << QByteArray("0123456789abcdefghijklmnopqrstuv *qel\n")
                                          << QStringList{"qel=0123456789abcdefghijklmnopqrstuv"} << 0;
        QTest::newRow("non-ASCII letters in the path")
            << QByteArray(A + " *f\xc3\xbcr.txt\n") << QStringList{QString::fromUtf8("f\xc3\xbcr.txt=") + A} << 0;
        QTest::newRow("no final line feed") << QByteArray(A + " *qel") << QStringList{"qel=" + A} << 0;
    }

    void lines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, entries);
        QFETCH(int, rejected);
        const ChecksumList list = ChecksumList::parse(text);
        QStringList got;
        // QCOMPARE on lists is sensitive to order, so this also checks that entries() iterates by
        // path.
        for (auto it = list.entries().cbegin(); it != list.entries().cend(); ++it)
            got << it.key() + QLatin1Char('=') + it.value();
        QCOMPARE(got, entries);
        QCOMPARE(list.rejectedLines().size(), rejected);
    }

    void acceptedAndRejectedLinesKeepTheirPlace()
    {
        // Numbers start at 1 and empty lines count: junk is 1, a is 2, the gap is 3 and b is 4.
        const ChecksumList list = ChecksumList::parse(QByteArray("junk\n" + A + " *a\n\n" + B + " *./b\n"));
        QCOMPARE(list.rejectedLines().size(), 1);
        QCOMPARE(list.rejectedLines().front().number, 1);
        QCOMPARE(list.rejectedLines().front().text, QStringLiteral("junk"));
        QCOMPARE(list.acceptedLines().size(), 2);
        QCOMPARE(list.acceptedLines().at(1).number, 4);
        QCOMPARE(list.acceptedLines().at(1).path, QStringLiteral("b"));
        QCOMPARE(list.acceptedLines().at(1).digest, QString::fromLatin1(B));
    }
};

QTEST_MAIN(TestChecksumList)
#include "tst_checksumlist.moc"
