// Reading the job a peer returns: with its collision groups' lists read ahead it gives what
// the XML reader alone gives (job, refusals, messages) for the documents peers write, the
// fuzz seeds, and those documents cut short or with a byte changed.

#include "JobTestSupport.h"
#include "CapturedLog.h"

#include "dunmire/jobs/ReturnedJobReading.h"
#include "dunmire/network/GridProtocol.h"
#include "kestovar/io/PreReadLists.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

using namespace jobtest;

namespace {

/// One way's reading: the job written again (empty when none read), the problems and
/// the messages logged.
struct Reading
{
    QByteArray job;
    QStringList problems;
    QStringList log;
};

Reading readWith(std::unique_ptr<GridJob> (*reader)(const QByteArray &, const qel::scene::SceneElement *,
                                                    QStringList *),
                 const QByteArray &document, const ElementHandle &root)
{
    testsupport::CapturedLog captured;
    Reading reading;
    if (const std::unique_ptr<GridJob> job = reader(document, root.get(), &reading.problems))
        reading.job = qel::indentation::protocol::jobDocument(*job);
    for (const qel::log::LogRecord &record : captured.sink->records())
        reading.log << record.message;
    return reading;
}

/// The job of one position as a peer returns it: two results placing both models, with
/// faces of both and a distance field.
QByteArray returnedDocument(const Tree &tree)
{
    Grid *grid = smallGrid();
    grid->setPositions({new Vector4(*(*grid->getPositions())[1])});
    GridJob job(tree.upper, tree.lower, grid);
    ElementMatrixMap matrices;
    matrices[tree.upper] = Matrix::translation(0.1, 0.2, 1.0 / 3.0);
    matrices[tree.lower] = Matrix::identity();
    for (int i = 0; i < 2; ++i) {
        CollisionGroupsMap *groups = contacts(tree.lower, {0, 1 + i});
        CollisionGroupsMap *upper = contacts(tree.upper, {1});
        groups->insert(*upper->begin());
        upper->clear();
        delete upper;
        CollisionGroup *g = (*groups)[tree.lower.get()]->getCollisionGroupTimeT(0)->front();
        g->setDistance(&meshOf(tree.lower).vert[1], 0.1 * (i + 1));
        g->setDistance(&meshOf(tree.lower).vert[2], -2.14637920432598403e-05);
        job.addResult(matrices, groups, 0.5 + i, QStringLiteral("0 1 0 || 0.1 0.2 0.3 || 0.5"),
                      grid->getPositions()->front(), (*grid->getRotations())[std::size_t(i)], 0.5);
    }
    return qel::indentation::protocol::jobDocument(job);
}

void compareWays(const QByteArray &document, const ElementHandle &root, const QString &what)
{
    const Reading plain = readWith(&qel::indentation::readReturnedJobPlainly, document, root);
    const Reading ahead = readWith(&qel::indentation::readReturnedJob, document, root);
    QVERIFY2(ahead.job == plain.job, qPrintable(what));
    QVERIFY2(ahead.problems == plain.problems, qPrintable(what + QLatin1String(": ") + ahead.problems.join('|')
                                                           + QLatin1String(" / ") + plain.problems.join('|')));
    // A document read cleanly the faster way is read once: the same messages.
    if (!plain.job.isEmpty() && plain.problems.isEmpty())
        QVERIFY2(ahead.log == plain.log, qPrintable(what));
}

} // namespace

class TestReturnedJobReading : public QObject
{
    Q_OBJECT

private slots:
    void readsAsTheXmlReaderAlone_data()
    {
        QTest::addColumn<QByteArray>("edit"); // "from|to", with ` for the double quote
        QTest::addColumn<bool>("read");
        QTest::newRow("as written") << QByteArray() << true;
        // What a project load would read past refuses a returned job whole.
        QTest::newRow("a face index outside the model")
            << QByteArray("<face idx=`1`/>|<face idx=`1`/><face idx=`40`/>") << false;
        QTest::newRow("an element the tree does not hold")
            << QByteArray("referencename=`upper`><faces|referencename=`nobody`><faces") << false;
        QTest::newRow("faces counted on another mesh") << QByteArray("modelCount=`|modelCount=`9") << false;
        QTest::newRow("fewer results than counted") << QByteArray("<results count=`|<results count=`9") << false;
        QTest::newRow("an area that is not a number") << QByteArray("<area>0.5|<area>nan") << false;
        QTest::newRow("text after the job") << QByteArray("</job>|</job>and more") << true;
        QTest::newRow("a second job, refused")
            << QByteArray("</job>|</job><job><results count=`1`><result><area>inf</area></result></results></job>")
            << true;
        QTest::newRow("a matrix entry that is not finite") << QByteArray(" h=`1`/>| h=`1e999`/>") << false;
    }
    void readsAsTheXmlReaderAlone()
    {
        QFETCH(QByteArray, edit);
        QFETCH(bool, read);
        Tree tree;
        QByteArray document = returnedDocument(tree);
        if (!edit.isEmpty()) {
            const QList<QByteArray> parts = edit.replace('`', '"').split('|');
            QVERIFY2(document.contains(parts[0]), document.constData());
            document.replace(document.indexOf(parts[0]), parts[0].size(), parts[1]);
        }
        qel::collision::xml::PreReadLists lists;
        QVERIFY(!lists.take(document).isEmpty()); // the faster way is taken
        QCOMPARE(!readWith(&qel::indentation::readReturnedJob, document, tree.root).job.isEmpty(), read);
        compareWays(document, tree.root, QStringLiteral("edited"));
    }

    void fuzzSeeds()
    {
        Tree tree;
        const QDir corpus(qEnvironmentVariable("QEL_SOURCE_DIR") + QStringLiteral("/fuzz/corpus"));
        int seeds = 0, taken = 0;
        for (const QString &target :
             {QStringLiteral("indentation_returned_job"), QStringLiteral("indentation_job_xml")}) {
            const QDir folder(corpus.filePath(target));
            for (const QString &name : folder.entryList(QDir::Files)) {
                QFile file(folder.filePath(name));
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QByteArray document = file.readAll();
                compareWays(document, tree.root, target + QLatin1Char('/') + name);
                qel::collision::xml::PreReadLists lists;
                taken += lists.take(document).isEmpty() ? 0 : 1;
                ++seeds;
            }
        }
        QVERIFY(seeds > 10);
        QVERIFY(taken >= 4); // the seeds in the form this program writes
    }

    // Cut anywhere, or one byte changed anywhere: the same job or the same refusal.
    void cutAndChangedDocuments()
    {
        Tree tree;
        const QByteArray document = returnedDocument(tree);
        for (int size = 0; size < document.size(); size += 3)
            compareWays(document.left(size), tree.root, QStringLiteral("cut at %1").arg(size));
        for (int at = 0; at < document.size(); at += 5)
            for (char byte : {'<', '>', '"', '/', '9', '-', 'e', 'x', ' ', '&', '\0'}) {
                QByteArray changed = document;
                changed[at] = byte;
                compareWays(changed, tree.root, QStringLiteral("byte %1 at %2").arg(int(byte)).arg(at));
            }
    }
};

QTEST_MAIN(TestReturnedJobReading)
#include "tst_returnedjobreading.moc"
