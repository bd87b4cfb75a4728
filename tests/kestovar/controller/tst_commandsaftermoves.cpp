#include "ControllerTestSupport.h"
#include "CapturedLog.h"
#include "RunScriptLine.h"

#include "harrowby/ProjectSettings.h"
#include "kestovar/handler/CollisionHandler.h"

#include <QFile>
#include <QTemporaryDir>

// Every collision command issued right after moves, with no waiting line between: each
// one must see (or change) the steps of all moves before it, and a setting changed after
// a move must not change that move's step. Rounds repeat the whole sequence so that a
// command that does not wait for the passes shows up as a wrong count or wrong faces.

using namespace controllertest;

namespace {

const QString HandlerName = QStringLiteral("octree kdtree threaded pool list global");
constexpr double Step = 0.02;

QString line(const QString &text)
{
    return testsupport::runScriptLine(text);
}

/// Faces of the model given by index.
std::set<size_t> firstFaces(size_t count)
{
    std::set<size_t> faces;
    for (size_t f = 0; f < count; ++f)
        faces.insert(f);
    return faces;
}

void select(const ElementHandle &m, const std::set<size_t> &faces)
{
    auto *model = static_cast<qel::scene::SceneVCGModel *>(m.get());
    model->clearFaceSelection();
    for (size_t f : faces)
        model->addFaceSelection(&meshOf(m).face[f]);
}

/// The brute-force answer at the current pose for the given distance setting; the
/// project setting is put back afterwards (the reference reads it when it is made).
std::pair<std::set<size_t>, std::set<size_t>> referenceAt(JawScene &jaws, double distance)
{
    auto *settings = qel::project::ProjectSettings::getInstance();
    const QVariant before = settings->getValue(QStringLiteral("collisiondistance"), 0.2);
    settings->setValue(QStringLiteral("collisiondistance"), distance);
    auto reference = jaws.bruteForce();
    settings->setValue(QStringLiteral("collisiondistance"), before);
    return reference;
}

bool disjoint(const std::set<size_t> &a, const std::set<size_t> &b)
{
    for (size_t x : a)
        if (b.count(x))
            return false;
    return true;
}

} // namespace

class TestCommandsAfterMoves : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { startController(); }
    void cleanupTestCase() { Handler::destroyInstance(); }

    void everyCommandSeesTheStepsOfTheMovesBeforeIt()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        JawScene jaws;
        jaws.lowerBy(0.3);
        const QString upper = jaws.upper->getName();
        const QString lower = jaws.lower->getName();
        auto move = [&](double dz) { QCOMPARE(line(QStringLiteral("translate(\"%1\",0,0,%2,0)").arg(upper).arg(-dz)), QString()); };
        auto steps = [&] { return jaws.groupsOf(jaws.lower)->getCollisionTimes(); };

        for (int round = 0; round < 20; ++round) {
            const QByteArray where = "round " + QByteArray::number(round);
            // The last round's move back up is a pass of its own; all steps go with it.
            QCOMPARE(line(QStringLiteral("deletetimesteps")), QString());
            QVERIFY2(steps() == 0, where.constData());
            QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionTimes(), size_t(0));

            for (int i = 0; i < 4; ++i)
                move(Step);
            QCOMPARE(line(QStringLiteral("deletetimesteps(1,1)")), QString());
            QVERIFY2(steps() == 3, where.constData());

            // A step made from the selection follows the move's step, never precedes it.
            const std::set<size_t> picked = firstFaces(10);
            select(jaws.lower, picked);
            move(Step);
            QCOMPARE(line(QStringLiteral("createtimestepfromselection")), QString());
            QVERIFY2(steps() == 5, where.constData());
            QCOMPARE(jaws.facesAt(jaws.lower, 4), picked);
            QVERIFY(jaws.facesAt(jaws.upper, 4).empty());
            QVERIFY(!jaws.facesAt(jaws.lower, 3).empty());

            move(Step);
            QCOMPARE(line(QStringLiteral("setelementtimestepcolor(\"%1\",5,1,2,3)").arg(lower)), QString());
            QVERIFY2(steps() == 6, where.constData());
            QCOMPARE(jaws.groupsOf(jaws.lower)->getOverlayColorTimeT(5), QColor(1, 2, 3));

            // The faces go from every step of the range, the one of the move just made too.
            std::set<size_t> removed = jaws.facesAt(jaws.lower, 5);
            removed.insert(picked.begin(), picked.end());
            select(jaws.lower, removed);
            move(Step);
            QCOMPARE(line(QStringLiteral("deletefacesfromtimesteps(4,6)")), QString());
            QVERIFY2(steps() == 7, where.constData());
            for (size_t t = 4; t <= 6; ++t)
                QVERIFY2(disjoint(jaws.facesAt(jaws.lower, t), removed), (where + " step " + QByteArray::number(int(t))).constData());
            select(jaws.lower, {});

            // A distance set after a move is for the moves after it.
            move(Step);
            QCOMPARE(line(QStringLiteral("setcollisionhandler(\"%1\",0.35)").arg(HandlerName)), QString());
            QCOMPARE(line(QStringLiteral("checkgroupintegrity")), QString());
            QVERIFY2(steps() == 8, where.constData());
            QCOMPARE(jaws.facesAt(jaws.lower, 7), referenceAt(jaws, 0.2).first);
            move(Step);
            const QString file = dir.filePath(QStringLiteral("round%1.csv").arg(round));
            QCOMPARE(line(QStringLiteral("exportcollisiondata(\"%1\",1)").arg(file)), QString());
            QVERIFY2(steps() == 9, where.constData());
            const auto wider = referenceAt(jaws, 0.35);
            QVERIFY(wider.first != referenceAt(jaws, 0.2).first);
            QCOMPARE(jaws.facesAt(jaws.lower, 8), wider.first);
            QFile exported(file);
            QVERIFY(exported.open(QIODevice::ReadOnly));
            QVERIFY2(exported.readAll().contains("\n8,"), where.constData());
            QCOMPARE(line(QStringLiteral("setcollisionhandler(\"%1\",0.2)").arg(HandlerName)), QString());

            // Switching detection off keeps the pass of the move before it.
            move(Step);
            QCOMPARE(line(QStringLiteral("activatecollision")), QString());
            QVERIFY2(steps() == 10, where.constData());
            move(Step);
            QCOMPARE(line(QStringLiteral("subordinateFaces")), QString());
            QVERIFY2(steps() == 10, where.constData());
            QCOMPARE(line(QStringLiteral("activatecollision")), QString());

            move(Step);
            QCOMPARE(line(QStringLiteral("setcollisiongroupsettings(1,0)")), QString());
            QVERIFY2(steps() == 11, where.constData());
            move(Step);
            QCOMPARE(line(QStringLiteral("setrealtimecollision(0,50)")), QString());
            QVERIFY2(steps() == 12, where.constData());
            QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionTimes(), size_t(12));
            QCOMPARE(jaws.facesAt(jaws.upper, 11), referenceAt(jaws, 0.2).second);

            move(-12 * Step);
        }
    }

    void aStepFromTheSelectionIsNeverBuiltInsideAPass()
    {
        // Regression: moves alternating with steps from the selection interleaved two
        // builds of the same groups; one group then joined faces that do not touch.
        testsupport::CapturedLog log;
        JawScene jaws;
        jaws.lowerBy(0.3);
        QCOMPARE(line(QStringLiteral("deletetimesteps")), QString());
        const std::set<size_t> picked = firstFaces(4);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(line(QStringLiteral("translate(\"%1\",0,0,%2,0)").arg(jaws.upper->getName()).arg(-0.01)), QString());
            select(jaws.lower, picked);
            QCOMPARE(line(QStringLiteral("createtimestepfromselection")), QString());
        }
        QCOMPARE(line(QStringLiteral("checkgroupintegrity")), QString());
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(20));
        for (size_t t = 1; t < 20; t += 2)
            QCOMPARE(jaws.facesAt(jaws.lower, t), picked);
        QVERIFY(!log.sink->contains(QStringLiteral("without calling finishNewCollisionForTimeT")));
    }
};

QTEST_MAIN(TestCommandsAfterMoves)
#include "tst_commandsaftermoves.moc"
