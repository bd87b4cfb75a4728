/*
 * Checks that collision results survive two ways out and back: a history savepoint of type
 * "collisions", and the bytes written by saveCollisions and read by loadCollisions. Each round
 * trip copies the steps of both jaws into a Snapshot, saves, changes the scene, restores and
 * compares with a second Snapshot. The tests share one controller, started before the first and
 * destroyed after the last, so a setting changed on it carries over to whatever runs next.
 */
#include "kestovar/controller/ControllerTestSupport.h"

#include "kernel/main/events/EventManager.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"

#include <QSet>

// Undo through savepoints of type "collisions", and the collision entries written and read
// back through the controller's project path: every step, group, face and distance returns.

using namespace controllertest;

namespace {

/// Everything a step holds, per model, in comparable form.
struct Snapshot
{
    // Faces and vertices are held as mesh indices and not as pointers, so a snapshot stays
    // comparable whichever objects hold the groups after a restore. Distances are compared with
    // plain ==, without a tolerance.
    struct Group
    {
        QString name;
        std::set<size_t> faces;
        std::map<size_t, double> distances;
        QRgb colour;
        bool operator==(const Group &o) const
        {
            return name == o.name && faces == o.faces && distances == o.distances && colour == o.colour;
        }
    };
    std::vector<std::vector<std::vector<Group>>> models; // model, step, group
    bool operator==(const Snapshot &o) const { return models == o.models; }
};

Snapshot snapshot(JawScene &jaws)
{
    Snapshot s;
    // Lower comes first, so models[0] is the lower jaw and models[1] the upper one.
    for (const ElementHandle &m : {jaws.lower, jaws.upper}) {
        CollisionGroups *groups = jaws.groupsOf(m);
        std::vector<std::vector<Snapshot::Group>> steps;
        for (size_t t = 0; t < groups->getCollisionTimes(); ++t) {
            std::vector<Snapshot::Group> list;
            for (CollisionGroup *g : *groups->getCollisionGroupTimeT(t)) {
                Snapshot::Group entry{g->getName(), {}, {}, g->getColor().rgba()};
                for (const CFaceO *f : g->getFaces())
                    entry.faces.insert(meshOf(m).index(f));
                for (const auto &d : *g->getDistanceField())
                    entry.distances[meshOf(m).index(d.first)] = d.second;
                list.push_back(entry);
            }
            steps.push_back(list);
        }
        s.models.push_back(steps);
    }
    return s;
}

void saveInto(qel::history::Savepoint &savepoint)
{
    const auto *type = qel::history::HistoryHandler::getInstance()->getType(QStringLiteral("collisions"));
    // A failed QVERIFY leaves only this helper; the calling test goes on with the savepoint as it
    // was.
    QVERIFY(type);
    (*type->getCallback())(&savepoint);
}

void restore(qel::history::Savepoint &savepoint, const QSet<QString> *types)
{
    // A null set restores the whole savepoint, otherwise only the named types. The cast only fits
    // the event's parameter: the set the test passes is a const object, so a listener must not
    // write to it.
    qel::main::EventManager::getInstance()->fireEvent(qel::events::history::SAVEPOINT_RESTORE,
                                                      const_cast<QSet<QString> *>(types), &savepoint);
}

} // namespace

class TestCollisionHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { startController(); }
    void cleanupTestCase() { Handler::destroyInstance(); }

    void undoThroughASavepoint()
    {
        JawScene jaws;
        for (int i = 0; i < 3; ++i)
            jaws.lowerBy(0.14);
        *Handler::getInstance()->getComments() = {{1, QStringLiteral("first contact")}};
        const Snapshot before = snapshot(jaws);
        // Without a contact in the third step, the comparisons below would say little about
        // groups.
        QVERIFY(!before.models[0][2].empty());
        qel::history::Savepoint savepoint(QStringLiteral("three steps"));
        saveInto(savepoint);
        QVERIFY(!savepoint.getData(QStringLiteral("collisions")).isEmpty());

        jaws.lowerBy(0.1);
        QVERIFY(run(QStringLiteral("deletetimesteps(0,1)")));
        QVERIFY(!(snapshot(jaws) == before));
        // A restore of other types leaves the collision data alone.
        const QSet<QString> others{QStringLiteral("positions")};
        const Snapshot changed = snapshot(jaws);
        restore(savepoint, &others);
        QVERIFY(snapshot(jaws) == changed);
        // The whole savepoint brings every step back, the current step is the first.
        restore(savepoint, nullptr);
        QVERIFY(snapshot(jaws) == before);
        QCOMPARE(Handler::getInstance()->getCurrentCollisionTimeT(), size_t(0));
        QCOMPARE(Handler::getInstance()->getComments()->at(1), QStringLiteral("first contact"));
        // The controller follows the scene again: a move records the next step.
        jaws.lowerBy(0.02);
        // Three restored steps and the one this move records.
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(4));
    }

    void noModelNoBlock()
    {
        qel::history::Savepoint savepoint(QStringLiteral("empty"));
        saveInto(savepoint);
        QVERIFY(savepoint.getData(QStringLiteral("collisions")).isEmpty());
    }

    void entriesRoundTripBitExact()
    {
        JawScene jaws;
        for (int i = 0; i < 4; ++i)
            jaws.lowerBy(0.12);
        Handler *controller = Handler::getInstance();
        controller->setGradientSteps(2);
        controller->setCollisionAlpha(0.6);
        const Snapshot before = snapshot(jaws);
        QByteArray bytes;
        QVERIFY(saveCollisions(bytes));
        // Steps and settings are wiped, 2 to 0 and 0.6 to 0.3, so what is checked after loading
        // can only come from the bytes.
        controller->deleteAllTimesteps();
        controller->setGradientSteps(0);
        controller->setCollisionAlpha(0.3);
        QVERIFY(loadCollisions(bytes));
        QVERIFY(snapshot(jaws) == before);
        QCOMPARE(controller->getGradientSteps(), 2);
        QCOMPARE(controller->getCollisionAlpha(), 0.6);
        // Puts the shared controller's settings back for any test that follows.
        controller->setGradientSteps(0);
        controller->setCollisionAlpha(0.3);
    }
};

QTEST_MAIN(TestCollisionHistory)
#include "tst_collisionhistory.moc"
