/*
 * Checks the addchild script line, which moves named elements under another element of the global
 * scene. The tests build a small scene of test elements, run lines in their own thread and read
 * the outcome back by name: the parent an element ended up with, the events delivered and the
 * warnings logged. An element that can't be moved costs only a warning, while an unknown parent or
 * an empty list fails the line. The scene is global, so cleanup() has to drop it before the next
 * row adds elements of the same names.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include <QtTest>

using namespace commandtest;
using scenetest::EventRecorder;
using scenetest::TestElement;
namespace ev = qel::events::scene;

namespace {

Handle addParent(const QString &name, bool parentNode)
{
    Handle h = addElement(name);
    // The cast is valid because addElement() creates a TestElement whatever type name it is given.
    static_cast<TestElement *>(h.get())->setParentNode(parentNode);
    return h;
}

// An unknown element and one without a parent both give an empty string, so a wrong outcome shows
// as a failed comparison and not as a null access.
QString parentOf(const QString &name)
{
    const Handle element = scene()->getSceneElement(name);
    const Handle parent = element ? element->getParentSceneElement() : Handle();
    return parent ? parent->getName() : QString();
}

} // namespace

class TstAddChild : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { resetScene(); }

    // One event covers the whole line: "two names" moves A and B and still expects 1, while lines
    // that move no element expect 0.
    void reparents_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("moved");     // now children of "P"
        QTest::addColumn<QStringList>("stayed");    // still children of the root
        QTest::addColumn<QString>("logged");        // a fragment of the one expected warning
        QTest::addColumn<int>("reparentedEvents");

        QTest::newRow("two names") << "addchild(P,[A,B])" << QStringList{"A", "B"} << QStringList{} << QString() << 1;
        QTest::newRow("unknown name") << "addchild(P,[nobody,A])" << QStringList{"A"} << QStringList{"B"}
                                      << "Element not found 'nobody'" << 1;
        QTest::newRow("fixed element") << "addchild(P,[Fixed,A])" << QStringList{"A"} << QStringList{"Fixed"}
                                       << "Couldn't move element 'Fixed' to 'P'" << 1;
        QTest::newRow("not a parent node") << "addchild(NoParent,[A])" << QStringList{} << QStringList{"A"}
                                           << "Target Element is not a parent node!" << 0;
        QTest::newRow("unknown parent") << "addchild(nobody,[A])" << QStringList{} << QStringList{"A"}
                                        << "Sceneelement 'nobody' not found" << 0;
        QTest::newRow("empty list") << "addchild(P,[])" << QStringList{} << QStringList{"A"}
                                    << "No element named to move under 'P'" << 0;
        QTest::newRow("parent into itself") << "addchild(P,[P,A])" << QStringList{"A"} << QStringList{"P"}
                                            << "Couldn't move element 'P' to 'P'" << 1;
        // The script line reads addchild("Q, (copy)",["x\"y",A]): the comma, the brackets and the
        // escaped quote belong to the names and must not split the arguments. Both lists stay
        // empty because the target is not P; reparents() checks this row by its tag.
        QTest::newRow("quoted names") << "addchild(\"Q, (copy)\",[\"x\\\"y\",A])" << QStringList{} << QStringList{}
                                      << QString() << 1;
    }
    void reparents()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, moved);
        QFETCH(QStringList, stayed);
        QFETCH(QString, logged);
        QFETCH(int, reparentedEvents);

        addParent("P", true);
        addParent("Q, (copy)", true);
        addParent("NoParent", false);
        addElement("A");
        addElement("B");
        addElement("x\"y");
        static_cast<TestElement *>(addElement("Fixed").get())->setReparentable(false);
        const QString root = scene()->getRootNode()->getName();

        // Log and recorder start after the scene is built, so that only the effects of the line
        // itself are counted.
        testsupport::CapturedLog log;
        EventRecorder rec;
        rec.listen(ev::SCENE_ELEMENTS_REPARENTED);
        // Passes when the line runs, and also when it fails with a message containing the expected
        // fragment. The log checks below apply in both cases.
        QVERIFY_REFUSED_WITH(line, logged);
        for (const QString &name : moved)
            QCOMPARE(parentOf(name), QString("P"));
        for (const QString &name : stayed)
            QCOMPARE(parentOf(name), root);
        QCOMPARE(rec.count(ev::SCENE_ELEMENTS_REPARENTED), reparentedEvents);
        if (logged.isEmpty()) {
            QVERIFY(log.sink->records().isEmpty());
        } else {
            QCOMPARE(log.sink->records().size(), 1);
            QVERIFY(log.sink->contains(logged, qel::log::Warning));
        }
        // currentDataTag() returns a char pointer; the QByteArray makes == compare the text and
        // not the address.
        if (QTest::currentDataTag() == QByteArray("quoted names")) {
            QCOMPARE(parentOf("x\"y"), QString("Q, (copy)"));
            QCOMPARE(parentOf("A"), QString("Q, (copy)"));
        }
    }

    void nothingToMoveFailsTheLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown parent") << "addchild(nobody,[A])" << "Sceneelement 'nobody' not found";
        QTest::newRow("empty list") << "addchild(P,[])" << "No element named to move under 'P'";
    }
    void nothingToMoveFailsTheLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        addParent("P", true);
        addElement("A");
        // Stricter than reparents(), which accepts a line that runs and merely logs: here the line
        // has to fail, and its message must equal the reason in full.
        QCOMPARE(commandtest::runFailure(line), reason);
        QCOMPARE(parentOf("A"), scene()->getRootNode()->getName());
    }

    void descendantCannotTakeItsAncestor()
    {
        addParent("P", true);
        addParent("C", true);
        QVERIFY(run("addchild(P,[C])"));
        QCOMPARE(parentOf("C"), QString("P"));
        testsupport::CapturedLog log;
        // P under its own child C would close a loop. The refusal is a warning and not a failure,
        // so run() still returns true.
        QVERIFY(run("addchild(C,[P])"));
        QCOMPARE(parentOf("C"), QString("P"));
        QCOMPARE(parentOf("P"), scene()->getRootNode()->getName());
        QVERIFY(log.sink->contains("Couldn't move element 'P' to 'C'", qel::log::Warning));
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// below it.
QTEST_MAIN(TstAddChild)
#include "tst_addchild.moc"
