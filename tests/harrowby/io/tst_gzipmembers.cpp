/*
 * Checks the gzip writer and reader against each other, against the gzip tool and against
 * VyrGZFile, then feeds the reader damaged streams and the writer a device that fails. Most tests
 * take repeatable data from sample(), pass it through compress() into memory and read it back with
 * decompress(), which hands over the reader's error text. The sizes of writes, reads and blocks
 * are chosen so that their boundaries do not fall together. In the failure tests both the failure
 * and the wording of its message count.
 */
#include "ToolProcess.h"
#include "harrowby/io/GzipMembers.h"

#include "kernel/util/io/VyrGZFile.h"

#include <QBuffer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <new>

using qel::project::GzipMembersReader;
using qel::project::GzipMembersWriter;

namespace {

QByteArray sample(int size)
{
    // Half noise, half repetition: both the stored and the matched paths of deflate run.
    QByteArray data(size, 0);
    // The fixed seed gives the same bytes on each run, so the damage done at fixed offsets further
    // down is repeatable too. Bytes 0 to 4095 run through the letters a to m, 4096 to 8191 are
    // noise, and so on in turn.
    QRandomGenerator random(7);
    for (int i = 0; i < size; ++i)
        data[i] = (i / 4096) % 2 ? char(random.bounded(256)) : char('a' + i % 13);
    return data;
}

// Returns the compressed stream, or an empty array if opening or finishing fails. Even empty input
// must give some bytes, so callers can take an empty result as a failure.
QByteArray compress(const QByteArray &data, int threads, qint64 blockSize)
{
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::WriteOnly);
    GzipMembersWriter writer(&target, 6, threads, blockSize);
    if (!writer.open(QIODevice::WriteOnly))
        return QByteArray();
    // Uneven write sizes cross the block boundaries in every way.
    for (int at = 0; at < data.size();) {
        // The write size grows with the position: 1000 bytes at 0, 2000 at 1000, 4000 at 3000. At
        // 63000 it is 64000, which crosses the end of a 65536-byte block. The size can reach
        // 78776, more than such a block holds.
        const int n = std::min(data.size() - at, 1000 + at % 77777);
        writer.write(data.constData() + at, n);
        at += n;
    }
    return writer.finish() ? out : QByteArray();
}

// Returns true only when the reader comes to a clean end. error is set on failure alone, and data
// may then hold what was read before the damage.
bool decompress(const QByteArray &gz, QByteArray *data, QString *error)
{
    QBuffer source;
    source.setData(gz);
    GzipMembersReader reader(&source);
    if (!reader.open(QIODevice::ReadOnly)) {
        *error = reader.errorString();
        return false;
    }
    data->clear();
    // 5000 does not divide 65536, so reads also run across the point where one member ends and the
    // next begins.
    char chunk[5000];
    for (;;) {
        const qint64 n = reader.read(chunk, sizeof chunk);
        if (n < 0) {
            *error = reader.errorString();
            return false;
        }
        // Zero means the end of the stream and a negative count an error; taking the two together
        // would let a truncated file pass as complete.
        if (n == 0)
            return true;
        data->append(chunk, int(n));
    }
}

QByteArray runTool(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.setProcessEnvironment(testsupport::toolEnvironment());
    process.start(program, arguments);
    process.write(input);
    // Closing the channel gives the tool its end of input; without it gzip would go on waiting for
    // more.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // A failed tool gives the text "failed" and not an empty array, because empty output is the
    // right answer for the empty sample.
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray("failed");
}

/// A device that runs out of memory on every write.
class ThrowingDevice : public QIODevice
{
public:
    // Opens itself, so that a test can pass it to a writer as it is.
    ThrowingDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Throws the exception that a failed allocation would, at a point the test controls, without
    // using up any memory.
    qint64 writeData(const char *, qint64) override { throw std::bad_alloc(); }
};

} // namespace

class TestGzipMembers : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("blockSize");
        // The sizes cover no data at all, less than one block, four full blocks with nothing left
        // over, and 3000001 bytes, which make 45 full blocks and one of 50881 bytes shared among
        // eight threads.
        QTest::newRow("empty") << 0 << 4 << qint64(65536);
        QTest::newRow("one block, one thread") << 1000 << 1 << qint64(65536);
        QTest::newRow("exact blocks") << 4 * 65536 << 3 << qint64(65536);
        QTest::newRow("many blocks, many threads") << 3000001 << 8 << qint64(65536);
        QTest::newRow("default blocks") << 2500000 << 0 << GzipMembersWriter::DefaultBlockSize;
    }

    void roundTrip()
    {
        QFETCH(int, size);
        QFETCH(int, threads);
        QFETCH(qint64, blockSize);
        const QByteArray data = sample(size);
        const QByteArray gz = compress(data, threads, blockSize);
        QVERIFY(!gz.isEmpty());
        QByteArray back;
        QString error;
        QVERIFY2(decompress(gz, &back, &error), qPrintable(error));
        QCOMPARE(back, data);
        // Standard gzip reads every member and checks each.
        QCOMPARE(runTool(QStringLiteral("gzip"), {QStringLiteral("-dc")}, gz), data);
    }

    void readsWhatOthersWrite()
    {
        const QByteArray data = sample(300000);
        QByteArray back;
        QString error;
        // The tool knows nothing of this writer's blocks, so the reader has to manage an ordinary
        // gzip stream as well.
        QVERIFY2(decompress(runTool(QStringLiteral("gzip"), {QStringLiteral("-c")}, data), &back, &error), qPrintable(error));
        QCOMPARE(back, data);

        QByteArray framework;
        QBuffer target(&framework);
        qel::io::VyrGZFile gz(&target);
        QVERIFY(gz.open(QIODevice::WriteOnly));
        gz.write(data);
        QVERIFY(gz.finish());
        QVERIFY2(decompress(framework, &back, &error), qPrintable(error));
        QCOMPARE(back, data);
    }

    void damageIsReported_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        // The second value is a piece of the expected error text; an empty one means that the
        // stream has to be read without error.
        QTest::newRow("empty") << "empty" << "no data";
        QTest::newRow("not gzip") << "garbage" << "Not a gzip file";
        QTest::newRow("truncated in the last member") << "truncate" << "truncated";
        QTest::newRow("cut between members") << "cut" << "";
        QTest::newRow("flipped byte") << "flip" << "Corrupt";
        QTest::newRow("trailing garbage") << "trailing" << "after the compressed data";
        QTest::newRow("wrong length in a trailer") << "length" << "Corrupt";
        QTest::newRow("member announcing 4 GiB") << "announced" << "without a valid length";
        QTest::newRow("member announcing too little") << "short" << "Corrupt";
    }

    void damageIsReported()
    {
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        const QByteArray data = sample(200000);
        // 200000 bytes in blocks of 65536 make three full blocks and a last one of 3392 bytes. The
        // trailer of each gzip member is eight bytes, a checksum and then the length, so chopping
        // 5 bytes cuts into the last checksum, and changing the byte at size - 2 alters the stored
        // length by 65536. Offset 16 lies in the first member, beyond gzip's fixed ten-byte
        // header; the two cases that change it depend on the header layout the writer uses.
        QByteArray gz = compress(data, 2, 65536);
        if (damage == QLatin1String("empty"))
            gz.clear();
        else if (damage == QLatin1String("garbage"))
            gz = "BZh91AY&SY not gzip at all";
        else if (damage == QLatin1String("truncate"))
            gz.chop(5);
        else if (damage == QLatin1String("cut"))
            gz = compress(data.left(65536), 1, 65536); // a complete shorter stream reads fine
        else if (damage == QLatin1String("flip"))
            gz[gz.size() / 2] = char(gz[gz.size() / 2] ^ 0x55);
        else if (damage == QLatin1String("trailing"))
            gz.append("junk");
        else if (damage == QLatin1String("announced"))
            gz.replace(16, 4, QByteArray(4, char(0xff)));
        else if (damage == QLatin1String("short"))
            gz[16] = char(gz[16] - 1);
        else if (damage == QLatin1String("length"))
            gz[gz.size() - 2] = char(gz[gz.size() - 2] ^ 1);
        QByteArray back;
        QString error;
        // The one case without an error: the shorter stream has to give back exactly the first
        // block.
        if (expected.isEmpty()) {
            QVERIFY(decompress(gz, &back, &error));
            QCOMPARE(back, data.left(65536));
            return;
        }
        QVERIFY(!decompress(gz, &back, &error));
        QVERIFY2(error.contains(expected), qPrintable(error));
    }

    // Running out of memory while compressing (on the pool's threads or the caller's) fails
    // the stream; nothing is thrown at the archive above it.
    void outOfMemoryFailsTheStream_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("four threads") << 4;
    }

    void outOfMemoryFailsTheStream()
    {
        QFETCH(int, threads);
        ThrowingDevice target;
        GzipMembersWriter writer(&target, 6, threads, 65536);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        // About 15 blocks and a rest, so with four threads several are under way when the device
        // first throws.
        const QByteArray data = sample(1000000);
        bool written = true;
        try {
            // The failure may come to light in write() or only in finish(), so either one counts.
            // finish() is not called once write() has failed.
            written = writer.write(data) == data.size() && writer.finish();
        } catch (...) {
            QFAIL("an exception left the writer");
        }
        QVERIFY(!written);
        QVERIFY2(writer.errorString().contains(QStringLiteral("not enough memory")), qPrintable(writer.errorString()));
    }
};

// Runs on QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestGzipMembers)
#include "tst_gzipmembers.moc"
