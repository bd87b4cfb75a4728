/*
 * Checks that report documents stay in a project file when the real program loads and saves it.
 * The test writes a project within its own process, lets the program load it and save it under a
 * new name, and then compares the document entries of the two archives. A second test looks at the
 * index of a project without documents. Both need the built program and are skipped if it is not
 * there.
 */
#include "tests/harrowby/ProjectTestSupport.h"
#include "tests/launcher/QelProcess.h"

#include "harrowby/io/ProjectFile.h"
#include "kernel/util/io/VyrTarFile.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qel::diagram::report;

namespace {

// Returns the document entries of a project, index included, by name. A file that cannot be opened
// gives an empty map, so a caller has to check the size as well: two empty maps are equal.
QMap<QString, QByteArray> documentEntries(const QString &fileName)
{
    QMap<QString, QByteArray> entries;
    qel::project::ProjectFileReader reader;
    if (!reader.open(fileName))
        return entries;
    for (const QString &name : reader.archive()->fileNames()) {
        if (name.startsWith(DocumentManager::EntryFolder))
            entries.insert(name, reader.archive()->getFileData(name));
    }
    return entries;
}

} // namespace

/// The real program keeps a project's report documents through a load and a save.
class TestQelDocuments : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_Dir;

    QelRun runScript(const QString &script) { return runQelScript(m_Dir.path(), script); }

private slots:
    void init()
    {
        // The sanitizer build makes the readers and their tests, not the program.
        if (!QFile::exists(qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/qel")))
            QSKIP("the program qel is not built");
    }

    void documentsSurviveLoadAndSaveByteForByte()
    {
        projecttest::emptyScene();
        DocumentManager *store = DocumentManager::getInstance();
        // The names hold a comma, quotation marks, spaces and an umlaut, which have to survive as
        // entry names, in the index and inside the XML.
        for (const QString &name : {QStringLiteral("Report, \"one\""), QStringLiteral("Zweiter Bericht \u00e4")}) {
            auto *document = new Document(name, Document::FORM);
            // The name becomes an attribute value here, so its quotation marks have to be escaped
            // or the form would not be well-formed.
            document->setData(QStringLiteral("<form version=\"0.1\"><page id=\"%1\"/></form>").arg(name.toHtmlEscaped()).toUtf8());
            store->addDocument(name, document);
        }
        const QString first = m_Dir.filePath(QStringLiteral("with documents.qelproject"));
        qel::commands::project::Save save;
        QString error;
        QVERIFY2(projecttest::run(save, {first}, &error), qPrintable(error));
        // The first project is written by now, so the store of this process is no longer needed.
        // The program runs as its own process and can know the documents only from the file.
        DocumentManager::destroyInstance();

        const QString second = m_Dir.filePath(QStringLiteral("saved again.qelproject"));
        const QelRun run = runScript(QStringLiteral("listmodules\nloadproject(\"%1\")\nsaveproject(\"%2\")\n").arg(first, second));
        QVERIFY2(run.finished, qPrintable(run.errors));
        QVERIFY2(run.lines.contains(QStringLiteral("  Diagram: Create, view and export some statistical diagrams of collisions")),
                 qPrintable(run.lines.join('\n')));
        const QMap<QString, QByteArray> before = documentEntries(first);
        // Two documents and the index make three. This also rules out that the comparison below
        // passes on two empty maps.
        QCOMPARE(before.size(), 3);
        QCOMPARE(documentEntries(second), before);
    }

    // The index is written even if there is nothing to list, so the entry is always found in a
    // saved project.
    void aProjectWithoutDocumentsGetsAnEmptyIndex()
    {
        const QString file = m_Dir.filePath(QStringLiteral("plain.qelproject"));
        const QelRun run = runScript(QStringLiteral("saveproject(\"%1\")\n").arg(file));
        QVERIFY(run.finished);
        const QByteArray index = documentEntries(file).value(DocumentManager::IndexEntry);
        QVERIFY2(index.contains("<documents version=\"0.1\"/>"), index.constData());
    }
};

QTEST_MAIN(TestQelDocuments)
#include "tst_qeldocuments.moc"
