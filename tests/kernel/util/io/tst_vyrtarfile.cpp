/*
 * Tests VyrTarFile, which writes and reads tar archives either through gzip in a named file or
 * directly on a device. The helpers at the top supply sample entries, log capture, misbehaving
 * devices and tar bytes built or altered by hand. A typical case fills an archive, closes it, and
 * opens a second object on the same bytes to compare names, order and content. The damage cases
 * expect open() to turn down the archive as a whole. The writing cases separate a refused entry,
 * after which the archive goes on, from an entry broken off midway, after which it can no longer
 * be completed.
 */
#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrGZFile.h"
#include "kernel/util/io/VyrTarFile.h"
#include "tests/CappedAddressSpace.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>
#include <new>

using qel::io::VyrGZFile;
using qel::io::VyrTarFile;

namespace {

struct Entry
{
    QString name;
    QByteArray data;
};

// 768 bytes, so the content fills one 512-byte block and half of a second, and it includes zeros
// and line ends that text handling would alter.
QByteArray allByteValues()
{
    QByteArray data;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 256; ++i)
            data.append(char(i));
    return data;
}

// The same size and seed give the same bytes again, so tests recompute the expected content
// instead of keeping it.
QByteArray pseudoRandom(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

// 169 characters in total, more than the 100 bytes of the name field in a tar header, so the name
// needs the format's means for long names.
const QString LongName = QStringLiteral("models/") + QString(120, QLatin1Char('a'))
                         + QStringLiteral("/0123456789abcdef0123456789abcdef.qelmodel");

// The order matters, because tests compare the archive's list of names with this list.
QList<Entry> sampleEntries()
{
    return {
        {QStringLiteral("models/3f2a.qelmodel"), pseudoRandom(300 * 1024, 7)}, // spans several chunks
        {QStringLiteral("scenetree.xml"), QByteArray("<?xml version=\"1.0\"?>\n<project version=\"0.2\"/>\n")},
        {QStringLiteral("empty.bin"), QByteArray()},
        {LongName, allByteValues()},
        {QStringLiteral("documents/Übersicht ä.bin"), QByteArray("unicode name")},
        {QStringLiteral("projectsettings.bin"), QByteArray(512, '\0')}, // exactly one block of zeros
    };
}

QStringList namesOf(const QList<Entry> &entries)
{
    QStringList names;
    for (const Entry &e : entries)
        names << e.name;
    return names;
}

// Stops at the first entry the archive refuses and reports that as false.
bool writeEntries(VyrTarFile &archive, const QList<Entry> &entries)
{
    for (const Entry &e : entries)
        if (!archive.addData(e.data, e.name))
            return false;
    return true;
}

/// Collects the warnings an archive logs while a test runs.
class LogCapture
{
public:
    LogCapture()
    {
        auto sink = std::make_unique<qel::log::CapturingLogSink>();
        // The logger takes over the sink in the next step, so the plain pointer must be fetched
        // before the move.
        m_Sink = sink.get();
        m_Id = qel::log::Logger::getInstance()->addSink(std::move(sink));
    }
    // Without this the sink would go on receiving messages from later tests.
    ~LogCapture() { qel::log::Logger::getInstance()->removeSink(m_Id); }
    qel::log::CapturingLogSink *operator->() const { return m_Sink; }

private:
    qel::log::CapturingLogSink *m_Sink = nullptr;
    int m_Id = -1;
};

/// A device that raises an abort flag once a first chunk has been read from it.
class AbortingDevice : public QIODevice
{
public:
    // The flag belongs to the caller and must outlive the device, which sets it through the
    // pointer.
    AbortingDevice(qint64 size, bool *abort) : m_Size(size), m_Abort(abort) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_Size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Never goes past the announced size, and gives 0 once that is reached. The flag is set on
        // each read, so it is up from the first chunk on while most of a large device is still
        // unread.
        const qint64 n = std::min(maxSize, m_Size - pos());
        memset(data, 'x', size_t(n));
        *m_Abort = true;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_Size;
    bool *m_Abort;
};

/// A device that runs out of memory on every read and write, as a compressing layer can.
class ThrowingDevice : public QIODevice
{
public:
    // Sequential, so a user cannot seek and has to go through the two callbacks that throw.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { throw std::bad_alloc(); }
    qint64 writeData(const char *, qint64) override { throw std::bad_alloc(); }
};

// Offsets in a ustar header block.
constexpr int NameOffset = 0;
// The size field holds eleven octal digits, which the damage tests overwrite in place.
constexpr int SizeOffset = 124;
constexpr int ChecksumOffset = 148;

// Needed after a change to a header, or the checksum is what fails and not the damage under test.
// The sum counts the checksum field itself as eight spaces, so these are put in first. The largest
// possible sum, 512 times 255 or 130560, is 377000 in octal and fits the six digits.
void fixChecksum(QByteArray &tar, int headerStart)
{
    for (int i = 0; i < 8; ++i)
        tar[headerStart + ChecksumOffset + i] = ' ';
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += quint8(tar[headerStart + i]);
    // The length is given explicitly because the text starts with a zero byte.
    const QByteArray field = QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2);
    for (int i = 0; i < 8; ++i)
        tar[headerStart + ChecksumOffset + i] = field[i];
}

/// An old-style GNU sparse entry ('S') made by hand: a file of realSize bytes holding the
/// given pieces (offset, bytes) and zeros elsewhere, the first four pieces mapped in the
/// header, the rest in extension blocks of 21; then a plain entry "after.txt" and the end.
QByteArray oldGnuSparseArchive(const QString &name, qint64 realSize, const QList<QPair<qint64, QByteArray>> &pieces)
{
    // Numbers in a header are octal text with leading zeros: octal(5, 11) gives ten zeros and a 5.
    // The terminating zero byte comes from the block, which is filled with zeros beforehand.
    const auto octal = [](qint64 value, int digits) { return QByteArray::number(value, 8).rightJustified(digits, '0'); };
    // Copies in place without growing the block, so position plus length must stay within its 512
    // bytes.
    const auto put = [](QByteArray &block, int at, const QByteArray &text) {
        memcpy(block.data() + at, text.constData(), size_t(text.size()));
    };
    // One map entry takes 24 bytes: the offset of the piece at 0 and its length at 12, each with
    // eleven digits and a zero byte.
    const auto mapEntry = [&](QByteArray &block, int at, const QPair<qint64, QByteArray> &piece) {
        put(block, at, octal(piece.first, 11));
        put(block, at + 12, octal(piece.second.size(), 11));
    };
    // The pieces lie back to back in the archive; only the map tells where they belong in the
    // file.
    QByteArray stored;
    for (const auto &piece : pieces)
        stored += piece.second;
    QByteArray header(512, '\0');
    put(header, 0, name.toUtf8());
    put(header, 100, octal(0644, 7));
    put(header, 108, octal(0, 7));
    put(header, 116, octal(0, 7));
    // The regular size field counts the stored bytes alone. The full size with the holes goes to
    // offset 483.
    put(header, 124, octal(stored.size(), 11));
    put(header, 136, octal(0, 11));
    header[156] = 'S';
    // The old GNU magic is followed by two spaces and a zero, unlike the plain entry below, which
    // has a zero and the version 00.
    put(header, 257, QByteArray("ustar  \0", 8));
    // The four entries start at 386, 410, 434 and 458 and end right before the flag at 482.
    for (int i = 0; i < 4 && i < pieces.size(); ++i)
        mapEntry(header, 386 + 24 * i, pieces[i]);
    // Announces that an extension block follows the header.
    header[482] = pieces.size() > 4 ? 1 : 0;
    put(header, 483, octal(realSize, 11));
    // Must come after the last change to the header, since the sum covers the entire block.
    fixChecksum(header, 0);
    QByteArray tar = header;
    // 21 entries of 24 bytes take 504 bytes, and the next byte says whether another extension
    // block follows. Seven pieces give four in the header and three in a single extension block.
    for (int first = 4; first < pieces.size(); first += 21) {
        QByteArray extension(512, '\0');
        for (int i = 0; i < 21 && first + i < pieces.size(); ++i)
            mapEntry(extension, 24 * i, pieces[first + i]);
        extension[504] = first + 21 < pieces.size() ? 1 : 0;
        tar += extension;
    }
    // Pads to a full block. With 721 stored bytes 209 lie in the last block, so 303 zeros follow;
    // the outer remainder turns a padding of 512 into none.
    tar += stored + QByteArray(int((512 - stored.size() % 512) % 512), '\0');
    QByteArray after(512, '\0');
    put(after, 0, "after.txt");
    put(after, 100, octal(0644, 7));
    put(after, 108, octal(0, 7));
    put(after, 116, octal(0, 7));
    put(after, 124, octal(5, 11));
    put(after, 136, octal(0, 11));
    after[156] = '0';
    // The literal is split so that the zero byte and the digits after it are not read as one octal
    // escape.
    put(after, 257, QByteArray("ustar\0" "00", 8));
    fixChecksum(after, 0);
    // Five bytes of content and 507 zeros make one block, and the 1024 zeros are the two empty
    // blocks that end a tar archive.
    tar += after + QByteArray("after") + QByteArray(507, '\0') + QByteArray(1024, '\0');
    return tar;
}

/// A file of size bytes holding the pieces and zeros elsewhere, as the bytes a reader
/// should hand out.
QByteArray withHoles(qint64 size, const QList<QPair<qint64, QByteArray>> &pieces)
{
    QByteArray data(int(size), '\0');
    // Replaces as many bytes as it inserts, so the total size stays as requested.
    for (const auto &piece : pieces)
        data.replace(int(piece.first), piece.second.size(), piece.second);
    return data;
}

QByteArray gzip(const QByteArray &data)
{
    QByteArray out;
    QBuffer buffer(&out);
    VyrGZFile gz(&buffer);
    gz.open(QIODevice::WriteOnly);
    gz.write(data);
    // Closing completes the stream; until then the trailer is missing from the returned bytes.
    gz.close();
    return out;
}

} // namespace

class TestVyrTarFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;

    QString path(const QString &name) const { return m_Dir.filePath(name); }

    /// A plain (uncompressed) archive of a small entry "first.txt" and a larger "second.bin".
    QByteArray plainArchive()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        VyrTarFile archive(&buffer);
        if (!archive.open(QIODevice::ReadWrite))
            return QByteArray();
        // The damage cases count on this layout: header at 0, content at 512, second header at
        // 1024 and its content at 1536. The 5000 bytes are padded to 5120, so the entries end at
        // 6656.
        archive.addData("first entry", QStringLiteral("first.txt"));
        archive.addData(pseudoRandom(5000, 3), QStringLiteral("second.bin"));
        archive.close();
        return bytes;
    }

private slots:
    void initTestCase() { QVERIFY(m_Dir.isValid()); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("target");
        // The limit decides where content comes from later: a low one leaves entries out of
        // memory, so that asking for them reads the archive again.
        QTest::addColumn<qint64>("cacheLimit");

        QTest::newRow("gzip file") << "file" << VyrTarFile::DefaultCacheLimit;
        QTest::newRow("gzip file, entries read again on demand") << "file" << qint64(1000);
        QTest::newRow("memory buffer") << "memory" << VyrTarFile::DefaultCacheLimit;
        QTest::newRow("memory buffer, entries read again on demand") << "memory" << qint64(0);
        QTest::newRow("gzip in memory") << "gzmemory" << VyrTarFile::DefaultCacheLimit;
        QTest::newRow("gzip in memory, entries read again on demand") << "gzmemory" << qint64(0);
    }

    void roundTrip()
    {
        QFETCH(QString, target);
        QFETCH(qint64, cacheLimit);
        const QList<Entry> entries = sampleEntries();

        // Array, buffer and gzip layer are declared out here because the writer and the reader are
        // separate objects that have to meet on the same bytes.
        QByteArray memory;
        QBuffer buffer(&memory);
        VyrGZFile gzInMemory(&buffer);
        // The row's name goes into the file name, so rows do not reuse each other's archive.
        const QString file = path(QStringLiteral("roundtrip-%1.qel").arg(QTest::currentDataTag()).replace(' ', '_'));
        auto makeArchive = [&]() -> std::unique_ptr<VyrTarFile> {
            if (target == "file")
                return std::make_unique<VyrTarFile>(file);
            if (target == "memory")
                return std::make_unique<VyrTarFile>(&buffer);
            return std::make_unique<VyrTarFile>(&gzInMemory);
        };

        {
            auto writer = makeArchive();
            QVERIFY(writer->open(QIODevice::WriteOnly));
            QVERIFY(writer->isWritable());
            QVERIFY(writeEntries(*writer, entries));
            // The writer already knows its own entries before the archive is closed.
            QVERIFY(writer->fileExists(QStringLiteral("empty.bin")));
            QCOMPARE(writer->fileNames(), namesOf(entries));
            // Closing completes the archive and is where a late write error would surface, so its
            // result counts as much as those of the single entries.
            QVERIFY2(writer->close(), qPrintable(writer->errorString()));
        }

        auto reader = makeArchive();
        // Set before open(), which already goes through the archive.
        reader->setCacheLimit(cacheLimit);
        QVERIFY2(reader->open(QIODevice::ReadOnly), qPrintable(reader->errorString()));
        QCOMPARE(reader->fileNames(), namesOf(entries));
        // Read in reverse order: random access, not a stream.
        for (int i = entries.size() - 1; i >= 0; --i) {
            const Entry &e = entries[i];
            QVERIFY2(reader->fileExists(e.name), qPrintable(e.name));
            QCOMPARE(reader->fileSize(e.name), qint64(e.data.size()));
            // The caller owns the device that getFile returns.
            std::unique_ptr<QIODevice> device(reader->getFile(e.name));
            QVERIFY2(device, qPrintable(e.name));
            QVERIFY(device->isOpen());
            QVERIFY(device->isReadable());
            QCOMPARE(device->pos(), qint64(0));
            QVERIFY2(device->readAll() == e.data, qPrintable(e.name));
            // Callers reopen the device read-only; it still reads from the start.
            QVERIFY(device->open(QIODevice::ReadOnly));
            QCOMPARE(device->readAll().size(), e.data.size());
        }
        QVERIFY(!reader->fileExists(QStringLiteral("missing.xml")));
        QVERIFY(reader->getFile(QStringLiteral("missing.xml")) == nullptr);
        // A folder that merely occurs in entry names is not an entry itself.
        QVERIFY(!reader->fileExists(QStringLiteral("models")));
        QVERIFY(reader->close());
        // Closing also drops the list of entries, so a name found before is gone.
        QVERIFY(!reader->fileExists(QStringLiteral("scenetree.xml")));
    }

    void numericModesForMemoryArchives()
    {
        // Savepoint blocks: mode 3 to write into an empty byte array, mode 1 to read it back.
        QByteArray block;
        {
            QBuffer buffer(&block);
            VyrTarFile archive(&buffer);
            // 3 is ReadOnly and WriteOnly together, that is ReadWrite. On an empty array this
            // starts a new archive.
            QVERIFY(archive.open(3));
            QVERIFY(archive.addData("abc", QStringLiteral("trajectory/infos.xml")));
            QVERIFY(archive.close());
        }
        QVERIFY(!block.isEmpty());
        QBuffer buffer(&block);
        VyrTarFile archive(&buffer);
        QVERIFY(archive.open(1));
        QCOMPARE(archive.getFileData(QStringLiteral("trajectory/infos.xml")), QByteArray("abc"));
    }

    // An archive without entries must still be written as a valid file, since the zero-byte file
    // among the broken ones is rejected.
    void emptyArchive()
    {
        const QString file = path(QStringLiteral("empty.qel"));
        VyrTarFile writer(file);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QVERIFY(writer.close());
        VyrTarFile reader(file);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QVERIFY(reader.fileNames().isEmpty());
    }

    void tarListsTheEntriesInOrder()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/tar")))
            QSKIP("no tar program");
        const QString file = path(QStringLiteral("listed.qel"));
        const QList<Entry> entries = sampleEntries();
        VyrTarFile writer(file, 6);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QVERIFY(writeEntries(writer, entries));
        QVERIFY(writer.close());

        QProcess tar;
        tar.start(QStringLiteral("/usr/bin/tar"), {QStringLiteral("tzf"), file});
        QVERIFY(tar.waitForFinished(60000));
        QCOMPARE(tar.exitCode(), 0);
        // Tar may warn and still exit with 0, so its error output has to be empty as well.
        QCOMPARE(QString::fromUtf8(tar.readAllStandardError()), QString());
        const QStringList listed = QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(listed, namesOf(entries));

        // The long name survives as a whole, with its content.
        QProcess extract;
        // The O option sends the content to standard output, so nothing is unpacked to disk.
        extract.start(QStringLiteral("/usr/bin/tar"), {QStringLiteral("xzOf"), file, LongName});
        QVERIFY(extract.waitForFinished(60000));
        QCOMPARE(extract.exitCode(), 0);
        QVERIFY(extract.readAllStandardOutput() == allByteValues());
    }

    void readsWhatTarWrites()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/tar")))
            QSKIP("no tar program");
        QTemporaryDir source;
        QVERIFY(source.isValid());
        QDir(source.path()).mkpath(QStringLiteral("history"));
        QFile f(source.filePath(QStringLiteral("history/savepoints.bin")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pseudoRandom(2000, 9));
        f.close();
        const QString file = path(QStringLiteral("bytar.qel"));
        QProcess tar;
        // Makes tar store the names relative to this folder, which is how the reader is asked for
        // them.
        tar.setWorkingDirectory(source.path());
        tar.start(QStringLiteral("/usr/bin/tar"), {QStringLiteral("czf"), file, QStringLiteral("history")});
        QVERIFY(tar.waitForFinished(60000));
        QCOMPARE(tar.exitCode(), 0);

        VyrTarFile reader(file);
        QVERIFY2(reader.open(QIODevice::ReadOnly), qPrintable(reader.errorString()));
        // The folder entry is not a file.
        QVERIFY(!reader.fileExists(QStringLiteral("history/")));
        QVERIFY(reader.getFileData(QStringLiteral("history/savepoints.bin")) == pseudoRandom(2000, 9));
    }

    void addFileTakesTheWholeContent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("closed file") << "closed";
        QTest::newRow("file open for reading, mid-way") << "reading";
        QTest::newRow("file open only for writing") << "writeonly";
        QTest::newRow("temporary file just written") << "temporary";
        QTest::newRow("buffer positioned at its end") << "buffer";
        QTest::newRow("write-only buffer") << "writebuffer";
    }

    void addFileTakesTheWholeContent()
    {
        QFETCH(QString, kind);
        const QByteArray content = pseudoRandom(150 * 1024, 11);
        const QString sourceName = path(QStringLiteral("source-%1.bin").arg(kind));

        QByteArray bytes;
        QBuffer target(&bytes);
        VyrTarFile archive(&target);
        QVERIFY(archive.open(QIODevice::WriteOnly));

        if (kind == "temporary") {
            QTemporaryFile temporary;
            QVERIFY(temporary.open());
            // Part of this may still sit in the file object's write buffer, and the position is at
            // the end. Reading from the current position, or from disk without a flush, would lose
            // content.
            temporary.write(content);
            QVERIFY(archive.addFile(&temporary, QStringLiteral("entry")));
        } else if (kind == "buffer" || kind == "writebuffer") {
            QByteArray data;
            QBuffer source(&data);
            // The write-only variant cannot be read through the device itself, so the content has
            // to be obtained in another way.
            source.open(kind == "buffer" ? QIODevice::ReadWrite : QIODevice::WriteOnly);
            source.write(content);
            QVERIFY(archive.addFile(&source, QStringLiteral("entry")));
            QCOMPARE(source.pos(), qint64(content.size())); // untouched for the caller
        } else {
            QFile source(sourceName);
            QVERIFY(source.open(QIODevice::WriteOnly));
            source.write(content);
            // In the write-only case the file stays open with possibly unflushed bytes, and its
            // own handle does not allow reading.
            if (kind != "writeonly")
                source.close();
            if (kind == "reading") {
                QVERIFY(source.open(QIODevice::ReadOnly));
                // The entry must start at byte 0 all the same, and afterwards the position has to
                // be back at 1000.
                source.seek(1000);
            }
            QVERIFY(archive.addFile(&source, QStringLiteral("entry")));
            // A file that arrived closed is closed again, and one that arrived open keeps its
            // position.
            if (kind == "closed")
                QVERIFY(!source.isOpen());
            if (kind == "reading")
                QCOMPARE(source.pos(), qint64(1000));
        }
        QVERIFY(archive.close());

        QBuffer again(&bytes);
        VyrTarFile reader(&again);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QVERIFY(reader.getFileData(QStringLiteral("entry")) == content);
    }

    void laterEntryOfTheSameNameCounts()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        VyrTarFile writer(&buffer);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QVERIFY(writer.addData("old", QStringLiteral("a")));
        QVERIFY(writer.addData("x", QStringLiteral("b")));
        QVERIFY(writer.addData("new", QStringLiteral("a")));
        QVERIFY(writer.close());
        VyrTarFile reader(&buffer);
        // With nothing kept in memory the content is fetched anew, and that second pass must also
        // pick the later of the two entries.
        reader.setCacheLimit(0);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(reader.getFileData(QStringLiteral("a")), QByteArray("new"));
        // The replaced entry loses its place too: "a" now counts from its second occurrence, after
        // "b".
        QCOMPARE(reader.fileNames(), QStringList({"b", "a"}));
    }

    void unsafeEntryNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("absolute") << "/etc/passwd";
        QTest::newRow("parent folder") << "../outside.txt";
        // Starts inside a folder but climbs one level more than it went down, so looking only at
        // the start of the name would miss it.
        QTest::newRow("parent inside") << "models/../../outside.txt";
        QTest::newRow("backslash") << "models\\..\\x";
    }

    void unsafeEntryNamesAreRefused()
    {
        QFETCH(QString, name);
        LogCapture log;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        VyrTarFile writer(&buffer);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        // The refusal comes before anything is written, which is why the same archive still takes
        // another entry and closes successfully.
        QVERIFY(!writer.addData("data", name));
        QVERIFY(!writer.errorString().isEmpty());
        // The archive is still fine for the next entry.
        QVERIFY(writer.addData("data", QStringLiteral("ok.txt")));
        QVERIFY(writer.close());
        QVERIFY(log->contains(QStringLiteral("refused entry name")));
        VyrTarFile reader(&buffer);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(reader.fileNames(), QStringList({"ok.txt"}));
    }

    void abortBeforeAnEntryAddsNothing()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        VyrTarFile writer(&buffer);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        const bool abort = true;
        // The negation is compared with false, so this passes when the entry was added.
        QVERIFY(!writer.addData("kept", QStringLiteral("first")) == false);
        QByteArray data("skipped");
        QBuffer source(&data);
        // The flag is already up, so not even a header is written. The archive stays complete, and
        // close() succeeds.
        QVERIFY(!writer.addFile(&source, QStringLiteral("second"), abort));
        QVERIFY(writer.close());
        VyrTarFile reader(&buffer);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(reader.fileNames(), QStringList({"first"}));
    }

    void abortInsideAnEntryKeepsThePreviousFile()
    {
        LogCapture log;
        const QString file = path(QStringLiteral("aborted.qel"));
        {
            VyrTarFile first(file);
            QVERIFY(first.open(QIODevice::WriteOnly));
            QVERIFY(first.addData("previous save", QStringLiteral("scenetree.xml")));
            QVERIFY(first.close());
        }
        const QByteArray before = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();

        VyrTarFile writer(file);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QVERIFY(writer.addData("new save", QStringLiteral("scenetree.xml")));
        // The device changes this variable during the call below, so the archive has to look at it
        // again between chunks.
        bool abort = false;
        // At 1 MB the source is meant to need more than one chunk, which leaves data outstanding
        // when the flag goes up.
        AbortingDevice source(1024 * 1024, &abort);
        source.open(QIODevice::ReadOnly);
        QVERIFY(!writer.addFile(&source, QStringLiteral("models/big.qelmodel"), abort));
        QVERIFY(!writer.addData("more", QStringLiteral("infos.xml"))); // incomplete archive takes no more
        // With a half-written entry the archive cannot be completed. close() reports that and
        // leaves the target file with the bytes saved before.
        QVERIFY(!writer.close());

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == before);
        VyrTarFile reader(file);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(reader.getFileData(QStringLiteral("scenetree.xml")), QByteArray("previous save"));
        QVERIFY(log->contains(QStringLiteral("aborted")));
    }

    void unwritableTargetFails()
    {
        LogCapture log;
        VyrTarFile writer(path(QStringLiteral("no/such/folder/project.qel")));
        QVERIFY(!writer.open(QIODevice::WriteOnly));
        QVERIFY(!writer.isOpen());
        QVERIFY(!writer.addData("x", QStringLiteral("x")));
        // Nothing was opened, so there is nothing left that could fail, and close() returns true.
        QVERIFY(writer.close());
    }

    void missingFileFails()
    {
        LogCapture log;
        VyrTarFile reader(path(QStringLiteral("does-not-exist.qel")));
        QVERIFY(!reader.open(QIODevice::ReadOnly));
        QVERIFY(!reader.fileExists(QStringLiteral("scenetree.xml")));
        QVERIFY(reader.getFile(QStringLiteral("scenetree.xml")) == nullptr);
    }

    // The second column selects the way in: true stores the bytes in a file, where gzip is
    // expected, and false hands them over as a plain tar in a buffer.
    void brokenArchives_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("compressed");

        const QByteArray tar = plainArchive();
        QVERIFY(!tar.isEmpty());
        const QByteArray gz = gzip(tar);

        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("not gzip") << QByteArray("<?xml version=\"1.0\"?><project/>") << true;
        QTest::newRow("plain tar where gzip is expected") << tar << true;
        QTest::newRow("gzip cut in half") << gz.left(gz.size() / 2) << true;
        // The trailer has 8 bytes, so this removes the length and leaves the CRC.
        QTest::newRow("gzip without its trailer") << gz.left(gz.size() - 4) << true;
        QByteArray flipped = gz;
        // A gzip header has ten fixed bytes, so the changed range lies behind them, in the
        // compressed data.
        for (int i = 20; i < 40; ++i)
            flipped[i] = char(flipped[i] ^ 0x5a);
        QTest::newRow("corrupt deflate data") << flipped << true;
        QByteArray badCrc = gz;
        // Eight bytes from the end the CRC-32 begins. A single changed bit there leaves the data
        // unpackable, and only the final comparison can notice.
        badCrc[badCrc.size() - 8] = char(badCrc[badCrc.size() - 8] ^ 1);
        QTest::newRow("gzip checksum wrong") << badCrc << true;

        // Damage inside the tar, then compressed properly: the tar layer must notice.
        QByteArray badChecksum = tar;
        badChecksum[NameOffset] = 'F'; // "first.txt" -> "First.txt", checksum left as it was
        QTest::newRow("bad header checksum") << gzip(badChecksum) << true;
        QByteArray secondBadChecksum = tar;
        secondBadChecksum[1024 + NameOffset] = 'S'; // header of the second entry
        QTest::newRow("bad checksum of a later header") << gzip(secondBadChecksum) << true;
        QByteArray huge = tar;
        // Eleven octal sevens are 8589934591, one byte less than 8 GiB. The checksum is renewed
        // afterwards, so the size is the only thing wrong with the header.
        const QByteArray hugeSize("77777777777");
        for (int i = 0; i < hugeSize.size(); ++i)
            huge[SizeOffset + i] = hugeSize[i];
        fixChecksum(huge, 0);
        QTest::newRow("huge size field") << gzip(huge) << true;
        QTest::newRow("huge size field, uncompressed") << huge << false;

        // Keeps the second header and 100 of its 5000 content bytes.
        QTest::newRow("tar cut inside an entry") << tar.left(1024 + 512 + 100) << false;
        // Ends after the first entry, where the next header or the end blocks should stand.
        QTest::newRow("tar cut after an entry") << tar.left(1024) << false;
        // 6656 bytes hold both entries with their padding, so just the end blocks are absent. This
        // too counts as damage.
        QTest::newRow("tar cut after the last entry") << tar.left(1024 + 512 + 5120) << false;
        QTest::newRow("garbage") << pseudoRandom(4096, 5) << false;
        // The piece covers 90 up to 110 in a file of 100 bytes.
        QTest::newRow("sparse piece beyond the entry's size")
            << oldGnuSparseArchive(QStringLiteral("first.txt"), 100, {qMakePair(qint64(90), QByteArray(20, 's'))}) << false;
        // Offset 3000 comes before offset 10, while a map has to go forward.
        QTest::newRow("sparse pieces going back")
            << oldGnuSparseArchive(QStringLiteral("first.txt"), 5000,
                                   {qMakePair(qint64(3000), QByteArray(20, 's')), qMakePair(qint64(10), QByteArray(20, 't'))})
            << false;
    }

    void brokenArchives()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, compressed);
        LogCapture log;

        QByteArray memory = bytes;
        QBuffer buffer(&memory);
        const QString file = path(QStringLiteral("broken.qel"));
        std::unique_ptr<VyrTarFile> archive;
        if (compressed) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
            archive = std::make_unique<VyrTarFile>(file);
        } else {
            archive = std::make_unique<VyrTarFile>(&buffer);
        }
        // Damage anywhere, even in the second entry or the trailer, must fail here and not later
        // when an entry is requested.
        QVERIFY(!archive->open(QIODevice::ReadOnly));
        QVERIFY(!archive->isOpen());
        QVERIFY(!archive->errorString().isEmpty());
        QVERIFY(!archive->fileExists(QStringLiteral("first.txt")));
        QVERIFY(archive->getFile(QStringLiteral("first.txt")) == nullptr);
        // Entries that were read before the damage was found must not remain visible.
        QVERIFY(archive->fileNames().isEmpty());
        bool warned = false;
        for (const auto &record : log->records())
            warned = warned || record.level == qel::log::Warning;
        QVERIFY(warned);
        // The archive opened the buffer itself, so it must also close it after a failure.
        QVERIFY(!buffer.isOpen());
    }

    void announcedSizeReservesNothing()
    {
        // A lone header announcing an entry of 500 MB (within the accepted entry size):
        // opening must fail cleanly without reserving the announced size. The check runs
        // in a child whose address space is capped below that size, so a reservation of
        // the announced size fails there instead of going unnoticed.
        QByteArray header = plainArchive().left(512);
        // 524288000 bytes are 3720000000 in octal, which a leading zero brings to the eleven
        // digits of the field.
        const QByteArray size = QByteArray::number(500 * 1024 * 1024, 8).rightJustified(11, '0');
        for (int i = 0; i < size.size(); ++i)
            header[SizeOffset + i] = size[i];
        fixChecksum(header, 0);
        const QByteArray compressed = gzip(header);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address-space cap does not combine with AddressSanitizer's shadow memory");
#else
        // The result travels back as the child's number: 0 says that open() refused the archive,
        // and 1 that it accepted it.
        const int result = testsupport::runWithCappedAddressSpace([&compressed] {
            QByteArray memory = compressed;
            QBuffer buffer(&memory);
            VyrGZFile unpacked(&buffer);
            VyrTarFile archive(&unpacked);
            return archive.open(QIODevice::ReadOnly) ? 1 : 0;
        });
        QCOMPARE(result, 0);
#endif
    }

    void readEntriesStreamsWhatTheCacheDoesNotKeep()
    {
        const QList<Entry> entries = sampleEntries();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        {
            VyrTarFile writer(&buffer);
            QVERIFY(writer.open(QIODevice::WriteOnly));
            QVERIFY(writeEntries(writer, entries));
            QVERIFY(writer.close());
        }
        VyrTarFile reader(&buffer);
        reader.setCacheLimit(0);
        QVERIFY(reader.open(QIODevice::ReadOnly));

        // Streamed into a second archive, in the first one's order whatever the order asked.
        QByteArray copyBytes;
        QBuffer copyBuffer(&copyBytes);
        VyrTarFile copy(&copyBuffer);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        QStringList taken;
        const bool streamed = reader.readEntries(
            {LongName, entries[0].name, QStringLiteral("empty.bin")},
            [&](const QString &name, qint64 size, QIODevice *data) {
                taken << name;
                // Passes on the result of the copy, because a taker that returns false makes
                // readEntries fail.
                return copy.addStream(data, size, name);
            });
        QVERIFY2(streamed, qPrintable(reader.errorString()));
        // The long name was asked for first but comes last, as it does in the archive.
        QCOMPARE(taken, (QStringList{entries[0].name, QStringLiteral("empty.bin"), LongName}));
        QVERIFY(copy.close());
        VyrTarFile copied(&copyBuffer);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.fileNames(), taken);
        for (const Entry &e : entries)
            if (taken.contains(e.name))
                QCOMPARE(copied.getFileData(e.name), e.data);

        // A taker that reads only part of an entry, then the next one whole.
        QByteArray first;
        QByteArray second;
        // The taker leaves most of the first entry unread. The reader has to skip that rest, or
        // the second entry would begin with leftover bytes.
        QVERIFY(reader.readEntries({entries[0].name, LongName}, [&](const QString &name, qint64, QIODevice *data) {
            (name == LongName ? second : first) = name == LongName ? data->readAll() : data->read(100);
            return true;
        }));
        QCOMPARE(first, entries[0].data.left(100));
        QCOMPARE(second, allByteValues());

        LogCapture log;
        // An unknown name fails the call even though this taker would accept anything.
        QVERIFY(!reader.readEntries({QStringLiteral("missing")}, [](const QString &, qint64, QIODevice *) { return true; }));
        QVERIFY(reader.errorString().contains(QStringLiteral("missing")));
        QVERIFY(!reader.readEntries({entries[0].name}, [](const QString &, qint64, QIODevice *) { return false; }));
    }

    void addStreamTakesExactlyTheSize()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        VyrTarFile writer(&buffer);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QByteArray data = pseudoRandom(200 * 1024, 5);
        QBuffer source(&data);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // Reads from the current position and moves it: 150 of the 200 KB are used, so 50 KB
        // remain for the next call, which asks for 100.
        QVERIFY(writer.addStream(&source, 150 * 1024, QStringLiteral("part.bin")));
        LogCapture log;
        // A device that ends before the size: the archive is incomplete and says so.
        QVERIFY(!writer.addStream(&source, 100 * 1024, QStringLiteral("short.bin")));
        // The entry's size was announced but not filled, so the archive can no longer be
        // completed.
        QVERIFY(!writer.close());
    }

    void aDeviceThatThrowsFailsTheArchive()
    {
        // The device callbacks run inside the archive library's C code: an exception there
        // would end the program instead of failing the archive.
        LogCapture log;
        {
            ThrowingDevice device;
            VyrTarFile writer(&device);
            // Opening for writing succeeds because the device has not been written to yet.
            QVERIFY(writer.open(QIODevice::WriteOnly));
            bool added = true;
            try {
                // The exception may show when the entry is added or when buffered output is
                // written at the end, so either result may carry the failure. close() runs only if
                // adding worked.
                added = writer.addData(pseudoRandom(300 * 1024, 9), QStringLiteral("big.bin")) && writer.close();
            } catch (...) {
                QFAIL("an exception left the archive");
            }
            QVERIFY(!added);
            QVERIFY2(writer.errorString().contains(QStringLiteral("not enough memory")), qPrintable(writer.errorString()));
        }
        ThrowingDevice device;
        VyrTarFile reader(&device);
        bool opened = true;
        try {
            // Reading touches the device at once, so here open() itself has to fail.
            opened = reader.open(QIODevice::ReadOnly);
        } catch (...) {
            QFAIL("an exception left the archive");
        }
        QVERIFY(!opened);
        QVERIFY2(reader.errorString().contains(QStringLiteral("not enough memory")), qPrintable(reader.errorString()));
    }

    void sparseEntriesAreReadWithTheirHoles_data()
    {
        // How the archive is made: tar's options, or empty for the hand-made old GNU form.
        QTest::addColumn<QStringList>("options");
        QTest::newRow("GNU tar, old GNU format") << QStringList{"--format=gnu"};
        QTest::newRow("GNU tar, pax sparse 0.0") << QStringList{"--format=pax", "--sparse-version=0.0"};
        QTest::newRow("GNU tar, pax sparse 0.1") << QStringList{"--format=pax", "--sparse-version=0.1"};
        QTest::newRow("GNU tar, pax sparse 1.0") << QStringList{"--format=pax", "--sparse-version=1.0"};
        QTest::newRow("hand-made, extension blocks") << QStringList();
    }

    void sparseEntriesAreReadWithTheirHoles()
    {
        QFETCH(QStringList, options);
        // Pieces far apart, a hole at the start of none and at the end of both files; the
        // second file is all hole.
        QList<QPair<qint64, QByteArray>> pieces;
        // The pieces start at 0, 150000 and so on up to 900000 and are 100 to 106 bytes long. The
        // last one ends at 900106, which leaves a hole up to 1 MB. Seven pieces are more than the
        // four that fit into an old GNU header, so the extension block is needed.
        for (int i = 0; i < 7; ++i)
            pieces << qMakePair(qint64(i) * 150000, pseudoRandom(100 + i, quint32(i)));
        const qint64 size = 1024 * 1024;
        QList<Entry> expected{{QStringLiteral("notes/sparse.bin"), withHoles(size, pieces)}};
        QByteArray bytes;
        if (options.isEmpty()) {
            bytes = oldGnuSparseArchive(expected[0].name, size, pieces);
            expected << Entry{QStringLiteral("after.txt"), QByteArray("after")};
        } else {
            if (!QFile::exists(QStringLiteral("/usr/bin/tar")))
                QSKIP("no tar program");
            QTemporaryDir source;
            QVERIFY(source.isValid());
            QVERIFY(QDir(source.path()).mkpath(QStringLiteral("notes")));
            QFile sparse(source.filePath(expected[0].name));
            // Growing the file by resize and then writing at distant offsets lets the file system
            // leave the gaps unallocated, which is what tar's sparse option looks for.
            QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(size));
            for (const auto &piece : pieces)
                QVERIFY(sparse.seek(piece.first) && sparse.write(piece.second) == piece.second.size());
            sparse.close();
            QFile holes(source.filePath(QStringLiteral("notes/holes.bin")));
            QVERIFY(holes.open(QIODevice::WriteOnly) && holes.resize(200000));
            holes.close();
            QFile after(source.filePath(QStringLiteral("after.txt")));
            QVERIFY(after.open(QIODevice::WriteOnly) && after.write("after") == 5);
            after.close();
            expected << Entry{QStringLiteral("notes/holes.bin"), QByteArray(200000, '\0')}
                     << Entry{QStringLiteral("after.txt"), QByteArray("after")};
            QProcess tar;
            tar.setWorkingDirectory(source.path());
            // The files are named one by one, so their order in the archive matches the expected
            // list and no folder entry is added.
            tar.start(QStringLiteral("/usr/bin/tar"), QStringList{"--sparse", "-cf", "-"} + options
                                                          + QStringList{expected[0].name, expected[1].name, "after.txt"});
            QVERIFY(tar.waitForFinished(60000));
            QCOMPARE(tar.exitCode(), 0);
            bytes = tar.readAllStandardOutput();
        }
        // Stored sparse: the archive holds the pieces, not the holes.
        QVERIFY2(bytes.size() < 64 * 1024, qPrintable(QString::number(bytes.size())));

        // Both forms are read, because a compressed source offers other means of skipping and
        // going back than a plain buffer.
        for (const bool compressed : {false, true}) {
            QByteArray memory = compressed ? gzip(bytes) : bytes;
            QBuffer buffer(&memory);
            VyrGZFile unpacked(&buffer);
            // The cast gives both branches one type, as the two device classes do not convert into
            // each other.
            VyrTarFile reader(compressed ? static_cast<QIODevice *>(&unpacked) : &buffer);
            // Nothing cached: every entry is read again from the archive.
            reader.setCacheLimit(0);
            QVERIFY2(reader.open(QIODevice::ReadOnly), qPrintable(reader.errorString()));
            QStringList names;
            for (const Entry &entry : expected) {
                names << entry.name;
                QCOMPARE(reader.fileSize(entry.name), qint64(entry.data.size()));
                // Tells a failed read from content that is merely empty.
                bool ok = false;
                QVERIFY2(reader.getFileData(entry.name, &ok) == entry.data, qPrintable(entry.name));
                QVERIFY(ok);
            }
            QCOMPARE(reader.fileNames(), names);
            // The second way to the content: one pass over the archive instead of a separate
            // lookup for each entry.
            QList<Entry> streamed;
            QVERIFY2(reader.readEntries(names,
                                        [&streamed](const QString &name, qint64, QIODevice *data) {
                                            streamed << Entry{name, data->readAll()};
                                            return true;
                                        }),
                     qPrintable(reader.errorString()));
            QCOMPARE(streamed.size(), expected.size());
            for (int i = 0; i < expected.size(); ++i)
                QVERIFY2(streamed[i].data == expected[i].data, qPrintable(expected[i].name));
        }
    }

    // The limit acts differently on each side: a reader rejects the whole archive and names the
    // entry, while a writer refuses just that entry.
    void oversizedEntryIsRefused()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        {
            VyrTarFile writer(&buffer);
            QVERIFY(writer.open(QIODevice::WriteOnly));
            QVERIFY(writer.addData(QByteArray(2000, 'x'), QStringLiteral("big")));
            QVERIFY(writer.close());
        }
        LogCapture log;
        VyrTarFile reader(&buffer);
        // Half of the entry's 2000 bytes, and set before open(), where the check takes place.
        reader.setMaxEntrySize(1000);
        QVERIFY(!reader.open(QIODevice::ReadOnly));
        QVERIFY(reader.errorString().contains(QStringLiteral("big")));

        VyrTarFile writer(&buffer);
        writer.setMaxEntrySize(1000);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QVERIFY(!writer.addData(QByteArray(2000, 'x'), QStringLiteral("big")));
        QVERIFY(writer.close()); // refused before anything was written
    }
};

QTEST_GUILESS_MAIN(TestVyrTarFile)
#include "tst_vyrtarfile.moc"
