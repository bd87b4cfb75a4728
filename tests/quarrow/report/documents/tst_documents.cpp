/*
 * Checks that report documents survive being saved to bytes and read back, that damaged input is
 * refused with a logged reason, and that the document store keeps its names, change signals and
 * forms in order. The byte tests go through two buffer helpers, so they need no file on disk. The
 * store tests share the one DocumentManager instance, which is emptied before each test. Its
 * change signal arrives only once events are processed, so a spy's count means something only
 * after that.
 */
#include "tests/quarrow/ReportTestSupport.h"

#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/form/Form.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qel::diagram::report;

namespace {

QByteArray bytesOf(const Document &document)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    document.save(&buffer);
    return buffer.data();
}

// Gives null when the input is refused. The caller owns the result, so the tests put it straight
// into a unique_ptr.
Document *readBack(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return Document::load(&buffer);
}

/// The changes delivered so far (they come queued).
int deliveredChanges(QSignalSpy &spy)
{
    // The count is cumulative for the spy's lifetime, so an expected number includes earlier
    // changes unless the spy was cleared.
    QCoreApplication::processEvents();
    return spy.count();
}

} // namespace

class TestDocuments : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row. Documents left in the shared
    // store would otherwise alter the names and counts the next test expects.
    void init()
    {
        DocumentManager::getInstance()->clear();
        // Earlier changes are delivered now, before the test's spies look.
        QCoreApplication::processEvents();
    }

    void documentBytesRoundTrip()
    {
        Document document(QStringLiteral("Report"), Document::FORM);
        document.setData("<form version=\"0.1\"/>");
        const QByteArray bytes = bytesOf(document);
        // Four bytes of magic, then the version as a big-endian 1.
        QCOMPARE(bytes.left(8), QByteArray::fromHex("2620201200000001"));
        const std::unique_ptr<Document> back(readBack(bytes));
        QVERIFY(back);
        QCOMPARE(back->getName(), QStringLiteral("Report"));
        QCOMPARE(back->getType(), int(Document::FORM));
        QCOMPARE(back->getData(), QByteArray("<form version=\"0.1\"/>"));
        QCOMPARE(bytesOf(*back), bytes);
        // Null and empty names and payloads stay what they were.
        Document empty(QString(QLatin1String("")), 3);
        // Bytes are compared because null and empty strings are equal under ==, so comparing
        // values would miss one turning into the other. The name here is empty but not null, and
        // no payload was set.
        const std::unique_ptr<Document> emptyBack(readBack(bytesOf(empty)));
        QCOMPARE(bytesOf(*emptyBack), bytesOf(empty));
    }

    void brokenDocumentsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        Document document(QStringLiteral("Report"), Document::FORM);
        document.setData(QByteArray(1000, 'x'));
        // The later rows cut or extend these valid bytes, so that reading gets past the header and
        // fails at the intended field.
        const QByteArray good = bytesOf(document);
        QTest::newRow("magic") << QByteArray::fromHex("2620201300000001") << "Input is not a document - invalid magic";
        QTest::newRow("version") << QByteArray::fromHex("2620201200000002") << "Input has invalid version or not a document";
        QTest::newRow("empty") << QByteArray() << "Input is not a document - invalid magic";
        // 14 bytes are the 8 of the header, 4 of name length and only 2 of the 12 name bytes.
        QTest::newRow("cut in the name") << good.left(14) << "its name cannot be read";
        QTest::newRow("cut in the payload") << good.left(good.size() - 3) << "its content cannot be read";
        // The announced length is even, so this is not the odd-length case below. No name bytes
        // follow it.
        QByteArray huge = good.left(8) + QByteArray::fromHex("7ffffffe");
        QTest::newRow("name longer than the input") << huge << "its name cannot be read";
        // Keeps 28 valid bytes: 8 of header, 4 of name length, 12 for the six UTF-16 characters of
        // "Report" and 4 for the type. The payload length that follows is far larger than the ten
        // bytes present.
        QByteArray payload = good.left(8 + 4 + 12 + 4) + QByteArray::fromHex("7fffffff") + QByteArray(10, 'x');
        QTest::newRow("payload longer than the input") << payload << "its content cannot be read";
        QTest::newRow("odd name length") << good.left(8) + QByteArray::fromHex("00000003abcdef") << "its name cannot be read";
    }

    void brokenDocumentsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // Capturing has to start before the read: the reason for a refusal goes to the log, while
        // the caller sees just null.
        testsupport::CapturedLog log;
        const std::unique_ptr<Document> document(readBack(bytes));
        QVERIFY(!document);
        QVERIFY2(log.sink->contains(message), qPrintable(message));
    }

    void inflatingDoesNotTrustTheLengthHeader()
    {
        const QByteArray big(3 * 1024 * 1024, 'a');
        QByteArray compressed = qCompress(big, 9);
        bool ok = false;
        // The cap equals the exact size, so this also shows that the limit is inclusive.
        QCOMPARE(Document::inflate(compressed, big.size(), &ok), big);
        QVERIFY(ok);
        // Over the cap: refused, whatever the header says.
        compressed[0] = compressed[1] = compressed[2] = 0;
        // The four-byte length that qCompress puts in front now claims 1 byte, while the stream
        // still expands to 3145728, one more than the cap passed below.
        compressed[3] = 1;
        QVERIFY(Document::inflate(compressed, big.size() - 1, &ok).isEmpty());
        QVERIFY(!ok);
        // Broken and cut streams.
        QVERIFY(Document::inflate(compressed.left(100), big.size(), &ok).isEmpty());
        QVERIFY(!ok);
        // The explicit 7 keeps the leading zero bytes, which would otherwise end the literal at
        // once.
        QVERIFY(Document::inflate(QByteArray("\0\0\0\5abc", 7), 100, &ok).isEmpty());
        QVERIFY(!ok);
    }

    void storeNamesAreUniqueAndSorted()
    {
        DocumentManager *store = DocumentManager::getInstance();
        QSignalSpy changed(store, &DocumentManager::changed);
        testsupport::CapturedLog log;
        QCOMPARE(store->addDocument(QStringLiteral("Report"), new Document(QStringLiteral("Report"), 0)), QStringLiteral("Report"));
        QCOMPARE(store->addDocument(QStringLiteral("Report"), new Document(QStringLiteral("Report"), 0)), QStringLiteral("Report_1"));
        QCOMPARE(store->addDocument(QStringLiteral("Report"), new Document(QStringLiteral("Report"), 0)), QStringLiteral("Report_2"));
        QVERIFY(log.sink->contains(QStringLiteral("A document with name Report already exists.")));
        // Nothing has arrived yet, because no events were processed since the additions.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(deliveredChanges(changed), 3);
        store->addDocument(QStringLiteral("A"), new Document(QStringLiteral("A"), 0));
        QCOMPARE(store->getNames(), QStringList({"A", "Report", "Report_1", "Report_2"}));
    }

    void renames()
    {
        DocumentManager *store = DocumentManager::getInstance();
        store->addDocument(QStringLiteral("A"), new Document(QStringLiteral("A"), 0));
        store->addDocument(QStringLiteral("B"), new Document(QStringLiteral("B"), 0));
        QSignalSpy changed(store, &DocumentManager::changed);
        // Delivers the changes of the two additions so that they can be cleared and do not count
        // towards the rename.
        deliveredChanges(changed);
        changed.clear();
        QVERIFY(!store->rename(QStringLiteral("A"), QStringLiteral("A")));
        QVERIFY(!store->rename(QStringLiteral("A"), QStringLiteral("B")));
        testsupport::CapturedLog log;
        QVERIFY(!store->rename(QStringLiteral("missing"), QStringLiteral("C")));
        QVERIFY(log.sink->contains(QStringLiteral("A document with name missing was not found.")));
        QVERIFY(store->rename(QStringLiteral("A"), QStringLiteral("C")));
        QCOMPARE(store->getNames(), QStringList({"B", "C"}));
        // Renaming moves the entry in the store, but the document's own name stays as it was.
        QCOMPARE(store->getDocument(QStringLiteral("C"))->getName(), QStringLiteral("A"));
        QCOMPARE(deliveredChanges(changed), 1);
    }

    void formsGoInAndComeOut()
    {
        DocumentManager *store = DocumentManager::getInstance();
        QSignalSpy changed(store, &DocumentManager::changed);
        Form::Handle form(new Form());
        QVERIFY(form->load(QStringLiteral("<form version=\"0.1\"><page><rect id=\"r\"/></page></form>")));
        form->setModified(true);
        QVERIFY(store->save(form.get(), QStringLiteral("F")));
        QVERIFY(!form->isModified());
        QCOMPARE(deliveredChanges(changed), 1);
        // Saving under a name already stored adds no change: the spy's total stays at 1 below.
        QVERIFY(store->save(form.get(), QStringLiteral("F")));
        QCOMPARE(deliveredChanges(changed), 1);
        const Form::Handle back(store->loadForm(QStringLiteral("F")));
        QVERIFY(back);
        QVERIFY(back->getPages().front()->findElement(QStringLiteral("r")));
        QVERIFY(!store->loadForm(QStringLiteral("none")));

        testsupport::CapturedLog log;
        store->addDocument(QStringLiteral("other"), new Document(QStringLiteral("other"), 7));
        QVERIFY(!store->loadForm(QStringLiteral("other")));
        QVERIFY(log.sink->contains(QStringLiteral("Document is not a form.")));
        store->addDocument(QStringLiteral("empty"), new Document(QStringLiteral("empty"), 0));
        QVERIFY(!store->loadForm(QStringLiteral("empty")));
        // The failed load has dropped the entry. Adding alone keeps such a document, as the names
        // test shows with the same type and no payload.
        QVERIFY(!store->exists(QStringLiteral("empty")));
    }
};

QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
