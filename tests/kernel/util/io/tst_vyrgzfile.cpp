/*
 * Exercises VyrGZFile as a compressing and decompressing device, over a named file and over an
 * in-memory buffer. Most cases write known data, end the stream with finish(), and then read it
 * back with a second object or with the gzip program. Leaving a writer has three outcomes that the
 * cases tell apart: finish() completes the target, destruction of an open writer does the same,
 * and cancel() leaves the earlier file as it was. Damaged input must show as an error and not as
 * an early end of data.
 */
#include "kernel/util/io/VyrGZFile.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using qel::io::VyrGZFile;

namespace {

// The lines repeat after 97, about 2 KB, which is well inside deflate's 32 KB window. That makes
// the text shrink strongly and the size limits in the tests reachable.
QByteArray compressibleText(int lines)
{
    QByteArray data;
    for (int i = 0; i < lines; ++i)
        data += "vertex " + QByteArray::number(i % 97) + " 0.5 1.25 -3\n";
    return data;
}

QByteArray readAllOf(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Unpacks to standard output, so the .gz file stays in place for the reader that follows. The exit
// code is handed back because output alone would not reveal a complaint about the trailer.
QByteArray gunzip(const QString &fileName, int *exitCode)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), fileName});
    gzip.waitForFinished(60000);
    *exitCode = gzip.exitCode();
    return gzip.readAllStandardOutput();
}

} // namespace

class TestVyrGZFile : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests of this class, so each one uses file names of its own.
    QTemporaryDir m_Dir;

private slots:
    void initTestCase() { QVERIFY(m_Dir.isValid()); }

    void levels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("expectedLevel");
        QTest::newRow("stored") << 0 << 0;
        QTest::newRow("fast") << 1 << 1;
        QTest::newRow("best") << 9 << 9;
        QTest::newRow("below range clamps") << -3 << 0;
        QTest::newRow("above range clamps") << 12 << 9;
    }

    void levels()
    {
        QFETCH(int, level);
        QFETCH(int, expectedLevel);
        const QByteArray data = compressibleText(20000);
        const QString fileName = m_Dir.filePath(QStringLiteral("level%1.gz").arg(level));

        VyrGZFile writer(fileName);
        writer.setCompressionLevel(level);
        // The getter returns the level after clamping, not the one passed in: -3 becomes 0 and 12
        // becomes 9.
        QCOMPARE(writer.compressionLevel(), expectedLevel);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QCOMPARE(writer.write(data), qint64(data.size()));
        // The size is taken from disk next, so the stream has to be finished first.
        QVERIFY(writer.finish());

        const qint64 size = QFileInfo(fileName).size();
        if (expectedLevel == 0)
            QVERIFY(size > data.size()); // stored blocks only add framing
        else
            QVERIFY2(size < data.size() / 5, qPrintable(QString::number(size)));

        // Standard tools read it, and so do we.
        if (!QStandardPaths::findExecutable(QStringLiteral("gzip")).isEmpty()) {
            int exitCode = -1;
            QVERIFY(gunzip(fileName, &exitCode) == data);
            QCOMPARE(exitCode, 0);
        }
        VyrGZFile reader(fileName);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QVERIFY(reader.readAll() == data);
        QVERIFY(reader.atEnd());
        QVERIFY(!reader.hasError());
    }

    void higherLevelCompressesBetter()
    {
        QByteArray fast, best;
        const QByteArray data = compressibleText(20000);
        // Each pair joins a level with the array that receives its output. The device is declared
        // after its buffer and so is destroyed before it.
        for (auto target : {std::make_pair(1, &fast), std::make_pair(9, &best)}) {
            QBuffer buffer(target.second);
            VyrGZFile gz(&buffer);
            gz.setCompressionLevel(target.first);
            QVERIFY(gz.open(QIODevice::WriteOnly));
            gz.write(data);
            QVERIFY(gz.finish());
        }
        QVERIFY2(best.size() < fast.size(), qPrintable(QStringLiteral("%1 %2").arg(best.size()).arg(fast.size())));
    }

    void resetReadsAgainFromTheStart()
    {
        // Writer and reader share this buffer in turn, and the test never opens it itself; that is
        // left to VyrGZFile.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        const QByteArray data = compressibleText(5000);
        {
            VyrGZFile gz(&buffer);
            QVERIFY(gz.open(QIODevice::WriteOnly));
            gz.write(data);
            QVERIFY(gz.finish());
        }
        VyrGZFile gz(&buffer);
        QVERIFY(gz.open(QIODevice::ReadOnly));
        QCOMPARE(gz.read(100), data.left(100));
        // Without a real restart readAll would continue at byte 100 and return only the rest.
        QVERIFY(gz.reset());
        QVERIFY(gz.readAll() == data);
    }

    void readsFilesOfTheGzipTool()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gzip")).isEmpty())
            QSKIP("no gzip program");
        const QString plain = m_Dir.filePath(QStringLiteral("tool.txt"));
        const QByteArray data = compressibleText(3000);
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        // Closing pushes the buffered bytes to disk before another process reads the file.
        f.close();
        QProcess gzip;
        // The tool replaces tool.txt by tool.txt.gz, and -f lets it overwrite an existing result.
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-f"), plain});
        QVERIFY(gzip.waitForFinished(60000));
        QCOMPARE(gzip.exitCode(), 0);

        VyrGZFile reader(plain + QStringLiteral(".gz"));
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QVERIFY(reader.readAll() == data);
        QVERIFY(!reader.hasError());
    }

    void failedWriteKeepsTheOldFile()
    {
        const QString fileName = m_Dir.filePath(QStringLiteral("kept.gz"));
        {
            VyrGZFile first(fileName);
            QVERIFY(first.open(QIODevice::WriteOnly));
            first.write("first version");
            QVERIFY(first.finish());
        }
        const QByteArray before = readAllOf(fileName);
        {
            VyrGZFile second(fileName);
            QVERIFY(second.open(QIODevice::WriteOnly));
            second.write("second version, never finished");
            // After cancel() the destructor runs as well, and it must not complete the abandoned
            // stream.
            second.cancel();
        }
        QVERIFY(readAllOf(fileName) == before);
        // Destroying an open writer finishes it normally.
        {
            VyrGZFile third(fileName);
            QVERIFY(third.open(QIODevice::WriteOnly));
            third.write("third version");
        }
        VyrGZFile reader(fileName);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(reader.readAll(), QByteArray("third version"));
    }

    void modesAndErrors()
    {
        VyrGZFile both(m_Dir.filePath(QStringLiteral("both.gz")));
        QVERIFY(!both.open(QIODevice::ReadWrite));
        QVERIFY(!both.isOpen());

        QByteArray notGzip("plain text, not compressed");
        QBuffer buffer(&notGzip);
        VyrGZFile reader(&buffer);
        // Input without a gzip header is rejected by open() already, not by the first read, and
        // the buffer is closed again afterwards.
        QVERIFY(!reader.open(QIODevice::ReadOnly));
        QVERIFY(reader.hasError());
        QVERIFY(!reader.errorString().isEmpty());
        QVERIFY(!buffer.isOpen());

        VyrGZFile missing(m_Dir.filePath(QStringLiteral("missing.gz")));
        QVERIFY(!missing.open(QIODevice::ReadOnly));
    }

    void truncatedStreamReportsAnError()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The fixed seed repeats the same bytes in each run. Random bytes hardly compress, so half
        // of the stream is certain to hold data and not just framing.
        QRandomGenerator generator(1);
        QByteArray data(100000, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(generator.bounded(256));
        {
            VyrGZFile gz(&buffer);
            QVERIFY(gz.open(QIODevice::WriteOnly));
            gz.write(data);
            QVERIFY(gz.finish());
        }
        // A gzip stream ends in 8 bytes, the CRC-32 and the length. Dropping 1 byte damages the
        // length, dropping 6 leaves two bytes of the CRC, and half cuts into the compressed data.
        for (int cut : {bytes.size() - 1, bytes.size() - 6, bytes.size() / 2}) {
            QByteArray truncated = bytes.left(cut);
            QBuffer source(&truncated);
            VyrGZFile gz(&source);
            // A short stream may already fail while its start is inspected.
            if (!gz.open(QIODevice::ReadOnly)) {
                QVERIFY(gz.hasError());
                continue;
            }
            QByteArray got;
            char chunk[4096];
            qint64 n = 0;
            while ((n = gz.read(chunk, sizeof chunk)) > 0)
                got.append(chunk, int(n));
            // Zero would mean a regular end, so the loop must have stopped on a negative result.
            QVERIFY2(n < 0, qPrintable(QString::number(cut)));
            QVERIFY(gz.hasError());
        }
    }
};

QTEST_GUILESS_MAIN(TestVyrGZFile)
#include "tst_vyrgzfile.moc"
