// Decompression bombs in a folder that a module cannot read: a project of a few MiB whose
// "documents/" folder holds a damaged index and two entries of a thousand MiB of zeros.
// The load leaves the folder out without holding its entries in memory, the next save
// streams them back byte for byte from the loaded file (also when it saves over that very
// file), a part beyond the limits is named and the save refused, and a save that fails
// leaves the old file as it was and lets no exception out.
#include "bench/ProcStatus.h"
#include "harrowby/ProjectEvents.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/UnreadProjectParts.h"
#include "tests/Sanitized.h"
#include "tests/harrowby/ProjectTestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <malloc.h>
#include <new>

using namespace projecttest;
using qel::main::UnreadProjectParts;

namespace {

constexpr qint64 MiB = 1024 * 1024;
/// Each bomb entry: more than the archive reader keeps in memory while it reads. Under a
/// sanitizer, where memory is not measured, a smaller one keeps the time in bounds.
#if defined(QEL_TEST_SANITIZED)
constexpr qint64 BombEntry = 64 * MiB;
#else
constexpr qint64 BombEntry = 1000 * MiB;
#endif
/// The entries of the bomb that checks what the limits say, with limits to match.
constexpr qint64 SmallEntry = 16 * MiB;
const QString Folder = QStringLiteral("documents/");
const QString Part = QStringLiteral("report documents");
const QByteArray DamagedIndex = "<documents version=\"0.1\"><document name=\"Rep";

/// Stands for a module that cannot read its folder: it answers the load's
/// "PROJECT_LOADING" by leaving "documents/" out, as the modules do.
class UnreadableFolder
{
public:
    UnreadableFolder()
    {
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::project::projectevents::PROJECT_LOADING, this, &UnreadableFolder::loading);
    }
    ~UnreadableFolder() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }

private:
    void loading(qel::main::Event *event)
    {
        UnreadProjectParts::instance().leftOut(Part, static_cast<qel::io::VyrTarFile *>(event->getData()), Folder);
    }
};

/// The project of plain with the damaged index and two bomb entries in "documents/".
bool writeDocumentsBomb(const QString &fileName, const ProjectEntries &plain, qint64 entrySize)
{
    ProjectEntries entries = plain;
    entries.order.insert(entries.order.size() - 1, Folder + QStringLiteral("master.xml"));
    entries.data.insert(Folder + QStringLiteral("master.xml"), DamagedIndex);
    return projecttest::writeBomb(fileName, entries, {Folder + QStringLiteral("doc_1.bin"), Folder + QStringLiteral("doc_2.bin")},
                                  entrySize);
}

/// The entries of a project below folder, streamed: the small ones' bytes, of the others
/// their size and whether they are all zeros.
struct FolderContent
{
    QMap<QString, QByteArray> small;
    QMap<QString, qint64> zeroBytes; ///< -1 for an entry that is not all zeros
    bool operator==(const FolderContent &other) const { return small == other.small && zeroBytes == other.zeroBytes; }
};

bool readFolder(const QString &fileName, const QString &folder, FolderContent *content)
{
    qel::project::ProjectFileReader reader;
    reader.setCacheLimit(0);
    if (!reader.open(fileName))
        return false;
    QStringList names;
    for (const QString &name : reader.archive()->fileNames())
        if (name.startsWith(folder))
            names << name;
    return reader.archive()->readEntries(names, [content](const QString &name, qint64 size, QIODevice *data) {
        if (size < MiB) {
            content->small.insert(name, data->readAll());
            return true;
        }
        const QByteArray zero(int(MiB), '\0');
        QByteArray chunk(int(MiB), Qt::Uninitialized);
        qint64 total = 0;
        bool allZero = true;
        for (qint64 n; (n = data->read(chunk.data(), chunk.size())) > 0; total += n)
            allZero = allZero && memcmp(chunk.constData(), zero.constData(), size_t(n)) == 0;
        content->zeroBytes.insert(name, allZero ? total : -1);
        return true;
    });
}

struct Memory
{
    qint64 resident = 0;
    qint64 peak = 0;
};

/// What the process holds: the allocator first gives back what its threads' arenas keep
/// free (the compressing pools' blocks), which is no data of the program's.
Memory memoryNow()
{
    malloc_trim(0);
    return {bench::statusBytes("VmRSS"), bench::statusBytes("VmHWM")};
}

QString mib(qint64 bytes)
{
    return QString::number(double(bytes) / double(MiB), 'f', 1) + QStringLiteral(" MiB");
}

} // namespace

class TestUnreadBombs : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    QString m_Bomb;
    QString m_SmallBomb;
    ProjectEntries m_Plain;
    FolderContent m_BombContent;

    QString copyOf(const QString &bomb, const QString &name)
    {
        const QString copy = m_Dir.filePath(name);
        QFile::remove(copy);
        return QFile::copy(bomb, copy) ? copy : QString();
    }

    static bool load(const QString &fileName, QString *error)
    {
        qel::commands::project::Load load;
        return run(load, {fileName}, error);
    }

    static bool save(const QString &fileName, QString *error)
    {
        qel::commands::project::Save save;
        return run(save, {fileName}, error);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        // What is measured is the memory, not how hard gzip tries on zeros.
        qelSettings()->setValue(QStringLiteral("settings/compressionrate"), 1);
        fillScene();
        const QString plain = m_Dir.filePath(QStringLiteral("plain.qelproject"));
        QString error;
        QVERIFY2(save(plain, &error), qPrintable(error));
        QVERIFY(readEntries(plain, m_Plain));
        m_Bomb = m_Dir.filePath(QStringLiteral("bomb.qelproject"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(writeDocumentsBomb(m_Bomb, m_Plain, BombEntry));
        qInfo("bomb project: %lld bytes holding 2 x %s of zeros, written in %lld ms", QFileInfo(m_Bomb).size(),
              qPrintable(mib(BombEntry)), timer.elapsed());
        m_BombContent.small.insert(Folder + QStringLiteral("master.xml"), DamagedIndex);
        m_BombContent.zeroBytes.insert(Folder + QStringLiteral("doc_1.bin"), BombEntry);
        m_BombContent.zeroBytes.insert(Folder + QStringLiteral("doc_2.bin"), BombEntry);
        m_SmallBomb = m_Dir.filePath(QStringLiteral("small bomb.qelproject"));
        QVERIFY(writeDocumentsBomb(m_SmallBomb, m_Plain, SmallEntry));
    }

    void cleanup()
    {
        UnreadProjectParts::instance().clear();
        UnreadProjectParts::instance().setLimits(qel::io::VyrTarFile::DefaultMaxEntrySize,
                                                 qel::io::VyrTarFile::DefaultCacheLimit);
    }

    void keptPartsStayOnDisk_data()
    {
        QTest::addColumn<bool>("overItself");
        QTest::newRow("saved elsewhere") << false;
        QTest::newRow("saved over the loaded file") << true;
    }

    // The load holds nothing of the unread entries, and the save streams them into the new
    // file: resident memory stays where the scene's own needs put it.
    void keptPartsStayOnDisk()
    {
        QFETCH(bool, overItself);
        UnreadableFolder module;
        UnreadProjectParts::instance().setLimits(qel::io::VyrTarFile::DefaultMaxEntrySize, 4 * BombEntry);
        const QString file = copyOf(m_Bomb, QStringLiteral("kept %1.qelproject").arg(QTest::currentDataTag()));
        QVERIFY(!file.isEmpty());

        const Memory before = memoryNow();
        bench::resetPeak();
        QElapsedTimer timer;
        timer.start();
        QString error;
        QVERIFY2(load(file, &error), qPrintable(error));
        const qint64 loadMs = timer.elapsed();
        const Memory loaded = memoryNow();
        QCOMPARE(UnreadProjectParts::instance().parts(), QStringList{Part});
        QVERIFY2(UnreadProjectParts::instance().lost().isEmpty(),
                 qPrintable(UnreadProjectParts::instance().lost().join(", ")));

        const QString target = overItself ? file : m_Dir.filePath(QStringLiteral("saved.qelproject"));
        bench::resetPeak();
        timer.restart();
        QVERIFY2(save(target, &error), qPrintable(error));
        const qint64 saveMs = timer.elapsed();
        const Memory saved = memoryNow();
        qInfo("resident %s before the load, %s after it (peak %s, %lld ms); %s after the save (peak %s, %lld ms)",
              qPrintable(mib(before.resident)), qPrintable(mib(loaded.resident)), qPrintable(mib(loaded.peak)), loadMs,
              qPrintable(mib(saved.resident)), qPrintable(mib(saved.peak)), saveMs);

#if !defined(QEL_TEST_SANITIZED)
        // The scene is the same as before the load: its own needs do not grow.
        QVERIFY2(loaded.resident < before.resident + 16 * MiB, qPrintable(mib(loaded.resident - before.resident)));
        QVERIFY2(loaded.peak < before.resident + 64 * MiB, qPrintable(mib(loaded.peak - before.resident)));
        QVERIFY2(saved.resident < before.resident + 16 * MiB, qPrintable(mib(saved.resident - before.resident)));
        // The save's pipelines hold a few blocks per core.
        QVERIFY2(saved.peak < before.resident + 96 * MiB, qPrintable(mib(saved.peak - before.resident)));
#endif

        FolderContent written;
        QVERIFY(readFolder(target, Folder, &written));
        QVERIFY(written == m_BombContent);
        if (!overItself)
            return;
        // The loaded file is gone from its name now, yet a second save still finds the
        // entries where the load found them.
        const QString again = m_Dir.filePath(QStringLiteral("saved again.qelproject"));
        QVERIFY2(save(again, &error), qPrintable(error));
        FolderContent writtenAgain;
        QVERIFY(readFolder(again, Folder, &writtenAgain));
        QVERIFY(writtenAgain == m_BombContent);
    }

    // Over the limits the part is named with its size, and a save without anybody to agree
    // is refused: the file on disk stays as it was.
    void partOverTheLimitsIsNamedAndTheSaveRefused_data()
    {
        QTest::addColumn<qint64>("entryLimit");
        QTest::addColumn<qint64>("totalLimit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("in all") << qel::io::VyrTarFile::DefaultMaxEntrySize << 24 * MiB
                                << QStringLiteral("32 MiB, more than the 24 MiB kept in all");
        QTest::newRow("per entry") << 12 * MiB << 4 * SmallEntry
                                   << QStringLiteral("an entry of 16 MiB, more than the 12 MiB kept per entry");
    }

    void partOverTheLimitsIsNamedAndTheSaveRefused()
    {
        QFETCH(qint64, entryLimit);
        QFETCH(qint64, totalLimit);
        QFETCH(QString, reason);
        UnreadableFolder module;
        UnreadProjectParts::instance().setLimits(entryLimit, totalLimit);
        const QString file = copyOf(m_SmallBomb, QStringLiteral("over %1.qelproject").arg(QTest::currentDataTag()));
        QString error;
        QVERIFY2(load(file, &error), qPrintable(error));
        QCOMPARE(UnreadProjectParts::instance().lost(), QStringList{QStringLiteral("%1 (%2)").arg(Part, reason)});

        const QByteArray before = md5Of(file);
        QVERIFY(!save(file, &error));
        QVERIFY2(error.contains(Part) && error.contains(QStringLiteral("cannot keep them")), qPrintable(error));
        QCOMPARE(md5Of(file), before);
        QVERIFY(UnreadProjectParts::instance().parts().contains(Part));
    }

    // A project file changed in place after the load no longer holds what was left out:
    // the save says so instead of copying other bytes, and the old target stays.
    void loadedFileChangedOnDisk()
    {
        UnreadableFolder module;
        const QString file = copyOf(m_SmallBomb, QStringLiteral("changed.qelproject"));
        QString error;
        QVERIFY2(load(file, &error), qPrintable(error));
        {
            QFile same(file);
            QVERIFY(same.open(QIODevice::WriteOnly | QIODevice::Truncate)); // the same file, rewritten
            QFile plain(m_Dir.filePath(QStringLiteral("plain.qelproject")));
            QVERIFY(plain.open(QIODevice::ReadOnly));
            same.write(plain.readAll());
        }
        const QString target = m_Dir.filePath(QStringLiteral("plain copy.qelproject"));
        QFile::remove(target);
        QVERIFY(QFile::copy(m_Dir.filePath(QStringLiteral("plain.qelproject")), target));
        const QByteArray before = md5Of(target);
        QVERIFY(!save(target, &error));
        QVERIFY2(error.contains(QStringLiteral("changed on disk")), qPrintable(error));
        QCOMPARE(md5Of(target), before);
    }

    // Whatever a save meets (here a module that runs out of memory while it writes), it
    // fails with the reason and the file stays as it was; no exception leaves the command.
    void aFailureInsideTheSaveLeavesTheFile()
    {
        struct OutOfMemory
        {
            OutOfMemory()
            {
                qel::main::EventManager::getInstance()->registerEventFunction(
                    qel::project::projectevents::PROJECT_SAVING, this, &OutOfMemory::saving);
            }
            ~OutOfMemory() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
            void saving(qel::main::Event *) { throw std::bad_alloc(); }
        };
        const QString target = m_Dir.filePath(QStringLiteral("plain copy.qelproject"));
        QFile::remove(target);
        QVERIFY(QFile::copy(m_Dir.filePath(QStringLiteral("plain.qelproject")), target));
        const QByteArray before = md5Of(target);
        OutOfMemory module;
        QString error;
        bool saved = true;
        try {
            saved = save(target, &error);
        } catch (...) {
            QFAIL("an exception left the save");
        }
        QVERIFY(!saved);
        QVERIFY2(error.contains(QStringLiteral("not enough memory")), qPrintable(error));
        QCOMPARE(md5Of(target), before);
        QCOMPARE(QDir(m_Dir.path()).entryList({QStringLiteral("*.qelproject.*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }
};

QTEST_MAIN(TestUnreadBombs)
#include "tst_unreadbombs.moc"
