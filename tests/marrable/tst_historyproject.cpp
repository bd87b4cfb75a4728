/*
 * Drives the history handler through the "Project" events and checks what reaches the project
 * archive and the savepoint list. The test stands in for the project module: fireProjectEvent()
 * wraps an in-memory archive in an event, fires it and waits until the work is done. Saving writes
 * the list as one archive entry, a new or opened project empties the list, and loading reads the
 * entry back. The table-driven test also runs the load command directly to see its status text.
 */
#include "tests/marrable/HistoryTestSupport.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/util/io/VyrTarFile.h"
#include "marrable/SavepointEntry.h"
#include "marrable/commands/HistoryLoad.h"

#include <QBuffer>
#include <QtTest>

using qel::history::HistoryHandler;
using qel::history::Savepoint;
using qel::history::SavepointEntry;
using namespace historytest;

namespace {

// The project module fires these; the test plays its part.
qel::events::EventId projectEvent(const char *name)
{
    // Runs anew for each event fired, so adding the same category and name again has to give the
    // id the handler already listens to.
    return qel::events::EventHandler::addEvent(QStringLiteral("Project"), QString::fromLatin1(name));
}

/// Fires a project event the way the project module does: enable waiting, fire, wait.
void fireProjectEvent(const char *name, qel::io::VyrTarFile *archive)
{
    // The archive travels as the event's data and stays the property of the caller. Events without
    // a file pass null.
    qel::main::Event event(projectEvent(name), archive, nullptr, false);
    event.enableWait();
    qel::main::EventManager::getInstance()->fireEvent(event);
    // The callers use or destroy the archive right after this function, so it must not return
    // while a receiver still works on it.
    event.wait();
}

Savepoint *savepointWith(const QString &name, const QStringList &types)
{
    auto *savepoint = new Savepoint(name);
    // A block holds the savepoint's name and its type, such as "one/selection", so data that lands
    // in the wrong savepoint or under the wrong type is noticed.
    for (const QString &type : types)
        savepoint->addData(type, (name + QLatin1Char('/') + type).toUtf8());
    return savepoint;
}

// Builds a small project file in memory. A null entry gives a project without savepoint data,
// while an empty but non-null one would still be added.
QByteArray archiveHolding(const QByteArray &entry)
{
    QBuffer buffer;
    qel::io::VyrTarFile archive(&buffer);
    archive.open(QIODevice::WriteOnly);
    archive.addData(QByteArray("<scene/>"), QStringLiteral("scenetree.xml"));
    if (!entry.isNull())
        archive.addData(entry, SavepointEntry::EntryName);
    archive.close();
    // Taken after close(), so that the archive is complete.
    return buffer.data();
}

/// Fires "PROJECT_LOADING" with an archive read from bytes.
void loadProject(const QByteArray &archiveBytes)
{
    QBuffer buffer;
    buffer.setData(archiveBytes);
    qel::io::VyrTarFile archive(&buffer);
    // A failed check leaves this helper, not the test that called it; the test is still marked as
    // failed.
    QVERIFY(archive.open(QIODevice::ReadOnly));
    fireProjectEvent("PROJECT_LOADING", &archive);
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

class TestHistoryProject : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The handler hooks itself to project files even when the project module has not
        // registered its category yet.
        QVERIFY(!qel::events::EventHandler::getInstance()->isCategoryRegistered(QStringLiteral("Project")));
        // The first call creates the handler, so it has to come after the check above.
        HistoryHandler::getInstance();
    }

    void cleanup() { resetHandler(); }

    void savingWritesTheEntryByteForByteAndLoadingBringsItBack()
    {
        HistoryHandler *handler = HistoryHandler::getInstance();
        handler->addSavepoint(savepointWith("one", {"positions", "selection"}));
        handler->addSavepoint(savepointWith("two", {"trajectory"}));
        QBuffer expected;
        expected.open(QIODevice::WriteOnly);
        // The expected bytes come from the entry writer itself. This test is about the handler
        // putting them unchanged under the right entry name, not about their layout.
        SavepointEntry::write(&expected, handler->getSavepoints());

        QBuffer file;
        {
            // The scope ends the writing archive before the reader opens the same buffer.
            qel::io::VyrTarFile archive(&file);
            QVERIFY(archive.open(QIODevice::WriteOnly));
            fireProjectEvent("PROJECT_SAVING", &archive);
            QVERIFY(archive.close());
        }
        qel::io::VyrTarFile reader(&file);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        bool found = false;
        QCOMPARE(reader.getFileData(QStringLiteral("history/savepoints.bin"), &found), expected.data());
        QVERIFY(found);

        // Empties the list, so the savepoints found after loading can only come from the file.
        fireProjectEvent("PROJECT_NEW", nullptr);
        QVERIFY(handler->getSavepoints().empty());
        fireProjectEvent("PROJECT_LOADING", &reader);
        QCOMPARE(savepointNames(), (QStringList{"one", "two"}));
        QCOMPARE(handler->getSavepoint("one")->getData("selection"), QByteArray("one/selection"));
        QCOMPARE(handler->getSavepoint("two")->getTypes(), QStringList{"trajectory"});
    }

    // An empty list is saved as an entry with a count of zero, not by leaving the entry out.
    void savingAnEmptyListStillWritesTheEntry()
    {
        QBuffer file;
        {
            qel::io::VyrTarFile archive(&file);
            archive.open(QIODevice::WriteOnly);
            fireProjectEvent("PROJECT_SAVING", &archive);
            archive.close();
        }
        qel::io::VyrTarFile reader(&file);
        reader.open(QIODevice::ReadOnly);
        QCOMPARE(reader.getFileData(QStringLiteral("history/savepoints.bin")),
                 hex("AB CD 00 FF 00 00 00 01 00 00 00 00"));
    }

    void openingAProjectDropsTheOldSavepoints()
    {
        HistoryHandler::getInstance()->addSavepoint(savepointWith("old", {"a"}));
        fireProjectEvent("PROJECT_OPENED", nullptr);
        QVERIFY(HistoryHandler::getInstance()->getSavepoints().empty());
    }

    void loadingEntries_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("message");
        // the command's status text: it reports loading only once the entry checked out
        QTest::addColumn<QString>("status");

        // One complete record: a savepoint named "A" with a single block. The rows below put a
        // header in front of it.
        const QByteArray record = hex("00 00 00 01 00 00 00 02 00 41 00 00 00 01"
                                      "00 00 00 02 00 74 00 00 00 01 07");
        const QString loading = QStringLiteral("Loading savepoints");
        // A project without the entry is an ordinary case: no savepoints, no warning and no status
        // text.
        QTest::newRow("no entry") << QByteArray() << QStringList() << QString() << QString();
        QTest::newRow("one savepoint") << hex("AB CD 00 FF 00 00 00 01 00 00 00 01") + record << QStringList{"A"}
                                       << QString() << loading;
        // A header that fails its check ends the loading before the status is set, hence the empty
        // last column here and in the next row.
        QTest::newRow("foreign magic") << hex("00 00 00 00 00 00 00 01 00 00 00 00") << QStringList()
                                       << "Invalid file magic!" << QString();
        QTest::newRow("foreign version") << hex("AB CD 00 FF 00 00 00 09 00 00 00 00") << QStringList()
                                         << "Invalid file version!" << QString();
        // A count far beyond the data: the whole record is kept and reading stops.
        QTest::newRow("damaged count") << hex("AB CD 00 FF 00 00 00 01 FF FF FF FF") + record
                                       << QStringList{"A"} << "The savepoint entry ends before its last savepoint."
                                       << loading;
    }

    void loadingEntries()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        QFETCH(QString, status);

        {
            // The first pass executes the command directly, as its status text cannot be read
            // through the event. The reset at the end empties the list, or the second pass would
            // find the savepoints twice.
            QBuffer buffer;
            buffer.setData(archiveHolding(entry));
            qel::io::VyrTarFile archive(&buffer);
            QVERIFY(archive.open(QIODevice::ReadOnly));
            qel::commands::history::Load load(&archive);
            load.execute();
            QCOMPARE(load.getText(), status);
            resetHandler();
        }

        // Made after the direct pass, so the messages checked below are those of the pass through
        // the project event.
        CapturedLog log;
        loadProject(archiveHolding(entry));
        QCOMPARE(savepointNames(), names);
        if (message.isEmpty()) {
            // No expected message means no record of the "History" category at all, whatever its
            // level.
            for (const auto &record : log.sink->records())
                QVERIFY2(record.category != QLatin1String("History"), qPrintable(record.message));
        } else {
            QVERIFY2(log.contains(message, qel::log::Warning), qPrintable(message));
        }
    }
};

QTEST_MAIN(TestHistoryProject)
#include "tst_historyproject.moc"
