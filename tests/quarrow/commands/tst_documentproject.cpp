/*
 * Checks that the documents of the DocumentManager travel with a project as archive entries: an
 * index, documents/master.xml, and one binary entry per document. Some tests take the whole way
 * through the project's Save and Load commands and a file on disk; others hand an in-memory
 * archive to the loading side by firing PROJECT_LOADING. That event returns no result, so those
 * tests judge a load by the names in the store and by the captured log. The store is one shared
 * instance, emptied before each test.
 */
#include "tests/harrowby/ProjectTestSupport.h"
#include "tests/quarrow/ReportTestSupport.h"

#include "harrowby/io/ProjectFile.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kernel/util/io/VyrTarFile.h"
#include "quarrow/commands/DiagramLoad.h"
#include "quarrow/commands/DiagramSave.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qel::diagram::report;
using projecttest::run;

namespace {

// A file that cannot be opened gives an empty map, and an entry that is absent reads as an empty
// byte array through value(), so the callers' checks on content fail rather than crash.
QMap<QString, QByteArray> entriesOf(const QString &fileName)
{
    QMap<QString, QByteArray> entries;
    qel::project::ProjectFileReader reader;
    if (!reader.open(fileName))
        return entries;
    for (const QString &name : reader.archive()->fileNames())
        entries.insert(name, reader.archive()->getFileData(name));
    return entries;
}

// The expected bytes come from Document::save itself. Comparisons with them show that an archive
// entry is exactly what a document writes, without fixing the binary layout here.
QByteArray documentBytes(const QString &name, const QByteArray &data)
{
    Document document(name, Document::FORM);
    document.setData(data);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    document.save(&buffer);
    return buffer.data();
}

/// Fires "PROJECT_LOADING" with an in-memory archive of the given entries, as the project
/// library does; true when the documents' command did not fail (the event's wait ends
/// either way).
void loadArchive(const QMap<QString, QByteArray> &entries)
{
    // The archive is first written into one buffer and then read from a second one that holds a
    // copy of the finished bytes.
    QBuffer bytes;
    {
        qel::io::VyrTarFile archive(&bytes);
        // QVERIFY in a helper leaves only the helper. After a failure here the calling test is
        // marked as failed but runs on, with nothing loaded.
        QVERIFY(archive.open(QIODevice::WriteOnly));
        for (auto it = entries.begin(); it != entries.end(); ++it)
            QVERIFY(archive.addData(it.value(), it.key()));
        // The bytes are complete only after the close, so it has to come before they are copied
        // for reading.
        QVERIFY(archive.close());
    }
    QBuffer reading;
    reading.setData(bytes.data());
    qel::io::VyrTarFile archive(&reading);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    qel::main::Event event(qel::events::project::PROJECT_LOADING, &archive, nullptr, false);
    // Waiting is enabled before the event is fired, so that the wait below covers the command that
    // the event starts.
    event.enableWait();
    qel::main::EventManager::getInstance()->fireEvent(event);
    // The archive and its buffer are locals of this function: they must outlive the command that
    // reads them. The callers also look at the store straight after the return.
    event.wait();
}

// The elements are inserted as they are, without escaping, so a test can pass any markup it wants
// to see handled.
QString index(const QString &documents)
{
    return QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE qeldocuments><documents version=\"0.1\">%1</documents>")
        .arg(documents);
}

} // namespace

class TestDocumentProject : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_Dir;

private slots:
    void initTestCase() { DocumentManager::getInstance(); }
    void cleanupTestCase() { DocumentManager::destroyInstance(); }
    // Qt Test calls this before each test function, so no test sees documents that an earlier one
    // left in the shared store.
    void init() { DocumentManager::getInstance()->clear(); }

    void threeDocumentsTravelWithTheProject()
    {
        projecttest::emptyScene();
        DocumentManager *store = DocumentManager::getInstance();
        // Added out of order on purpose: the index must list them by name, so A becomes doc_1.bin,
        // B doc_2.bin and C doc_3.bin.
        for (const QString &name : {QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}) {
            auto *document = new Document(name, Document::FORM);
            document->setData(QStringLiteral("<form version=\"0.1\"><page id=\"%1\"/></form>").arg(name).toUtf8());
            store->addDocument(name, document);
        }
        const QString file = m_Dir.filePath(QStringLiteral("three.qelproject"));
        qel::commands::project::Save save;
        QString error;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));
        const QMap<QString, QByteArray> saved = entriesOf(file);
        QCOMPARE(saved.value(QStringLiteral("documents/doc_1.bin")),
                 documentBytes(QStringLiteral("A"), "<form version=\"0.1\"><page id=\"A\"/></form>"));
        const QByteArray masterXml = saved.value(QStringLiteral("documents/master.xml"));
        QVERIFY(masterXml.contains("<!DOCTYPE qeldocuments>"));
        // Positions in the text are compared because the order of the elements is part of what is
        // checked, along with the pairing of name and entry.
        QVERIFY(masterXml.indexOf("name=\"A\" ref=\"doc_1.bin\"") < masterXml.indexOf("name=\"B\" ref=\"doc_2.bin\""));
        QVERIFY(masterXml.indexOf("name=\"B\" ref=\"doc_2.bin\"") < masterXml.indexOf("name=\"C\" ref=\"doc_3.bin\""));

        store->clear();
        // A document that is not in the project. It must be gone after the load, which shows that
        // loading replaces the store's content instead of adding to it.
        store->addDocument(QStringLiteral("left over"), new Document(QStringLiteral("x"), 0));
        qel::commands::project::Load load;
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        QCOMPARE(store->getNames(), QStringList({"A", "B", "C"}));
        // copyDocument hands out a copy that belongs to the caller, hence the unique_ptr.
        const std::unique_ptr<Document> b(store->copyDocument(QStringLiteral("B")));
        QCOMPARE(b->getData(), QByteArray("<form version=\"0.1\"><page id=\"B\"/></form>"));

        // Saved again, the entries are the same bytes.
        const QString again = m_Dir.filePath(QStringLiteral("again.qelproject"));
        qel::commands::project::Save saveAgain;
        QVERIFY(run(saveAgain, {again}, &error));
        const QMap<QString, QByteArray> resaved = entriesOf(again);
        for (const QString &entry : {QStringLiteral("documents/master.xml"), QStringLiteral("documents/doc_1.bin"),
                                     QStringLiteral("documents/doc_2.bin"), QStringLiteral("documents/doc_3.bin")})
            QCOMPARE(resaved.value(entry), saved.value(entry));
    }

    // Without documents the index is still written, as an empty element. Loading it is what clears
    // the store, so the document added between save and load must vanish.
    void aProjectWithoutDocumentsGetsAnEmptyIndex()
    {
        projecttest::emptyScene();
        const QString file = m_Dir.filePath(QStringLiteral("empty.qelproject"));
        qel::commands::project::Save save;
        QVERIFY(run(save, {file}));
        const QByteArray masterXml = entriesOf(file).value(QStringLiteral("documents/master.xml"));
        QVERIFY(masterXml.contains("<documents version=\"0.1\"/>"));
        DocumentManager::getInstance()->addDocument(QStringLiteral("x"), new Document(QStringLiteral("x"), 0));
        qel::commands::project::Load load;
        QVERIFY(run(load, {file}));
        QVERIFY(DocumentManager::getInstance()->getNames().isEmpty());
    }

    void indexRules()
    {
        // The capture must exist before the load, since the messages are logged while the event is
        // handled.
        testsupport::CapturedLog log;
        loadArchive({{QStringLiteral("documents/master.xml"),
                      index(QStringLiteral("<document name=\"A\" ref=\"a.bin\"/><document name=\"A\" ref=\"a.bin\"/>"
                                           "<document ref=\"b.bin\"/><document name=\"gone\" ref=\"gone.bin\"/>"
                                           "<document name=\"noref\"/>"))
                          .toUtf8()},
                     {QStringLiteral("documents/a.bin"), documentBytes(QStringLiteral("A"), "a")},
                     {QStringLiteral("documents/b.bin"), documentBytes(QStringLiteral("B"), "b")}});
        // The first A keeps its name and the second becomes A_1. The element without a name is
        // filed under its ref, b.bin, although the document inside is called B. The one whose
        // entry is absent is logged, and the one without a ref adds nothing.
        QCOMPARE(DocumentManager::getInstance()->getNames(), QStringList({"A", "A_1", "b.bin"}));
        QVERIFY(log.sink->contains(QStringLiteral("Document with name 'gone' referenced in project file was not found!")));
    }

    void damagedEntriesFailTheCommandButTheOthersLoad()
    {
        testsupport::CapturedLog log;
        // The damaged entry stands first in the index, so a loader that stopped at the first
        // failure would leave the good one out.
        loadArchive({{QStringLiteral("documents/master.xml"),
                      index(QStringLiteral("<document name=\"bad\" ref=\"bad.bin\"/><document name=\"good\" ref=\"good.bin\"/>"))
                          .toUtf8()},
                     {QStringLiteral("documents/bad.bin"), QByteArray("not a document")},
                     {QStringLiteral("documents/good.bin"), documentBytes(QStringLiteral("good"), "g")}});
        QCOMPARE(DocumentManager::getInstance()->getNames(), QStringList({"good"}));
        QVERIFY(log.sink->contains(QStringLiteral("Input is not a document - invalid magic")));
        // Besides the reason for the single entry, a closing message names the documents that were
        // left out.
        QVERIFY(log.sink->contains(QStringLiteral("documents not loaded, their entries are damaged: bad")));
    }

    void indexEntitiesAreRefused()
    {
        testsupport::CapturedLog log;
        // The entity would expand to a.bin, an entry that does exist. If it were resolved, the
        // document would load, so an empty store shows that the index was refused.
        loadArchive({{QStringLiteral("documents/master.xml"),
                      QByteArray("<!DOCTYPE d [<!ENTITY r \"a.bin\">]><documents><document ref=\"&r;\"/></documents>")},
                     {QStringLiteral("documents/a.bin"), documentBytes(QStringLiteral("A"), "a")}});
        QVERIFY(DocumentManager::getInstance()->getNames().isEmpty());
        QVERIFY(log.sink->contains(QStringLiteral("The document index must not declare entities")));
    }

    void aRefusedEntryFailsTheSave()
    {
        DocumentManager::getInstance()->addDocument(QStringLiteral("A"), new Document(QStringLiteral("A"), 0));
        QBuffer bytes;
        {
            qel::io::VyrTarFile archive(&bytes);
            QVERIFY(archive.open(QIODevice::WriteOnly));
            // Closing an archive without entries gives valid bytes, so the later open for reading
            // succeeds and the failure comes from the save alone.
            QVERIFY(archive.close());
        }
        QBuffer reading;
        reading.setData(bytes.data());
        // An archive open for reading takes no entries.
        qel::io::VyrTarFile archive(&reading);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        qel::commands::diagram::Save save(&archive);
        // The command is executed directly instead of through an event, so its exception reaches
        // the test.
        QVERIFY_EXCEPTION_THROWN(save.execute(), qel::Exception);
    }

    void commandsAreNotCloned()
    {
        testsupport::CapturedLog log;
        // A null archive is enough here because neither command is executed.
        qel::commands::diagram::Load load(nullptr);
        qel::commands::diagram::Save save(nullptr);
        // A refused clone is a null pointer plus a log message, not an exception, so whoever
        // clones commands has to check the result.
        QVERIFY(!load.clone());
        QVERIFY(!save.clone());
        QVERIFY(log.sink->contains(QStringLiteral("cloning of this command is not allowed")));
        QCOMPARE(load.getScriptName(), QStringLiteral("diagramload"));
        QCOMPARE(save.getScriptName(), QStringLiteral("diagramsave"));
    }
};

QTEST_MAIN(TestDocumentProject)
#include "tst_documentproject.moc"
