// Grid jobs on real contact stores: result order, the stored-result limit, indices,
// rescoring with and without a face selection, the preview element, and the job XML:
// a round trip and the documents a damaged project or a hostile peer may hold.

#include "JobTestSupport.h"
#include "CapturedLog.h"

#include "dunmire/scene/SceneGrid.h"
#include "kernel/main/app/Overseer.h"
#include "kestovar/io/XMLCollisionTools.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include <cstring>
#include <memory>

using namespace jobtest;

namespace {

// Compares the bytes of the two values, since == would call -0.0 and 0.0 equal and so miss a sign
// lost between writing and loading.
bool bitEqual(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Reduces a result list to its info strings in list order, so one comparison checks which entries
// are present, how many there are and how they are ordered.
QStringList infos(const GridJob::ResultList &results)
{
    QStringList out;
    for (const GridJob::GridResultEntry *e : results)
        out << e->info;
    return out;
}

/// A job of the tree's models with results of the given areas, infos "r0", "r1", ...
std::unique_ptr<GridJob> jobWithAreas(const Tree &tree, std::initializer_list<double> areas)
{
    // The first element given is the moving one and the second the static one; the round trip test
    // below relies on that order.
    std::unique_ptr<GridJob> job(new GridJob(tree.upper, tree.lower, smallGrid()));
    int i = 0;
    for (double area : areas) {
        // The info carries the insertion number, so a sorted or shortened list still shows where
        // each entry came from. Areas are passed in directly because these results have no contact
        // groups to compute them from.
        job->addResult(ElementMatrixMap(), nullptr, area, QStringLiteral("r%1").arg(i), nullptr, nullptr, 0.0);
        ++i;
    }
    return job;
}

QByteArray write(const GridJob &job)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    job.save(&writer);
    writer.writeEndDocument();
    return xml;
}

// Moves the reader to the first job start tag and lets GridJob::load continue from there. Without
// such a tag, or on malformed XML, the loop stops at the end and load has to refuse. The caller
// owns the returned job, which is null on refusal.
GridJob *read(const QByteArray &xml, const ElementHandle &root, QString *error, QStringList *warnings = nullptr)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !(reader.isStartElement() && reader.name() == QLatin1String("job")))
        reader.readNext();
    return GridJob::load(&reader, root.get(), error, warnings);
}

// Two positions and one direction, so position indices 0 and 1 and direction index 0 are valid,
// and position index 2 is the first one outside.
const char *const SmallGrid = "<grid type=\"1\"><sphere><positions count=\"2\"><vector x=\"1\"/><vector x=\"2\"/></positions>"
                              "<rotations count=\"1\"><vector y=\"1\"/></rotations></sphere></grid>";

// The position index is taken as text so that rows can pass forms such as "-1". The direction
// index stays 0, and extra is placed as further child elements just before the closing tag.
QByteArray result(const char *positionIndex, const char *extra = "")
{
    return QByteArray("<result><info>i</info><area>1</area><positionIndex>") + positionIndex
           + "</positionIndex><directionIndex>0</directionIndex><selfAngle>0</selfAngle>" + extra + "</result>";
}

} // namespace

// Each test builds its own tree and jobs, but the settings file and the global scene are shared by
// all tests in the process. A test that changes either must set the state it needs itself.
class TestGridJob : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    // Runs once before the tests and points the settings at a file in the temporary directory, so
    // the values written by storedResults do not end up in the user's own settings.
    void initTestCase() { qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini")); }

    // Sorting is by descending area and must be stable: with areas 2, 5, 5 the two equal results
    // r1 and r2 stay in insertion order, and r0 follows.
    void equalAreasKeepTheirOrder()
    {
        Tree tree;
        const auto job = jobWithAreas(tree, {2, 5, 5});
        QCOMPARE(infos(job->getSortedResults()), (QStringList{"r1", "r2", "r0"}));
        QCOMPARE(infos(job->getResults()), (QStringList{"r0", "r1", "r2"})); // the job's own list stays
    }

    // The rows refer to the areas 1, 5, 3, 4, 0.5 of r0 to r4, which sorted downwards give r1, r3,
    // r2, r0, r4.
    void storedResults_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("2") << QVariant(2) << QStringList{"r1", "r3"};
        QTest::newRow("0") << QVariant(0) << QStringList{};
        // A negative limit leaves the list untouched, so the insertion order remains; the other
        // rows that keep results show them sorted.
        QTest::newRow("-1: all, unsorted") << QVariant(-1) << QStringList{"r0", "r1", "r2", "r3", "r4"};
        // With the default of 50 nothing is dropped from five results, yet the list is still
        // sorted.
        QTest::newRow("absent: up to 50") << QVariant() << QStringList{"r1", "r3", "r2", "r0", "r4"};
        QTest::newRow("no number: 0") << QVariant(QStringLiteral("many")) << QStringList{};
    }

    void storedResults()
    {
        QFETCH(QVariant, setting);
        QFETCH(QStringList, kept);
        // An invalid QVariant stands for a missing setting. The key has to be removed explicitly,
        // because the value written by the preceding row would otherwise still be in the shared
        // settings file.
        if (setting.isValid())
            qelSettings()->setValue(QStringLiteral("settings/numberofindentationresultsstored"), setting);
        else
            qelSettings()->remove(QStringLiteral("settings/numberofindentationresultsstored"));
        Tree tree;
        const auto job = jobWithAreas(tree, {1, 5, 3, 4, 0.5});
        // Unlike getSortedResults, this changes the job's own list, so the check reads getResults
        // afterwards.
        job->limitStoredResults();
        QCOMPARE(infos(job->getResults()), kept);
    }

    void indicesByAddress()
    {
        Tree tree;
        GridJob job(tree.upper, tree.lower, smallGrid());
        Grid *grid = job.getGrid();
        // A copy with the same coordinates at another address; a lookup by value would wrongly
        // find it at index 1.
        Vector4 equalButForeign = *(*grid->getPositions())[1];
        job.addResult(ElementMatrixMap(), nullptr, 1, QString(), (*grid->getPositions())[2], (*grid->getRotations())[1], 0.5);
        job.addResult(ElementMatrixMap(), nullptr, 1, QString(), &equalButForeign, (*grid->getRotations())[0], 0.5);
        // The capture has to exist before the indices are acquired, as the expected error is
        // logged during that call.
        testsupport::CapturedLog log;
        job.acquireIndicies();
        QCOMPARE(job.getResults().front()->positionIndex, quint64(2));
        QCOMPARE(job.getResults().front()->directionIndex, quint64(1));
        // An equal vector elsewhere is not the grid's position.
        QCOMPARE(job.getResults().back()->positionIndex, GridJob::UnknownIndex);
        // The failed position lookup does not stop the direction lookup of the same result.
        QCOMPARE(job.getResults().back()->directionIndex, quint64(0));
        QVERIFY(log.sink->contains(QStringLiteral("Invalid Position Index deteced!"), qel::log::Error));
    }

    // A unit square consists of two faces of area 0.5. Without a selection, faces 0 and 1 give 1.0
    // and face 2 gives 0.5. Both results start with area 0, so these values can only come from the
    // recalculation.
    void rescoringFollowsTheFaceSelection()
    {
        Tree tree;
        GridJob job(tree.upper, tree.lower, smallGrid());
        job.addResult(ElementMatrixMap(), contacts(tree.lower, {0, 1}), 0, QStringLiteral("a"), nullptr, nullptr, 0);
        job.addResult(ElementMatrixMap(), contacts(tree.lower, {2}), 0, QStringLiteral("b"), nullptr, nullptr, 0);
        job.reCalculateArea();
        QCOMPARE(job.getResults().front()->area, 1.0);
        QCOMPARE(job.getResults().back()->area, 0.5);
        // With faces 1 and 3 selected, only selected contact faces count: the first result keeps
        // face 1 and drops to 0.5, the second has only face 2 and drops to 0.
        static_cast<SceneVCGModel *>(tree.lower.get())->addFaceSelection(std::vector<unsigned int>{1, 3});
        job.reCalculateArea();
        QCOMPARE(job.getResults().front()->area, 0.5);
        QCOMPARE(job.getResults().back()->area, 0.0);
    }

    // The map holds a valid entry for the lower model and one keyed by the root. The area must
    // stay 7.0: not even the 0.5 of face 0 may be stored as a partial sum.
    void rescoringStopsAtAKeyThatIsNoMeshModel()
    {
        Tree tree;
        GridJob job(tree.upper, tree.lower, smallGrid());
        auto *groups = contacts(tree.lower, {0});
        auto *foreign = new CollisionGroups(static_cast<SceneVCGModel *>(tree.lower.get()));
        (*groups)[tree.root.get()] = foreign;
        job.addResult(ElementMatrixMap(), groups, 7.0, QString(), nullptr, nullptr, 0);
        job.reCalculateArea();
        QCOMPARE(job.getResults().front()->area, 7.0);
    }

    void savedAndLoadedEqual()
    {
        Tree tree;
        // Thirds, sevenths and a tiny 1e-17 change if written with too few digits, which the
        // bytewise matrix comparison below would reveal.
        tree.lower->setTransformMatrix(Matrix::translation(1.0 / 3.0, 1e-17, -2.0 / 7.0));
        GridJob job(tree.upper, tree.lower, smallGrid());
        // The name contains characters that XML must escape, so it also checks escaping in an
        // attribute.
        job.setName(QStringLiteral("14.12 23:59 <&\">"));
        Grid *grid = job.getGrid();
        ElementMatrixMap matrices;
        matrices[tree.upper] = Matrix::translation(0.1, 0.2, 0.3);
        matrices[tree.lower] = *tree.lower->getTransformMatrix();
        job.addResult(matrices, contacts(tree.lower, {0, 1}), 1.0 / 3.0, QStringLiteral("0 1 0 || 1 2 3 || 0.5"),
                      (*grid->getPositions())[2], (*grid->getRotations())[1], M_PI / 7.0);
        // The self angle of -0.0 is there for bitEqual: a writer that drops the sign would pass an
        // ordinary comparison.
        job.addResult(ElementMatrixMap(), contacts(tree.lower, {3}), 0.25, QStringLiteral("second"),
                      (*grid->getPositions())[0], (*grid->getRotations())[0], -0.0);
        // Null position and direction lead to UnknownIndex, which exercises the branch for results
        // without a place.
        job.addResult(ElementMatrixMap(), nullptr, 0.0, QStringLiteral("unknown place"), nullptr, nullptr, 0.0);
        // The document refers to positions and directions by index, so the indices must be found
        // from the pointers before the job is written.
        job.acquireIndicies();

        QString error;
        QStringList warnings;
        const std::unique_ptr<GridJob> back(read(write(job), tree.root, &error, &warnings));
        QVERIFY2(back, qPrintable(error));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('|'))));
        QCOMPARE(back->getName(), job.getName());
        QCOMPARE(back->getMovingElement().get(), tree.upper.get());
        QCOMPARE(back->getStaticElement().get(), tree.lower.get());
        QVERIFY(std::memcmp(back->getStaticTransform(), job.getStaticTransform(), sizeof(Matrix)) == 0);
        QVERIFY(std::memcmp(back->getMobileTransform(), job.getMobileTransform(), sizeof(Matrix)) == 0);
        QCOMPARE(infos(back->getResults()), infos(job.getResults()));
        // Walks the original results in step with the loaded ones. The comparison of the infos
        // above has already established equal lengths, so the iterator cannot run past the end.
        auto a = job.getResults().begin();
        for (const GridJob::GridResultEntry *b : back->getResults()) {
            QVERIFY(bitEqual(b->area, (*a)->area));
            QVERIFY(bitEqual(b->selfAngle, (*a)->selfAngle));
            QCOMPARE(b->positionIndex, (*a)->positionIndex);
            QCOMPARE(b->directionIndex, (*a)->directionIndex);
            if (b->positionIndex != GridJob::UnknownIndex) {
                // Compares addresses: the loaded result must point into the loaded job's own grid,
                // not at a separate equal vector.
                QCOMPARE(b->position, (*back->getGrid()->getPositions())[b->positionIndex]);
                QCOMPARE(b->direction, (*back->getGrid()->getRotations())[b->directionIndex]);
                QCOMPARE(b->collisionGroups->at(tree.lower.get())->getCollisonAreaForTimeT(0),
                         (*a)->collisionGroups->at(tree.lower.get())->getCollisonAreaForTimeT(0));
            } else {
                QVERIFY(!b->position && !b->direction);
            }
            // Equal sizes, together with a match for each original key below, rule out additional
            // matrices in the loaded entry.
            QCOMPARE(b->elementMatrices.size(), (*a)->elementMatrices.size());
            for (const auto &m : (*a)->elementMatrices)
                QVERIFY(std::memcmp(&b->elementMatrices.at(m.first), &m.second, sizeof(Matrix)) == 0);
            ++a;
        }
        // Written again, the document is the same.
        QCOMPARE(write(*back), write(job));
    }

    // Documents with flaws that loading tolerates. Each row gives the expected indices and whether
    // each result ends up with a position pointer.
    void acceptedDocuments_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QList<quint64>>("indices");
        QTest::addColumn<QList<bool>>("placed");
        const quint64 unknown = GridJob::UnknownIndex;
        // The grid has positions 0 and 1, so index 2 is kept as a number while the position stays
        // null.
        QTest::newRow("index outside the grid") << QByteArray("<job><results count=\"1\">") + result("2") + "</results>" + SmallGrid + "</job>"
                                                << QString() << QList<quint64>{2} << QList<bool>{false};
        // Both "-1" and 18446744073709551615, which is 2^64 - 1, must be read as UnknownIndex; the
        // ordinary index 1 after them still finds its position.
        QTest::newRow("minus one and all bits: unknown")
            << QByteArray("<job><results count=\"3\">") + result("-1") + result("18446744073709551615") + result("1") + "</results>" + SmallGrid + "</job>"
            << QString() << QList<quint64>{unknown, unknown, 1} << QList<bool>{false, false, true};
        QTest::newRow("no grid: kept without place") << QByteArray("<job><results count=\"1\">") + result("0") + "</results></job>"
                                                     << QString() << QList<quint64>{0} << QList<bool>{false};
        // The count attribute is only checked against what was read: a mismatch gives a warning,
        // and the two results present are kept.
        QTest::newRow("count 3 with two results")
            << QByteArray("<job><results count=\"3\">") + result("0") + result("1") + "</results>" + SmallGrid + "</job>"
            << QStringLiteral("There must be 3 results, but read 2 from file!") << QList<quint64>{0, 1} << QList<bool>{true, true};
        // The unknown element is skipped with its content, so the result nested in it does not
        // count and one result remains.
        QTest::newRow("not a result") << QByteArray("<job><results count=\"1\"><other><result/></other>") + result("0") + "</results>" + SmallGrid + "</job>"
                                      << QStringLiteral("Current position is not a result.") << QList<quint64>{0} << QList<bool>{true};
    }

    void acceptedDocuments()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, warning);
        QFETCH(QList<quint64>, indices);
        QFETCH(QList<bool>, placed);
        Tree tree;
        QString error;
        QStringList warnings;
        const std::unique_ptr<GridJob> job(read(xml, tree.root, &error, &warnings));
        QVERIFY2(job, qPrintable(error));
        // A row with an empty warning makes no statement about warnings; it does not require the
        // list to be empty.
        if (!warning.isEmpty())
            QVERIFY2(warnings.join(QLatin1Char('|')).contains(warning), qPrintable(warnings.join(QLatin1Char('|'))));
        // Checked before the loop, which uses the position in the result list to index the
        // expected values.
        QCOMPARE(int(job->getResults().size()), indices.size());
        int i = 0;
        for (const GridJob::GridResultEntry *e : job->getResults()) {
            QCOMPARE(e->positionIndex, indices[i]);
            QCOMPARE(e->position != nullptr, placed[i]);
            QCOMPARE(e->direction != nullptr, job->getGrid() != nullptr); // direction index 0 in every row
            ++i;
        }
        QVERIFY(!job->getMovingElement()); // no element named: none looked up
    }

    // Documents that must be refused whole. The error column holds only a part of the expected
    // message.
    void brokenDocuments_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a job") << QByteArray("<jobs/>") << QStringLiteral("Current position is not a job.");
        // The first 40 characters of the result end in "<pos", inside the opening tag of the
        // position index, so the info and area are complete but the XML breaks off.
        QTest::newRow("truncated") << QByteArray("<job name=\"a\"><results count=\"1\">") + result("0").left(40)
                                   << QStringLiteral("If you read this, there must be an error!");
        QTest::newRow("NaN area") << QByteArray("<job><results count=\"1\"><result><area>nan</area></result></results></job>")
                                  << QStringLiteral("a result's number is not finite");
        QTest::newRow("infinite transform") << QByteArray("<job><statictransform><entry col=\"0\" row=\"0\">inf</entry>"
                                                          "</statictransform></job>")
                                            << QStringLiteral("a transform entry is not a finite number");
        QTest::newRow("grid of type 3") << QByteArray("<job><grid type=\"3\"/></job>") << QStringLiteral("unknown grid type");
        // The named element exists in the tree, so the refusal comes from the one entry that is
        // not finite. One bad matrix in one result is enough to reject the job.
        QTest::newRow("matrix not finite")
            << QByteArray("<job><results count=\"1\">") + result("0", "<elementmatrices><elementmatrix referencename=\"lower\">"
                                                                       "<column c=\"0\" x=\"nan\" y=\"0\" z=\"0\" h=\"0\"/>"
                                                                       "</elementmatrix></elementmatrices>") + "</results></job>"
            << QStringLiteral("element matrices of a result");
    }

    void brokenDocuments()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, error);
        Tree tree;
        QString message;
        // No warnings list is passed here, so loading must also work with a null pointer for it.
        const std::unique_ptr<GridJob> job(read(xml, tree.root, &message));
        QVERIFY(!job);
        QVERIFY2(message.contains(error), qPrintable(message));
    }

    // A name that is missing from the tree leaves the element null without failing the load, while
    // the other name is still resolved. Absent transforms and an absent grid are null too.
    void namedElementsAreLookedUp()
    {
        Tree tree;
        QString error;
        const std::unique_ptr<GridJob> job(read("<job name=\"n\" sceneelement_moving=\"gone\" sceneelement_static=\"lower\"/>",
                                                tree.root, &error));
        QVERIFY(job);
        QVERIFY(!job->getMovingElement());
        QCOMPARE(job->getStaticElement().get(), tree.lower.get());
        QVERIFY(!job->getStaticTransform() && !job->getGrid());
    }

    void releasedResultsBelongToTheCaller()
    {
        Tree tree;
        GridJob job(tree.upper, tree.lower, smallGrid());
        Grid *grid = job.getGrid();
        Vector4 *position = (*grid->getPositions())[1];
        job.addResult(ElementMatrixMap(), contacts(tree.lower, {0}), 1, QStringLiteral("kept"), position,
                      (*grid->getRotations())[0], 0);
        // The key uses six significant digits and leaves out the fourth component: position 1 is
        // (1/3, 0.1, -1/7, 1).
        QCOMPARE(GridJob::getPositionKey(job.getResults().front()), QStringLiteral("0.333333 0.1 -0.142857"));
        job.addSceneGrid();
        // The lists are copied before the release because that call empties the job's own; without
        // the copies the entries and vectors could no longer be reached for deletion.
        GridJob::ResultList results = job.getResults();
        Grid::VectorList positions = *grid->getPositions();
        Grid::VectorList rotations = *grid->getRotations();
        job.releaseResults();
        QVERIFY(job.getResults().empty() && grid->getPositions()->empty() && grid->getRotations()->empty());
        QVERIFY(!job.getSceneGrid());
        // Entries and vectors outlive the job's grid: the caller owns them now.
        QCOMPARE(results.front()->position, position);
        QCOMPARE((*position)[0], 1.0 / 3.0);
        // Comes after the checks that read the entries. The grid's vectors are deleted separately
        // below, from the copied lists.
        deleteResultEntries(results);
        for (Vector4 *v : positions)
            delete v;
        for (Vector4 *v : rotations)
            delete v;
        // A default entry has no position, for which the key must be empty.
        const GridJob::GridResultEntry unplaced;
        QVERIFY(GridJob::getPositionKey(&unplaced).isEmpty());
    }

    // The scene is global and outlives the job, so counting its SceneGrid elements shows whether a
    // preview was duplicated or left behind. A second add must change nothing, and an add after
    // removal must create a new element.
    void previewElementOnce()
    {
        const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
        Tree tree;
        {
            GridJob job(tree.upper, tree.lower, smallGrid());
            job.addSceneGrid();
            job.addSceneGrid();
            QCOMPARE(int(scene->getSceneElementsOfType(QStringLiteral("SceneGrid")).size()), 1);
            // Kept beyond the removal so that the element added afterwards can be compared with it
            // by address.
            const auto first = job.getSceneGrid();
            QCOMPARE(first->getPositionCount(), std::size_t(3));
            job.removeSceneGrid();
            QVERIFY(scene->getSceneElementsOfType(QStringLiteral("SceneGrid")).empty());
            job.addSceneGrid();
            QVERIFY(job.getSceneGrid().get() != first.get());
        }
        // The job's end takes its preview with it.
        QVERIFY(scene->getSceneElementsOfType(QStringLiteral("SceneGrid")).empty());
    }
};

// Supplies main and runs the private slots as tests. As the Q_OBJECT class is defined in this
// source file, its generated moc code has to be included after it.
QTEST_MAIN(TestGridJob)
#include "tst_gridjob.moc"
