/*
 * Pins down the byte layout of the savepoint entry and what its reader does with damaged data. An
 * entry is a header of magic, version and record count, followed by the records. entryOf() writes
 * savepoints to memory, and readEntry() reads bytes back and gathers the result, the savepoints
 * and the progress in a ReadOutcome. Savepoints are handed over one by one through a callback, so
 * those completed before a damaged spot are kept.
 */
#include "marrable/Savepoint.h"
#include "marrable/SavepointEntry.h"

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include <memory>
#include <vector>

using qel::history::Savepoint;
using qel::history::SavepointEntry;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Writing only borrows the savepoints; the tests pass the addresses of local objects.
QByteArray entryOf(const std::deque<Savepoint *> &savepoints)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SavepointEntry::write(&buffer, savepoints);
    return buffer.data();
}

// Collects what one read reports. It owns the savepoints through unique pointers, so it can be
// moved but not copied.
struct ReadOutcome
{
    SavepointEntry::ReadResult result;
    // In the order of reading. The reader gives each savepoint away, and the receiver has to free
    // it.
    std::vector<std::unique_ptr<Savepoint>> savepoints;
    QList<int> progress;
};

ReadOutcome readEntry(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    ReadOutcome outcome;
    outcome.result = SavepointEntry::read(
        &buffer, [&outcome](Savepoint *s) { outcome.savepoints.emplace_back(s); },
        [&outcome](int percent) { outcome.progress << percent; });
    return outcome;
}

} // namespace

// Lets the test table carry the result type in a QVariant. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(SavepointEntry::ReadResult)

class TestSavepointEntry : public QObject
{
    Q_OBJECT
private slots:
    void emptyEntryIsTwelveBytes()
    {
        QCOMPARE(entryOf({}), hex("AB CD 00 FF 00 00 00 01 00 00 00 00"));
    }

    void recordLayoutIsBigEndianQt46()
    {
        Savepoint first(QStringLiteral("A"));
        first.addData(QStringLiteral("t"), QByteArray("xy"));
        first.addData(QStringLiteral("b"), QByteArray());
        Savepoint second(QStringLiteral("B"));
        second.addData(QStringLiteral("t"), QByteArray("\x01", 1));

        // A string is its length in bytes and then UTF-16, so "A" is 00 00 00 02 00 41. Block data
        // is a length and the raw bytes, so "xy" is 00 00 00 02 78 79. Block "b" was added last
        // but comes first, and its default-constructed QByteArray is null, which QDataStream marks
        // with the length FF FF FF FF instead of zero.
        const QByteArray expected = hex("AB CD 00 FF 00 00 00 01 00 00 00 02"
                                        // record "A": version, name, two blocks in name order
                                        "00 00 00 01 00 00 00 02 00 41 00 00 00 02"
                                        "00 00 00 02 00 62 FF FF FF FF"
                                        "00 00 00 02 00 74 00 00 00 02 78 79"
                                        // record "B"
                                        "00 00 00 01 00 00 00 02 00 42 00 00 00 01"
                                        "00 00 00 02 00 74 00 00 00 01 01");
        QCOMPARE(entryOf({&first, &second}), expected);
    }

    void roundTripKeepsOrderNamesAndBlocks()
    {
        Savepoint first(QStringLiteral("first"));
        first.addData(QStringLiteral("positions"), QByteArray("<matricies/>"));
        first.addData(QStringLiteral("selection"), QByteArray(300, '\xAA'));
        Savepoint second(QStringLiteral("zweiter \u00fc"));
        // The length is given because the data begins with a zero byte, where a plain C string
        // would end.
        second.addData(QStringLiteral("trajectory"), QByteArray("\0\1\2", 3));

        ReadOutcome outcome = readEntry(entryOf({&first, &second}));
        QCOMPARE(outcome.result, SavepointEntry::ReadResult::Ok);
        QCOMPARE(int(outcome.savepoints.size()), 2);
        QCOMPARE(outcome.savepoints[0]->getName(), first.getName());
        QCOMPARE(outcome.savepoints[0]->getTypes(), first.getTypes());
        QCOMPARE(outcome.savepoints[0]->getData(QStringLiteral("selection")), QByteArray(300, '\xAA'));
        QCOMPARE(outcome.savepoints[1]->getName(), second.getName());
        QCOMPARE(outcome.savepoints[1]->getData(QStringLiteral("trajectory")), QByteArray("\0\1\2", 3));
        // Progress is reported ahead of each record as the share already done: 0 of 2 is 0, 1 of 2
        // is 50. There is no closing 100.
        QCOMPARE(outcome.progress, (QList<int>{0, 50}));
    }

    void damagedEntries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<SavepointEntry::ReadResult>("result");
        QTest::addColumn<QStringList>("loadedNames");

        const QByteArray recordA = hex("00 00 00 01 00 00 00 02 00 41 00 00 00 01"
                                       "00 00 00 02 00 74 00 00 00 01 07");
        QTest::newRow("foreign magic") << hex("12 34 56 78 00 00 00 01 00 00 00 00")
                                       << SavepointEntry::ReadResult::InvalidMagic << QStringList();
        QTest::newRow("foreign version") << hex("AB CD 00 FF 00 00 00 02 00 00 00 00")
                                         << SavepointEntry::ReadResult::InvalidVersion << QStringList();
        // Without any bytes the magic check fails first, so the result is not Truncated.
        QTest::newRow("empty data") << QByteArray() << SavepointEntry::ReadResult::InvalidMagic << QStringList();
        QTest::newRow("count without records")
            << hex("AB CD 00 FF 00 00 00 01 FF FF FF FF") << SavepointEntry::ReadResult::Truncated << QStringList();
        // The count says 65536 but a single record follows. That record is delivered all the same,
        // and the result tells that more was promised.
        QTest::newRow("count beyond records")
            << hex("AB CD 00 FF 00 00 00 01 00 01 00 00") + recordA
            << SavepointEntry::ReadResult::Truncated << QStringList{QStringLiteral("A")};
        // The last three bytes are the block's one data byte and half of its length field, so the
        // cut falls inside the length. The unfinished savepoint is not delivered.
        QTest::newRow("record cut in a block")
            << hex("AB CD 00 FF 00 00 00 01 00 00 00 01") + recordA.left(recordA.size() - 3)
            << SavepointEntry::ReadResult::Truncated << QStringList();
        // The data ends right after a block count of 2147483647. Reading has to stop at the end of
        // the data and not trust the count.
        QTest::newRow("huge block count")
            << hex("AB CD 00 FF 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 02 00 41 7F FF FF FF")
            << SavepointEntry::ReadResult::Truncated << QStringList();
        // A record with a foreign version: reading goes on right after that version.
        QTest::newRow("foreign record version then a record")
            << hex("AB CD 00 FF 00 00 00 01 00 00 00 02 00 00 00 07") + recordA
            << SavepointEntry::ReadResult::Ok << QStringList{QStringLiteral("A")};
    }

    void damagedEntries()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(SavepointEntry::ReadResult, result);
        QFETCH(QStringList, loadedNames);

        ReadOutcome outcome = readEntry(bytes);
        QCOMPARE(outcome.result, result);
        QStringList names;
        for (const auto &savepoint : outcome.savepoints)
            names << savepoint->getName();
        // Compares the names as well as the result, since a truncated entry may still deliver
        // savepoints.
        QCOMPARE(names, loadedNames);
    }

    void recordWithEmptyNameGetsGeneratedName()
    {
        // The record's name has length zero, so the savepoint makes up a name as it does when
        // created without one.
        const QByteArray bytes = hex("AB CD 00 FF 00 00 00 01 00 00 00 01"
                                     "00 00 00 01 00 00 00 00 00 00 00 01"
                                     "00 00 00 02 00 74 00 00 00 01 07");
        ReadOutcome outcome = readEntry(bytes);
        QCOMPARE(int(outcome.savepoints.size()), 1);
        QVERIFY(outcome.savepoints[0]->getName().startsWith(QStringLiteral("Savepoint ")));
        // The prefix "Savepoint " has 10 characters; anything longer means that something follows
        // it.
        QVERIFY(outcome.savepoints[0]->getName().size() > 10);
    }
};

// Nothing here needs a window system, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestSavepointEntry)
#include "tst_savepointentry.moc"
