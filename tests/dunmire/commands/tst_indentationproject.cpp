// Indentation jobs in a project file: saved by "saveproject" as one entry per job followed
// by "indentation/data.xml", read back equal by "loadproject"; indexes of other versions,
// missing and broken entries; the job store cleared by opening projects and by mesh models.

#include "harrowby/ProjectTestSupport.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"
#include "dunmire/scene/SceneIndentationPlane.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/UnreadProjectParts.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include "CapturedLog.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

using namespace projecttest;
using qel::indentation::Grid;
using qel::indentation::GridJob;
using qel::indentation::GridManager;
using Vector4 = Grid::Vector4;

namespace {

// The comma and the quotation marks have to survive the XML of a saved project: summary() compares
// this name before and after, and named(Upper) must find the model again once it is loaded.
const QString Upper = QStringLiteral("upper, \"jaw\"");
const QString Lower = QStringLiteral("lower jaw");

// Looks in the global scene at each call, so after emptyScene() and a load it gives the newly
// loaded model and not one held from before.
SceneElement::Handle named(const QString &name)
{
    return qel::scene::GlobalScene::get()->getSceneElement(name);
}

// Builds contacts on one model with a single time step. The map and the store in it are plain new
// objects that nothing here deletes; job() hands the map on to addResult().
qel::collision::CollisionGroupsMap *contacts(const QString &modelName, std::initializer_list<int> faces)
{
    auto *model = static_cast<qel::scene::SceneVCGModel *>(named(modelName).get());
    CMeshO &mesh = model->getMeshModel()->m_LoadedMesh;
    qel::scene::mesh::updateFaceFaceTopology(mesh);
    qel::scene::mesh::updateVertexFaceTopology(mesh);
    auto *store = new qel::collision::CollisionGroups(model);
    // The faces have to be added between start and finish, which together make one time step. It
    // is the store's first, the one summary() reads back as time step 0.
    store->startNewCollisionForTimeT();
    // The numbers index the model's own face vector without a check, so each must be below its
    // face count. The store is given pointers into that vector.
    for (int f : faces)
        store->addNewCollisonFace(&mesh.face[std::size_t(f)]);
    store->finishNewCollisionForTimeT();
    auto *map = new qel::collision::CollisionGroupsMap;
    (*map)[model] = store;
    return map;
}

// Makes a job with two positions, one direction and two unlike results. Upper and Lower must
// already be in the scene. firstArea tells jobs apart: a value such as 2/3 has no exact decimal
// form and shows digits lost in saving, while 2.0 gives a text that indexVariants() can search
// for.
GridJob *job(const QString &name, double firstArea)
{
    // The results below are given pointers to these very vectors, not copies, which summary()
    // relies on when it compares an entry's position with the grid's.
    auto *positions = new Grid::VectorList{new Vector4(1.0 / 3.0, 0, 0, 1), new Vector4(0, 2.0 / 3.0, 0, 1)};
    auto *rotations = new Grid::VectorList{new Vector4(0, 1, 0, 0)};
    qel::indentation::ShieldInfo shield;
    shield.sphereDirection = Vector4(0, 1, 0, 0);
    auto *grid = new Grid(Grid::FULL_SPHERE, &shield, positions, rotations, 0.5, 1.0, 0.0, 0, true, QString());
    auto *result = new GridJob(named(Upper), named(Lower), grid);
    result->setName(name);
    qel::collision::ElementMatrixMap matrices;
    matrices[named(Upper)] = awkwardMatrix(0.7);
    // This result carries a matrix for the moving model and contacts on two faces of the static
    // one. The next has an empty matrix map, contacts on the other model and a self angle other
    // than zero, so both forms go through the file.
    result->addResult(matrices, contacts(Lower, {0, 1}), firstArea, QStringLiteral("0 1 0 || 0.333333 0 0 || 0"),
                      (*positions)[0], (*rotations)[0], 0.0);
    result->addResult(qel::collision::ElementMatrixMap(), contacts(Upper, {2}), 0.125, QStringLiteral("second"),
                      (*positions)[1], (*rotations)[0], 0.25);
    // Called once both results are in, since summary() later uses each entry's positionIndex to
    // index the grid's positions.
    result->acquireIndicies();
    return result;
}

/// Name, element names, results (info, area, indices, contact area) of every job.
QStringList summary()
{
    // The jobs as text, so that the state before a save and after a load can be compared in one
    // step. Doubles are written with 17 significant digits, enough to tell any two different
    // values apart.
    QStringList out;
    for (const GridJob *j : GridManager::getInstance()->getJobs()) {
        // A missing element shows as "-" and a missing grid as -1. A job from job() ends in "2 2":
        // two grid positions and two results.
        out << QStringLiteral("%1 %2 %3 %4 %5").arg(j->getName(), j->getMovingElement() ? j->getMovingElement()->getName() : "-",
                                                   j->getStaticElement() ? j->getStaticElement()->getName() : "-")
                   .arg(j->getGrid() ? int(j->getGrid()->getPositions()->size()) : -1)
                   .arg(j->getResults().size());
        for (const GridJob::GridResultEntry *e : j->getResults()) {
            // Sums the contact area of time step 0 over all models in the map; it stays 0 for a
            // result without contacts.
            double contact = 0.0;
            if (e->collisionGroups)
                for (const auto &g : *e->collisionGroups)
                    contact += g.second->getCollisonAreaForTimeT(0);
            // The last field compares pointers, not coordinates: 1 if the entry shares the vector
            // the grid holds at that index, 0 if it has none or one of its own.
            out << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7")
                       .arg(e->info)
                       .arg(e->area, 0, 'g', 17)
                       .arg(e->positionIndex)
                       .arg(e->directionIndex)
                       .arg(e->selfAngle, 0, 'g', 17)
                       .arg(contact, 0, 'g', 17)
                       .arg(e->position && e->position == (*j->getGrid()->getPositions())[e->positionIndex]);
        }
    }
    return out;
}

// Keeps the archive's order, which the callers depend on: the job entries come first, in job
// order, and the index is last.
QStringList indentationEntries(const ProjectEntries &entries)
{
    QStringList out;
    for (const QString &name : entries.order)
        if (name.startsWith(QLatin1String("indentation/")))
            out << name;
    return out;
}

} // namespace

// Qt Test runs init() before each test and each data row, so every one starts with a filled scene
// and an empty job store. m_Done counts events over the whole run and is not reset; tests compare
// it with a value they took earlier.
class TestIndentationProject : public QObject
{
    Q_OBJECT

    int m_Done = 0;

private slots:
    void initTestCase()
    {
        qel::events::EventHandler::getInstance()->registerEventTypes(QStringLiteral("Indentation"));
        // Registered under this object as owner, which lets cleanupTestCase() remove the function
        // by the same pointer; the lambda uses this and must not outlive it.
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::indentation::GRIDJOB_DONE, [this](qel::main::Event *) { ++m_Done; }, this);
        GridManager::getInstance();
    }

    // The event function goes first, then the scene while the job store still exists, because
    // removing mesh models clears the jobs in it.
    void cleanupTestCase()
    {
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
        emptyScene();
        GridManager::destroyInstance();
    }

    void init()
    {
        qel::project::ProjectSettings::getInstance()->reset();
        // The scene is filled before any job is made: adding a mesh model empties the store, and
        // job() needs both models to be there.
        fillScene();
        GridManager::getInstance()->clearJobs();
        qel::main::UnreadProjectParts::instance().clear(); // a new scene holds nothing unread
    }

    void twoJobsRoundTrip()
    {
        GridManager *manager = GridManager::getInstance();
        manager->addJob(job(QStringLiteral("14.12 10:00"), 2.0 / 3.0));
        manager->addJob(job(QStringLiteral("14.12 10:00"), 0.5));
        QCOMPARE(manager->getJobs().back()->getName(), QStringLiteral("14.12 10:00 (2)"));
        // Taken while the models are still in the scene, as emptying it drops the jobs.
        const QStringList before = summary();

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("jobs.qelproject"));
        QString error;
        qel::commands::project::Save save;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));

        ProjectEntries entries;
        QVERIFY(readEntries(file, entries));
        const QStringList indentation = indentationEntries(entries);
        // Two job entries and the index.
        QCOMPARE(indentation.size(), 3);
        QCOMPARE(indentation.last(), QStringLiteral("indentation/data.xml"));
        const QByteArray index = entries.data.value(QStringLiteral("indentation/data.xml"));
        QVERIFY(index.contains("<!DOCTYPE qelindentation>"));
        QVERIFY(index.contains("version=\"0.2\" count=\"2\""));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(QRegularExpression(QStringLiteral("^indentation/[0-9a-f]{32}\\.xml$")).match(indentation[i]).hasMatch());
            // mid(12) cuts off "indentation/", 12 characters, since the index refers to a job by
            // its bare file name.
            QVERIFY(index.contains("ref=\"" + indentation[i].mid(12).toUtf8() + "\""));
        }
        // The archive is a plain gzip tar: tar lists the same entries in the same order.
        QProcess tar;
        // Needs a tar program on the search path; without one the wait fails and so does the test.
        tar.start(QStringLiteral("tar"), {QStringLiteral("tzf"), file});
        QVERIFY(tar.waitForFinished(60000));
        const QStringList listed = QString::fromUtf8(tar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(listed, entries.order);

        emptyScene(); // the mesh models go: the jobs with them
        QVERIFY(manager->getJobs().empty());
        // Read after the scene is emptied, because clearing jobs fires the same event; the rise
        // checked below then belongs to the load.
        const int done = m_Done;
        qel::commands::project::Load load;
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        QCOMPARE(summary(), before);
        QVERIFY(m_Done > done);
        // The loaded jobs point at the loaded scene's models.
        QCOMPARE(manager->getJobs().front()->getMovingElement().get(), named(Upper).get());
    }

    // Each row names a change to the saved file, the number of the three jobs expected back and a
    // text the log must contain; an empty message is not checked.
    void indexVariants_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QString>("message");
        QTest::newRow("version 0.3") << "0.3" << 0 << QStringLiteral("Read of version 0.3 not yet implemented");
        QTest::newRow("second reference missing") << "missing" << 2 << QStringLiteral("was not found!");
        QTest::newRow("version 0.1 inline") << "0.1" << 3 << QStringLiteral("Indentation version 0.1 found.");
        QTest::newRow("a broken job entry") << "broken" << 2 << QStringLiteral("is skipped: a result's number is not finite");
        QTest::newRow("job entry of another version") << "jobversion" << 2 << QStringLiteral("Version of indentationjob is not supported!");
        // The references decide what is loaded, not the count attribute: all three jobs come back.
        QTest::newRow("count 0 with references") << "count0" << 3 << QString();
        QTest::newRow("entities declared") << "entities" << 0 << QStringLiteral("must not declare entities");
    }

    void indexVariants()
    {
        QFETCH(QString, variant);
        QFETCH(int, jobs);
        QFETCH(QString, message);
        GridManager *manager = GridManager::getInstance();
        // The first areas are 1, 2 and 3, so the second job's entry holds the text
        // "<area>2</area>" that the "broken" variant replaces.
        for (int i = 0; i < 3; ++i)
            manager->addJob(job(QStringLiteral("job %1").arg(i), 1.0 + i));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("variant.qelproject"));
        QString error;
        qel::commands::project::Save save;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));
        ProjectEntries entries;
        QVERIFY(readEntries(file, entries));
        const QStringList names = indentationEntries(entries);
        // A reference into the entries, so the edits below reach the file that writeEntries()
        // writes.
        QByteArray &index = entries.data[QStringLiteral("indentation/data.xml")];
        if (variant == QLatin1String("0.3")) {
            index.replace("version=\"0.2\"", "version=\"0.3\"");
        } else if (variant == QLatin1String("missing")) {
            // The entry is taken out of the archive while the index still refers to it.
            entries.order.removeAll(names[1]);
        } else if (variant == QLatin1String("0.1")) {
            // Rebuilds the index in the 0.1 form, with the job elements inside it and no separate
            // entries. From each document it takes the part from "<job " up to and including the
            // last "</job>", whose length is the 6 added to the end.
            QByteArray inline_ = "<?xml version=\"1.0\"?><!DOCTYPE qelindentation><indentationdata version=\"0.1\" count=\"3\">";
            for (int i = 0; i < 3; ++i) {
                const QByteArray document = entries.data.value(names[i]);
                const int start = document.indexOf("<job ");
                const int end = document.lastIndexOf("</job>") + 6;
                inline_ += document.mid(start, end - start);
                entries.order.removeAll(names[i]);
            }
            index = inline_ + "</indentationdata>";
        } else if (variant == QLatin1String("broken")) {
            entries.data[names[1]].replace("<area>2</area>", "<area>nan</area>");
        } else if (variant == QLatin1String("jobversion")) {
            entries.data[names[2]].replace("<indentationjob version=\"0.1\">", "<indentationjob version=\"0.2\">");
        } else if (variant == QLatin1String("count0")) {
            index.replace("count=\"3\"", "count=\"0\"");
        } else if (variant == QLatin1String("entities")) {
            index.replace("<!DOCTYPE qelindentation>", "<!DOCTYPE qelindentation [<!ENTITY a \"aaaa\">]>");
        }
        QVERIFY(writeEntries(file, entries));
        emptyScene();

        testsupport::CapturedLog log;
        qel::commands::project::Load load;
        // The load has to succeed in every variant: faults in the indentation data cost jobs, not
        // the project.
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        QCOMPARE(int(manager->getJobs().size()), jobs);
        // Whatever was skipped is named as left out, and kept for the next save.
        QCOMPARE(qel::main::UnreadProjectParts::instance().parts().contains(QStringLiteral("indentation jobs")), jobs < 3);
        if (!message.isEmpty())
            QVERIFY2(log.sink->contains(message), qPrintable(message));
        QVERIFY(named(Upper)); // the project itself loads
    }

    void projectWithoutJobsHasNoEntry()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("none.qelproject"));
        QString error;
        qel::commands::project::Save save;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));
        ProjectEntries entries;
        QVERIFY(readEntries(file, entries));
        QVERIFY(indentationEntries(entries).isEmpty());
        // Added after the save, so the file knows nothing of it; loading a project without
        // indentation entries must still empty the store.
        GridManager::getInstance()->addJob(job(QStringLiteral("kept until the load"), 1.0));
        qel::commands::project::Load load;
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        QVERIFY(GridManager::getInstance()->getJobs().empty());
    }

    void meshModelsClearTheStore()
    {
        GridManager *manager = GridManager::getInstance();
        manager->addJob(job(QStringLiteral("a"), 1.0));
        // Taken after addJob(), so that an event fired by adding does not count.
        const int done = m_Done;
        // A plane is a scene element but not a mesh model, so the job stays and no event is fired.
        qel::scene::GlobalScene::get()->addElement(new qel::scene::indentation::SceneIndentationPlane(QStringLiteral("plane")));
        QCOMPARE(int(manager->getJobs().size()), 1);
        QCOMPARE(m_Done, done);
        qel::scene::GlobalScene::get()->addElement(model(grid(3), QStringLiteral("third")));
        QVERIFY(manager->getJobs().empty());
        // Clearing the store fires the event once.
        QCOMPARE(m_Done, done + 1);
        manager->addJob(job(QStringLiteral("b"), 1.0));
        qel::scene::GlobalScene::get()->removeElement(named(QStringLiteral("third")));
        QVERIFY(manager->getJobs().empty());
        // Opening a project clears the store before anything of it is read.
        manager->addJob(job(QStringLiteral("c"), 1.0));
        qel::main::EventManager::getInstance()->fireEvent(qel::events::project::PROJECT_OPENED);
        QVERIFY(manager->getJobs().empty());
    }

    void equalNamesInOneSaveGetTheirOwnEntries()
    {
        // Jobs of one name saved within one millisecond: each keeps an entry of its own.
        GridManager *manager = GridManager::getInstance();
        // Pushed straight into the list, because addJob() would rename the second job to "same
        // (2)" and the names would no longer be equal at the save.
        manager->getJobs().push_back(job(QStringLiteral("same"), 1.0));
        manager->getJobs().push_back(job(QStringLiteral("same"), 2.0));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("same.qelproject"));
        QString error;
        qel::commands::project::Save save;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));
        ProjectEntries entries;
        QVERIFY(readEntries(file, entries));
        QCOMPARE(indentationEntries(entries).size(), 3);
        qel::commands::project::Load load;
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        QCOMPARE(int(manager->getJobs().size()), 2);
        // The clash is settled on loading, where the second job gets its number.
        QCOMPARE(manager->getJobs().back()->getName(), QStringLiteral("same (2)"));
    }

    void clearingTakesThePreviewsOutOfTheScene()
    {
        GridManager *manager = GridManager::getInstance();
        manager->addJob(job(QStringLiteral("shown"), 1.0));
        manager->getJobs().front()->addSceneGrid();
        QCOMPARE(int(qel::scene::GlobalScene::get()->getSceneElementsOfType(QStringLiteral("SceneGrid")).size()), 1);
        // Takes out the previews alone; the job stays and can show its grid again below.
        manager->removeSceneGrids();
        QVERIFY(qel::scene::GlobalScene::get()->getSceneElementsOfType(QStringLiteral("SceneGrid")).empty());
        manager->getJobs().front()->addSceneGrid();
        // A mesh model removed: the jobs go, and their previews with them, inside the scene's event.
        qel::scene::GlobalScene::get()->removeElement(named(Upper));
        QVERIFY(manager->getJobs().empty());
        QVERIFY(qel::scene::GlobalScene::get()->getSceneElementsOfType(QStringLiteral("SceneGrid")).empty());
    }

    void uniqueNames()
    {
        GridManager *manager = GridManager::getInstance();
        // The first "n" keeps its name and the second becomes "n (2)". That takes the third job's
        // own name, so the third gets a further suffix: "n (2) (2)".
        GridManager::JobList jobs{job(QStringLiteral("n"), 1), job(QStringLiteral("n"), 1), job(QStringLiteral("n (2)"), 1)};
        manager->addJobs(jobs);
        QStringList names;
        for (const GridJob *j : manager->getJobs())
            names << j->getName();
        QCOMPARE(names, (QStringList{"n", "n (2)", "n (2) (2)"}));
        QVERIFY(!manager->getUuid().isEmpty() && manager->getUuid().startsWith(QLatin1Char('{')));
        manager->deleteJob(manager->getJobs().front());
        QCOMPARE(int(manager->getJobs().size()), 2);
    }
};

// Supplies main(); the .moc include after it is needed because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_MAIN(TestIndentationProject)
#include "tst_indentationproject.moc"
