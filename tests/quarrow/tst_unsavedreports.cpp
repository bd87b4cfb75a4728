// Report documents are part of the project but not of the scene: a document made, saved
// again, renamed or deleted since the project was loaded makes the Exit question ask, as a
// moved model does; a project that was just loaded or saved asks nothing.
#include "tests/CapturedLog.h"
#include "tests/harrowby/ProjectTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/form/Form.h"

#include <QCloseEvent>
#include <QTemporaryDir>
#include <QtTest>

using namespace qel::diagram::report;

namespace {

const QString ExitQuestion = QStringLiteral("Save current project?");

/// Whether the Exit question was asked (unattended, its documented answer "Discard" is
/// taken and logged) when the main window closes now.
bool exitAsks(qel::commands::project::Save &save)
{
    testsupport::CapturedLog log;
    QCloseEvent close;
    close.accept();
    save.saveProjectOnQuit(&close);
    return log.sink->contains(ExitQuestion, qel::log::Warning);
}

Document *formDocument(const QString &name, const QByteArray &xml)
{
    auto *document = new Document(name, Document::FORM);
    document->setData(xml);
    return document;
}

} // namespace

class TestUnsavedReports : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;

private slots:
    void initTestCase() { qel::main::Overseer::setUnattended(true); }
    void cleanupTestCase() { qel::main::Overseer::setUnattended(false); }

    void documentChangesAreAskedAboutAtExit_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a document made") << "add";
        QTest::newRow("a document saved again from the editor") << "save";
        QTest::newRow("a document renamed") << "rename";
        QTest::newRow("a document deleted") << "remove";
    }

    void documentChangesAreAskedAboutAtExit()
    {
        QFETCH(QString, change);
        projecttest::fillScene();
        DocumentManager *store = DocumentManager::getInstance();
        store->clear();
        store->addDocument(QStringLiteral("Report"), formDocument(QStringLiteral("Report"), "<form version=\"0.1\"><page/></form>"));
        const QString file = m_Dir.filePath(QStringLiteral("documents.qelproject"));
        qel::commands::project::Save save;
        QString error;
        QVERIFY2(projecttest::run(save, {file}, &error), qPrintable(error));
        QVERIFY(!exitAsks(save));
        qel::commands::project::Load load;
        QVERIFY2(projecttest::run(load, {file}, &error), qPrintable(error));
        QCOMPARE(store->getNames(), QStringList{QStringLiteral("Report")});
        QVERIFY(!exitAsks(save));

        if (change == QLatin1String("add")) {
            store->addDocument(QStringLiteral("Text"), formDocument(QStringLiteral("Text"), "<form version=\"0.1\"/>"));
        } else if (change == QLatin1String("save")) {
            const Form::Handle form(store->loadForm(QStringLiteral("Report")));
            QVERIFY(form);
            QVERIFY(store->save(form.get(), QStringLiteral("Report")));
        } else if (change == QLatin1String("rename")) {
            QVERIFY(store->rename(QStringLiteral("Report"), QStringLiteral("Renamed")));
        } else {
            store->remove(QStringLiteral("Report"));
        }
        QVERIFY(exitAsks(save));

        // Saved again: nothing is left to ask about.
        QVERIFY2(projecttest::run(save, {file}, &error), qPrintable(error));
        QVERIFY(!exitAsks(save));
        store->clear();
    }
};

QTEST_MAIN(TestUnsavedReports)
#include "tst_unsavedreports.moc"
