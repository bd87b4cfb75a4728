/*
 * Tests of saving collision results into a tar archive and loading them back. Data takes one path:
 * fill() puts groups into the stores of a Project, save() turns them into archive bytes in memory,
 * and load() reads those bytes into a second Project, whose contents are compared as text through
 * dump(). Tests of damaged, old or unknown entries put a step between the two, either changing an
 * archive with rewrite() or making one by hand with archiveOf(). The Handler singleton is the
 * state shared by the tests, so cleanup() destroys it after each one.
 */
#include "kestovar/CollisionTestSupport.h"
#include "CapturedLog.h"
#include "ostrel/SceneTestSupport.h"

#include "kernel/util/Exception.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kestovar/commands/project/GeneralCollisionData.h"
#include "kestovar/commands/project/Load.h"
#include "kestovar/commands/project/Save.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/io/CollisionEntries.h"

#include <QBuffer>
#include <QDir>
#include <QtTest>

#include <cstring>
#include <functional>

using namespace collisiontest;
using qel::collision::CommentMap;
using qel::collision::GeneralCollisionData;
using qel::commands::collision::Load;
using qel::commands::collision::Save;
using qel::io::VyrTarFile;
namespace entries = qel::collision::entries;

namespace {

/// A scene root with two jaw pieces; the lower one has a hidden collision element.
struct Project
{
    // lower gets the collision element as a child and upper gets none, so the tests cover both
    // cases of a saved visibility.
    Project()
    {
        root->addChild(lower);
        root->addChild(upper);
        lower->addChild(collision);
        // The saved state is hidden, so a test that wants to see a load change the visibility has
        // to show the element first.
        collision->setVisible(false);
    }
    // Cuts the links between the elements before the member handles go. Those are destroyed in
    // reverse order of declaration, collision first and root last.
    ~Project()
    {
        lower->clearChilds();
        root->clearChilds();
    }
    ElementHandle root{new scenetest::TestElement(QStringLiteral("root"))};
    // jawPatch(6) has 7 x 7 = 49 vertices and 6 x 6 x 2 = 72 faces, so valid indices are 0 .. 48
    // and 0 .. 71. The indices in fill() and in the rows of broken entries depend on these
    // numbers.
    ElementHandle lower = model(QStringLiteral("lower"), jawPatch(6, 0.0, 1.0, 0.0));
    // The name holds spaces and a comma, and olderEntriesByNameAndBase64() spells out its Base64
    // form, so a new name here needs a new entry name there.
    ElementHandle upper = model(QStringLiteral("Upper jaw, v2"), jawPatch(6, 0.3, -1.0, 0.5));
    ElementHandle collision{new scenetest::TestElement(QStringLiteral("contacts"), QStringLiteral("Collision"))};
};

// Makes a group over faces of the model's own mesh; each index must be below the mesh's face
// count. The caller gets a bare pointer and passes it on to a store in a GroupList.
CollisionGroup *group(const ElementHandle &m, long id, const QString &name, std::initializer_list<int> faces)
{
    auto *g = new CollisionGroup(id, false);
    g->setName(name);
    // The hue follows from the number, so the groups of fill() differ in colour: 3 gives 90, 9
    // gives 270 and 11 gives 330. From 12 on the hues repeat.
    g->setColor(QColor::fromHsv(int(id) * 30 % 360, 255, 200));
    for (int f : faces)
        g->addFace(&meshOf(m).face[size_t(f)]);
    return g;
}

/// Three steps for the lower piece (two groups; one continuing both; none) and one for
/// the upper, with comments, flags, distances and overlay colours.
void fill(Project &p, Results &results)
{
    CMeshO &mesh = meshOf(p.lower);
    CollisionGroup *a = group(p.lower, 3, QStringLiteral("a"), {1, 2, 3});
    // 71 is the last face of the patch, the upper end of the valid range.
    CollisionGroup *b = group(p.lower, 9, QStringLiteral("b"), {40, 41, 71});
    a->setCollisionComment(QStringLiteral("first cusp"));
    a->setNormalInverted(true);
    b->setRightAligned(true);
    // The distances are values that a detour through decimal text or float could change: 1/3 has
    // no finite binary form, denorm_min is the smallest positive double, and -0.0 equals 0.0 under
    // ==. That is why dump() compares bits.
    a->setDistance(&mesh.vert[0], 1.0 / 3.0);
    a->setDistance(&mesh.vert[48], std::numeric_limits<double>::denorm_min());
    b->setDistance(&mesh.vert[20], -0.0);
    // c takes faces 1 and 2 from a and face 40 from b, and names both as precursors, so the file
    // has to carry links from step 1 back to two groups of step 0.
    CollisionGroup *c = group(p.lower, 11, QStringLiteral("c"), {1, 2, 40});
    c->addGroupReference(a);
    c->addGroupReference(b);
    c->setDistance(&mesh.vert[1], 0.1 + 0.2);
    CollisionGroups *lower = results.of(p.lower);
    lower->addCollisionGroupsAndIncTimeT(new CollisionGroups::GroupList{a, b});
    lower->addCollisionGroupsAndIncTimeT(new CollisionGroups::GroupList{c});
    // A step without groups still counts as a step; roundTrip() expects three after the load.
    lower->addCollisionGroupsAndIncTimeT(new CollisionGroups::GroupList{});
    lower->initOverlayColors();
    // The alpha of 4 is far from opaque, so a load that dropped it would show: dump() prints this
    // colour as #04010203.
    lower->setOverlayColorTimeT(1, QColor(1, 2, 3, 4));
    CollisionGroups *upper = results.of(p.upper);
    // The number 0 and face 0 cover the lower ends of both ranges.
    upper->addCollisionGroupsAndIncTimeT(new CollisionGroups::GroupList{group(p.upper, 0, QStringLiteral("u"), {0})});
    upper->initOverlayColors();
}

// The bit pattern of a double in hexadecimal. It tells apart what == does not: -0.0 gives
// 8000000000000000 and 0.0 gives 0, while denorm_min gives 1.
QString bits(double d)
{
    quint64 u = 0;
    std::memcpy(&u, &d, sizeof u);
    return QString::number(u, 16);
}

/// Everything a model's collision data holds, as text; distances by their bits.
QStringList dump(const ElementHandle &m, CollisionGroups *groups)
{
    // Group numbers are left out on purpose of the comparison, as a load may assign others: c is
    // saved as 11 and comes back as 2 in roundTrip(). Precursors therefore appear by name.
    QStringList out;
    const CMeshO &mesh = meshOf(m);
    for (size_t t = 0; t < groups->getCollisionTimes(); ++t) {
        // HexArgb keeps the alpha, which the plain name of a QColor would drop.
        out << QStringLiteral("step %1 overlay %2").arg(t).arg(groups->getOverlayColorTimeT(t).name(QColor::HexArgb));
        for (const CollisionGroup *g : *groups->getCollisionGroupTimeT(t)) {
            QStringList faces, distances, precursors;
            // Faces and vertices are written as indices into the model's own mesh, since the
            // pointers of two Projects can never be equal.
            for (const CFaceO *f : g->getFaces())
                faces << QString::number(mesh.index(f));
            for (const auto &d : *g->getDistanceField())
                distances << QStringLiteral("%1=%2").arg(mesh.index(d.first)).arg(bits(d.second));
            for (const CollisionGroup *pre : g->getPreCursors())
                precursors << pre->getName();
            // Sorted, so that two groups with the same precursors give the same text in whatever
            // order getPreCursors() yields them.
            precursors.sort();
            // For group a of fill() the flags read "10" (inverted, not right aligned), the faces
            // are 1, 2 and 3, and the distances hold 0=3fd5555555555555 and 48=1.
            out << QStringLiteral("%1|%2|%3|%4%5|%6|%7|%8")
                       .arg(g->getName(), g->getCollisionComment(), g->getColor().name(QColor::HexArgb))
                       .arg(g->isNormalInverted())
                       .arg(g->isRightAligned())
                       .arg(faces.join(','), distances.join(','), precursors.join(','));
        }
    }
    return out;
}

// Runs a Save into an archive in memory and returns its bytes, read only after the archive is
// closed. Exceptions of the command pass through to the caller, so the test of a failing save runs
// the command itself.
QByteArray save(Results &results, CommentMap &comments, Save **command = nullptr)
{
    QBuffer buffer;
    VyrTarFile archive(&buffer);
    archive.open(QIODevice::WriteOnly);
    Save save(&archive, &results.map, &comments);
    save.execute();
    archive.close();
    return buffer.data();
}

/// Runs a load of the archive; the exception's message, empty when it succeeded.
QString load(QByteArray bytes, Project &p, Results &results, GeneralCollisionData &data)
{
    // QBuffer needs an array it may write to, hence the parameter by value; the caller's bytes
    // stay as they are.
    QBuffer buffer(&bytes);
    VyrTarFile archive(&buffer);
    // An unreadable archive also gives a message, so a test that expects an empty result cannot
    // pass without the load having run.
    if (!archive.open(QIODevice::ReadOnly))
        return QStringLiteral("archive not readable");
    // The command gets pointers to the caller's map and record and writes into them, so whatever
    // it changed before an exception would still be there for the caller to check.
    Load load(&archive, p.root.get(), &results.map, &data);
    try {
        load.execute();
    } catch (const qel::Exception &e) {
        return e.getMessage();
    }
    return QString();
}

/// The archive with entries replaced (or removed, for a null array) by name.
QByteArray rewrite(QByteArray bytes, const std::function<QByteArray(const QString &, const QByteArray &)> &change)
{
    QBuffer in(&bytes);
    VyrTarFile source(&in);
    source.open(QIODevice::ReadOnly);
    QBuffer out;
    VyrTarFile target(&out);
    target.open(QIODevice::WriteOnly);
    // Entries are copied in the order of the source, so a changed archive differs from the saved
    // one just in what the callback returned.
    for (const QString &name : source.fileNames()) {
        const QByteArray data = change(name, source.getFileData(name));
        // Tests for null rather than empty: an entry cut down to zero bytes would still be
        // written.
        if (!data.isNull())
            target.addData(data, name);
    }
    target.close();
    return out.data();
}

// Builds an archive from entry names and their data, for layouts that Save does not produce, such
// as one without a general entry. The map puts the entries in the order of their names.
QByteArray archiveOf(const std::map<QString, QByteArray> &entries)
{
    QBuffer out;
    VyrTarFile target(&out);
    target.open(QIODevice::WriteOnly);
    for (const auto &entry : entries)
        target.addData(entry.second, entry.first);
    target.close();
    return out.data();
}

// The path of a model's entry, looked up in the name list of the general entry, because it cannot
// be told from the model name alone. With two models of one name the first listed is found. An
// unknown model gives an empty string, which callers have to check.
QString modelEntryOf(const QByteArray &archiveBytes, const QString &modelName)
{
    QByteArray bytes = archiveBytes;
    QBuffer in(&bytes);
    VyrTarFile archive(&in);
    archive.open(QIODevice::ReadOnly);
    entries::GeneralEntry general;
    entries::readGeneralEntry(archive.getFileData(QStringLiteral("collision/generalcollisiondata.bin")), &general, nullptr);
    for (const auto &pair : general.entryNames)
        if (pair.first == modelName)
            return QStringLiteral("collision/") + pair.second;
    return QString();
}

} // namespace

class TestCollisionSaveLoad : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this after every test function and every data row, including failed ones.
    // Without it, settings made on the Handler, such as the gradient in roundTrip(), would reach
    // the tests that follow.
    void cleanup()
    {
        qel::collision::Handler::destroyInstance();
    }

    /// Every group, face, distance (bit for bit), flag, precursor, comment and colour
    /// comes back; the display settings and the collision element's state as well.
    void roundTrip()
    {
        Project p;
        Results saved({p.lower, p.upper});
        fill(p, saved);
        // Step 1 has no comment, so the steps of the comments must be saved with them and not be
        // counted up.
        CommentMap comments{{0, QStringLiteral("start")}, {2, QStringLiteral("deepest")}};
        // Sets a known gradient, the default one, which the loaded gradient is compared with
        // below.
        qel::collision::Handler::getInstance()->setGradient(qel::util::ColorGradient());
        const QByteArray bytes = save(saved, comments);

        Project q;
        // The opposite of the saved state; otherwise the check for a hidden element would hold
        // even if the load did nothing.
        q.collision->setVisible(true);
        Results loaded({q.lower, q.upper});
        CommentMap loadedComments;
        qel::util::ColorGradient gradient;
        // The extra stop and the alpha of 0.9 make the record differ from the saved settings, so
        // equality afterwards shows that the load replaced them.
        gradient.addStop(0.5, Qt::green);
        GeneralCollisionData data;
        data.comments = &loadedComments;
        data.gradient = &gradient;
        data.alpha = 0.9;
        const QString error = load(bytes, q, loaded, data);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QCOMPARE(dump(q.lower, loaded.of(q.lower)), dump(p.lower, saved.of(p.lower)));
        QCOMPARE(dump(q.upper, loaded.of(q.upper)), dump(p.upper, saved.of(p.upper)));
        QCOMPARE(loaded.of(q.lower)->getCollisionTimes(), size_t(3));
        QCOMPARE(loadedComments, comments);
        QVERIFY(!q.collision->isVisible());
        // upper has no collision element that could take the state, so the load leaves it in the
        // model's custom data under this key.
        QCOMPARE(q.upper->getCustomData(QStringLiteral("scenecollision-visible")), QVariant(true));
        // The controller's display settings as saved.
        qel::collision::Handler *handler = qel::collision::Handler::getInstance();
        QCOMPARE(data.alpha, handler->getCollisionAlpha());
        QCOMPARE(data.collisionDistance, handler->getCollisionDistance());
        QCOMPARE(data.gradientSteps, handler->getGradientSteps());
        QVERIFY(gradient == qel::util::ColorGradient());
        // Groups whose names are no numbers are numbered in step and list order.
        QCOMPARE(loaded.of(q.lower)->getCollisionGroupTimeT(1)->front()->getID(), 2L);
    }

    /// The groups that continue loaded ones bear the names the load read, and groups made
    /// after the load take numbers that none of those bears.
    void namesGoOnFromTheLoadedSteps()
    {
        Project p;
        Results saved({p.lower, p.upper});
        CollisionGroups *lower = saved.of(p.lower);
        // The names are numbers this time, unlike in fill(), so the load can go on counting from
        // them. The groups lie in opposite corners of the patch: faces 0 and 1 form its first
        // square, 70 and 71 its last.
        lower->addCollisionGroupsAndIncTimeT(new CollisionGroups::GroupList{
            group(p.lower, 5, QStringLiteral("5"), {0, 1}), group(p.lower, 7, QStringLiteral("7"), {70, 71})});
        lower->initOverlayColors();
        CommentMap comments;
        const QByteArray bytes = save(saved, comments);
        Project q;
        Results loaded({q.lower, q.upper});
        GeneralCollisionData data;
        QVERIFY(load(bytes, q, loaded, data).isEmpty());

        // Face 20 lies apart from both groups; face 70 continues "7".
        CollisionGroups *groups = loaded.of(q.lower);
        // The faces of a new step go in between start and finish; the groups of step 1 are read
        // only after the finish.
        groups->startNewCollisionForTimeT();
        groups->addNewCollisonFace(&meshOf(q.lower).face[20]);
        groups->addNewCollisonFace(&meshOf(q.lower).face[70]);
        groups->finishNewCollisionForTimeT();
        QStringList names;
        for (const CollisionGroup *g : *groups->getCollisionGroupTimeT(1))
            names << g->getName();
        // Face 20 starts a group of its own, which gets 8: above both loaded names, although 6
        // would be free too. Face 70 already belonged to "7" and keeps that name.
        QCOMPARE(names, QStringList({QStringLiteral("8"), QStringLiteral("7")}));
    }

    void entryNamesAreUniqueAndListed()
    {
        Project p;
        // A second model with the name "lower": entries named after the model alone would collide.
        ElementHandle twin = model(QStringLiteral("lower"), meshtest::quad());
        p.root->addChild(twin);
        Results results({p.lower, p.upper, twin});
        CommentMap comments;
        QByteArray bytes = save(results, comments);
        QBuffer in(&bytes);
        VyrTarFile archive(&in);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        QStringList models = archive.fileNames().filter(QStringLiteral(".qelcollision"));
        QCOMPARE(models.size(), 3);
        // The set drops duplicates, so its size stays 3 only if all three names differ.
        QCOMPARE(QSet<QString>(models.begin(), models.end()).size(), 3);
        for (const QString &name : {QStringLiteral("comments.bin"), QStringLiteral("overlaycolors.bin"),
                                    QStringLiteral("generalcollisiondata.bin")})
            QVERIFY(archive.fileExists(QStringLiteral("collision/") + name));
        // An empty model still gets its entry: magic, version, visible, no steps.
        QCOMPARE(archive.getFileData(modelEntryOf(bytes, QStringLiteral("Upper jaw, v2"))),
                 entries::writeModelEntry(entries::ModelEntry()));
    }

    /// A temporary file that cannot be made costs its entry, not the others; the run
    /// ends failed instead of reporting success.
    void temporaryFileFailureIsReported()
    {
        Project p;
        Results results({p.lower, p.upper});
        fill(p, results);
        CommentMap comments;
        // QDir::tempPath() follows TMPDIR on Unix, so the variable steers where temporary files
        // are made. It belongs to the whole process and has to be put back.
        const QByteArray oldTmp = qgetenv("TMPDIR");
        // No file can be made below /proc, not even by root (a missing folder would fall back
        // to "/").
        qputenv("TMPDIR", "/proc/self");
        const QString folder = QDir::tempPath(); // the link resolved: /proc/<this process>
        testsupport::CapturedLog log;
        QBuffer buffer;
        VyrTarFile archive(&buffer);
        archive.open(QIODevice::WriteOnly);
        Save save(&archive, &results.map, &comments);
        QString failure;
        try {
            save.execute();
        } catch (const qel::Exception &e) {
            failure = e.getMessage();
        }
        // Restored before the first check, because a failing QVERIFY leaves the function at once
        // and the tests after it would then run with the unusable folder.
        qputenv("TMPDIR", oldTmp);
        // Five entries: one for each of the two models, plus comments, overlay colours and general
        // data.
        QVERIFY2(failure.contains(QStringLiteral("5 collision entries")), qPrintable(failure));
        int errors = 0;
        for (const auto &record : log.sink->records())
            if (record.level == qel::log::Error && record.message.contains(QStringLiteral("into the temporary folder '%1'").arg(folder)))
                ++errors;
        // One error per entry shows that the run went on after the first failure instead of
        // stopping there.
        QCOMPARE(errors, 5);
    }

    // Both commands are only constructed and never executed, so a closed archive and a null root
    // are enough here.
    void cloningIsRefused()
    {
        QBuffer buffer;
        VyrTarFile archive(&buffer);
        CollisionGroupsMap map;
        CommentMap comments;
        GeneralCollisionData data;
        testsupport::CapturedLog log;
        QVERIFY(!Save(&archive, &map, &comments).clone());
        QVERIFY(!Load(&archive, nullptr, &map, &data).clone());
        QVERIFY(log.sink->contains(QStringLiteral("cloning of this command is not allowed"), qel::log::Error));
    }

    /// Old entries under the model's name or its Base64 form, without a general entry:
    /// version 0 has no flags, counts as visible and is sorted by name; the record keeps
    /// its defaults; duplicate numbers join one group; unknown precursors are dropped.
    void olderEntriesByNameAndBase64()
    {
        entries::ModelEntry old;
        old.version = 0;
        // z and again share index 0 across two steps, which makes the duplicate; index 77 belongs
        // to no record, which makes the unknown precursor.
        entries::GroupRecord z, a, again;
        z.name = QStringLiteral("z");
        z.index = 0;
        z.faces = {5};
        // Set so that its loss can be seen: version 0 has no flags, and the joined group must come
        // back not inverted.
        z.normalInverted = true;
        a.name = QStringLiteral("a");
        a.index = 1;
        a.faces = {6};
        a.precursors = {77};
        again.timeStep = 3; // wrong step: still read into step 1
        again.index = 0;
        again.faces = {7};
        // z stands before a in the record, so finding a at the front after the load shows the
        // sorting by name.
        old.steps = {{z, a}, {again}};
        entries::ModelEntry upper;
        upper.version = 4;
        upper.steps = {{z}};
        // The second entry name is the Base64 form of "Upper jaw, v2" without the closing "==".
        // With no general entry to list names, the load has to find both models from the entry
        // names themselves.
        const QByteArray bytes = archiveOf({{QStringLiteral("collision/lower.qelcollision"), entries::writeModelEntry(old)},
                                            {QStringLiteral("collision/VXBwZXIgamF3LCB2Mg.qelcollision"),
                                             entries::writeModelEntry(upper)}});
        Project q;
        Results loaded({q.lower, q.upper});
        GeneralCollisionData data;
        testsupport::CapturedLog log;
        // The faults in these entries cost warnings only; the load as a whole succeeds.
        QVERIFY(load(bytes, q, loaded, data).isEmpty());
        CollisionGroups *lower = loaded.of(q.lower);
        QCOMPARE(lower->getCollisionTimes(), size_t(2));
        QCOMPARE(lower->getCollisionGroupTimeT(0)->front()->getName(), QStringLiteral("a"));
        CollisionGroup *joined = lower->getCollisionGroupTimeT(0)->back();
        // Face 5 from z and face 7 from the record with the same index in step 1.
        QCOMPARE(joined->getNumberOfFaces(), 2);
        QVERIFY(!joined->isNormalInverted());
        // The only record of step 1 went into the group of step 0, so the step remains but is
        // empty.
        QVERIFY(lower->getCollisionGroupTimeT(1)->empty());
        // The constructor hid the element, so the load must have shown it for version 0.
        QVERIFY(q.collision->isVisible());
        QCOMPARE(loaded.of(q.upper)->getCollisionTimes(), size_t(1));
        // Without a general entry the record keeps the values it was constructed with, here and in
        // the next three checks.
        QCOMPARE(data.alpha, 0.3);
        QCOMPARE(data.gradientSteps, 0);
        QVERIFY(!data.showDistanceField);
        QCOMPARE(data.collisionDistance, -1.0);
        for (const char *warning : {"A collisiongroup with ID 0 already exists", "Non existend precursor found",
                                    "has signature for time 3 but currently reading is done for time 1"})
            QVERIFY2(log.sink->contains(QString::fromLatin1(warning), qel::log::Warning), warning);
        QVERIFY(log.sink->contains(QStringLiteral("Version 0 collision data (#2 timesteps, lower)"), qel::log::Notice));
    }

    /// A general entry of an unknown version changes no setting and names no entries, so
    /// entries under hashed names stay unread; an overlay block for a model that is gone
    /// does not disturb the next.
    void unknownGeneralVersionAndStrayOverlay()
    {
        Project p;
        Results saved({p.lower, p.upper});
        fill(p, saved);
        CommentMap comments;
        entries::GeneralEntry future;
        future.version = 3;
        // Differs from the record's 0.3, so the check below would notice if a setting of the
        // unknown version were taken over.
        future.alpha = 0.7;
        const QByteArray bytes = rewrite(save(saved, comments), [&](const QString &name, const QByteArray &data) {
            if (name.endsWith(QStringLiteral("generalcollisiondata.bin")))
                return entries::writeGeneralEntry(future);
            // The block of the missing model comes first and holds one colour; the reader has to
            // step over exactly that one to find the block of "lower".
            if (name.endsWith(QStringLiteral("overlaycolors.bin")))
                return entries::writeOverlayEntry(
                    {{QStringLiteral("gone"), {Qt::blue}}, {QStringLiteral("lower"), {Qt::cyan, Qt::magenta}}});
            return data;
        });
        Project q;
        Results loaded({q.lower, q.upper});
        GeneralCollisionData data;
        testsupport::CapturedLog log;
        QVERIFY(load(bytes, q, loaded, data).isEmpty());
        QVERIFY(log.sink->contains(QStringLiteral("Unknown version of general collision data"), qel::log::Warning));
        QVERIFY(log.sink->contains(QStringLiteral("Couldn't find element with name 'gone'"), qel::log::Warning));
        QCOMPARE(data.alpha, 0.3);
        // The saved entry of "lower" is still in the archive, but the replaced general entry no
        // longer lists it, so no steps are loaded.
        QCOMPARE(loaded.of(q.lower)->getCollisionTimes(), size_t(0));
        // The overlay block of "lower" applies to steps it has (none here).
        QCOMPARE(loaded.of(q.lower)->getOverlayColorCount(), size_t(0));
    }

    /// A model entry whose model the scene lacks (renamed meanwhile) is handed back with
    /// the name the general entry gives it, so a project load keeps it for the next save;
    /// the models the scene has get their steps as before.
    void entriesOfModelsTheSceneLacksAreHandedBack()
    {
        Project p;
        Results saved({p.lower, p.upper});
        fill(p, saved);
        CommentMap comments;
        const QByteArray bytes = save(saved, comments);
        Project q;
        // Renamed after the save, so the archive lists a model name that this scene does not have.
        q.upper->setName(QStringLiteral("Upper jaw, v3"));
        Results loaded({q.lower, q.upper});
        GeneralCollisionData data;
        std::vector<std::pair<QString, QString>> unclaimed;
        // The record holds just a pointer to the list, so the list has to live until the load is
        // done.
        data.unclaimed = &unclaimed;
        QVERIFY(load(bytes, q, loaded, data).isEmpty());
        QCOMPARE(loaded.of(q.lower)->getCollisionTimes(), size_t(3));
        QCOMPARE(loaded.of(q.upper)->getCollisionTimes(), size_t(0));
        QCOMPARE(unclaimed.size(), size_t(1));
        // Each pair holds the path of the entry first and the model name second; the name is the
        // one from the time of the save.
        QCOMPARE(unclaimed.front().second, QStringLiteral("Upper jaw, v2"));
        QVERIFY(unclaimed.front().first.startsWith(QStringLiteral("collision/")));
        QVERIFY(unclaimed.front().first.endsWith(QStringLiteral(".qelcollision")));

        // Every model there: nothing is handed back.
        Project r;
        // The same archive against a scene with both names, so the difference comes from the
        // rename alone.
        Results all({r.lower, r.upper});
        GeneralCollisionData again;
        std::vector<std::pair<QString, QString>> none;
        again.unclaimed = &none;
        QVERIFY(load(bytes, r, all, again).isEmpty());
        QVERIFY(none.empty());
    }

    /// A damaged entry of any kind: one error naming it, and nothing of the open data
    /// changed (groups, comments, gradient, record, the model's custom data).
    void brokenEntriesLeaveTheDataAlone_data()
    {
        // "entry" is either a full path below collision/ or a model name that is looked up in the
        // archive. A "cut" above 0 keeps that many leading bytes; with 0 the entry is replaced by
        // "replacement".
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("cut");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QString>("message");
        // Four bytes of ff, which read as a signed 32-bit count give -1.
        const QByteArray negative = QByteArray::fromHex("ffffffff");
        QTest::newRow("model entry cut") << "lower" << 40 << QByteArray() << "is more than the entry holds";
        // 72 is the first index past the 72 faces of the patch, so this row tests the exact
        // border.
        QTest::newRow("model entry, face outside the mesh")
            << "lower" << 0
            << entries::writeModelEntry({5, true, {{{0, {}, {}, Qt::red, false, false, 0, {72}, {}, {}}}}})
            << "face index 72 outside 0 .. 71";
        // Only the distance is wrong: face 1 and vertex 2 exist in the mesh, so no other check can
        // reject the entry first.
        QTest::newRow("model entry, NaN distance")
            << "Upper jaw, v2" << 0
            << entries::writeModelEntry({5, true, {{{0, {}, {}, Qt::red, false, false, 0, {1}, {{2, std::nan("")}}, {}}}}})
            << "distance is not a finite number";
        QTest::newRow("comments, count beyond the data") << "collision/comments.bin" << 0 << negative << "number of comments";
        QTest::newRow("overlay colours, negative count") << "collision/overlaycolors.bin" << 0 << negative
                                                         << "negative number of models";
        QTest::newRow("overlay colours cut") << "collision/overlaycolors.bin" << 20 << QByteArray() << "cut short";
        QTest::newRow("general entry cut") << "collision/generalcollisiondata.bin" << 30 << QByteArray() << "colour gradient damaged";
    }
    void brokenEntriesLeaveTheDataAlone()
    {
        QFETCH(QString, entry);
        QFETCH(int, cut);
        QFETCH(QByteArray, replacement);
        QFETCH(QString, message);
        Project p;
        Results saved({p.lower, p.upper});
        fill(p, saved);
        CommentMap comments{{1, QStringLiteral("one")}};
        QByteArray bytes = save(saved, comments);
        const QString target = entry.startsWith(QStringLiteral("collision/")) ? entry : modelEntryOf(bytes, entry);
        // Without a target the rewrite would change nothing and the load would run on an intact
        // archive.
        QVERIFY(!target.isEmpty());
        bytes = rewrite(bytes, [&](const QString &name, const QByteArray &data) {
            if (name != target)
                return data;
            return cut ? data.left(cut) : replacement;
        });

        // The open data: one step of the lower piece, a comment, a gradient.
        Project q;
        // Visible here and hidden in the archive, so a load that applied part of it would be
        // noticed.
        q.collision->setVisible(true);
        Results open({q.lower, q.upper});
        // The group, the comment and the gradient all differ from what the archive holds, so
        // anything taken over from it would show in the comparisons.
        open.of(q.lower)->addCollisionGroupsAndIncTimeT(
            new CollisionGroups::GroupList{group(q.lower, 1, QStringLiteral("kept"), {4, 5})});
        open.of(q.lower)->initOverlayColors();
        const QStringList before = dump(q.lower, open.of(q.lower));
        CommentMap openComments{{1, QStringLiteral("mine")}};
        qel::util::ColorGradient gradient;
        gradient.addStop(0.25, Qt::yellow);
        const qel::util::ColorGradient gradientBefore = gradient;
        GeneralCollisionData data;
        data.comments = &openComments;
        data.gradient = &gradient;

        const QString error = load(bytes, q, open, data);
        // The message has to name both the damaged entry and the reason, so a load that failed for
        // some other cause does not pass.
        QVERIFY2(error.contains(target) && error.contains(message), qPrintable(error));
        QCOMPARE(dump(q.lower, open.of(q.lower)), before);
        // This must hold for the rows with damaged comments, colours or general data too, where
        // the entry of upper is intact. The load may therefore apply nothing until every entry has
        // been read and checked.
        QCOMPARE(open.of(q.upper)->getCollisionTimes(), size_t(0));
        // The outer parentheses keep the preprocessor from splitting the braced list at its comma
        // into further macro arguments.
        QCOMPARE(openComments, (CommentMap{{1, QStringLiteral("mine")}}));
        QVERIFY(gradient == gradientBefore);
        QCOMPARE(data.alpha, 0.3);
        QVERIFY(q.collision->isVisible());
        // An invalid value means the key was never set; a successful load sets it, as roundTrip()
        // checks.
        QVERIFY(!q.upper->getCustomData(QStringLiteral("scenecollision-visible")).isValid());
    }
};

// Supplies main(). The class with Q_OBJECT is defined in this .cpp, so the output of moc has to be
// included below it or the program would not link.
QTEST_MAIN(TestCollisionSaveLoad)
#include "tst_collisionsaveload.moc"
