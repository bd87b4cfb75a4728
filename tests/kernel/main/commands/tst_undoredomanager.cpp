/*
 * Drives an undo and redo manager with mementos that record one integer, and checks the value, the
 * size of both histories, the availability events and the number of mementos alive. A memento is
 * made before the value changes, so undoing writes the earlier value back while a counterpart
 * keeps the later one for redo. Further tests cover a restore that throws, the step limit and the
 * shared instance. The live count is one global, so a test must leave no memento behind for the
 * next one.
 */
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/util/Logger.h"
#include "tests/CapturedLog.h"

#include <QtTest>

#include <stdexcept>

using namespace qel::main;
namespace global = qel::events::global;

namespace {

int g_Alive = 0;

// Records one integer; a negative recorded value makes restoring fail.
class ValueMemento : public Memento
{
public:
    ValueMemento(int *target, int recorded) : mp_Target(target), m_Recorded(recorded) { ++g_Alive; }
    ~ValueMemento() override { --g_Alive; }
    void restore() override
    {
        // Throws before the target is written, so a failed restore leaves the value as it was.
        if (m_Recorded < 0)
            throw std::runtime_error("cannot restore");
        *mp_Target = m_Recorded;
    }
    // Records the value as it stands at the call, so it has to be made before restore() overwrites
    // it: with 1 current and 0 recorded, the counterpart holds 1 and redo can bring it back.
    Memento *createCounterpart() override { return new ValueMemento(mp_Target, *mp_Target); }

private:
    int *mp_Target;
    int m_Recorded;
};

// Listens to the availability events of one manager.
struct Announcements
{
    explicit Announcements(const UndoRedoManager *manager)
    {
        auto *em = EventManager::getInstance();
        const std::pair<qel::events::EventId, const char *> names[] = {
            {global::UNDO_AVAILABLE, "U+"}, {global::UNDO_NOT_AVAILABLE, "U-"},
            {global::REDO_AVAILABLE, "R+"}, {global::REDO_NOT_AVAILABLE, "R-"}};
        for (const auto &n : names) {
            const QString text = QString::fromLatin1(n.second);
            // This object is the owner, which lets the destructor remove all four registrations at
            // once; the sender filter keeps out the events of other managers.
            em->registerEventFunction(n.first, [this, text](Event *) { log << text; }, this, manager);
        }
    }
    ~Announcements() { EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    QStringList log;
};

} // namespace

class TestUndoRedoManager : public QObject
{
    Q_OBJECT
private slots:
    void history_data()
    {
        QTest::addColumn<QString>("operations"); // "s<n>": record, then set the value to n
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("undoCount");
        QTest::addColumn<int>("redoCount");
        QTest::addColumn<QString>("announced");
        QTest::newRow("one change") << "s1" << 1 << 1 << 0 << "U+";
        QTest::newRow("undo it") << "s1 u" << 0 << 0 << 1 << "U+ U- R+";
        QTest::newRow("undo and redo") << "s1 u r" << 1 << 1 << 0 << "U+ U- R+ U+ R-";
        // The mementos hold 0, 1 and 2, and the undos restore 2, then 1. An event comes only when
        // a history turns from empty to filled or back, so s2, s3 and the second undo announce
        // nothing.
        QTest::newRow("two undos") << "s1 s2 s3 u u" << 1 << 1 << 2 << "U+ R+";
        QTest::newRow("undo, redo, undo") << "s1 s2 u r u" << 1 << 1 << 1 << "U+ R+ R- R+";
        QTest::newRow("new change drops redo") << "s1 s2 u s5" << 5 << 2 << 0 << "U+ R+ R-";
        QTest::newRow("undo past the start") << "s1 u u" << 0 << 0 << 1 << "U+ U- R+";
        QTest::newRow("redo without history") << "r" << 0 << 0 << 0 << "";
        QTest::newRow("clear") << "s1 s2 u c" << 1 << 0 << 0 << "U+ R+ U- R-";
    }
    void history()
    {
        QFETCH(QString, operations);
        QFETCH(int, value);
        QFETCH(int, undoCount);
        QFETCH(int, redoCount);
        QFETCH(QString, announced);
        int current = 0;
        {
            UndoRedoManager manager;
            // Declared after the manager and so destroyed before it: the listeners are gone by the
            // time the manager goes.
            Announcements events(&manager);
            for (const QString &op : operations.split(' ')) {
                if (op.startsWith('s')) {
                    manager.addMemento(new ValueMemento(&current, current));
                    current = op.mid(1).toInt();
                } else if (op == "u") {
                    manager.undo();
                } else if (op == "r") {
                    manager.redo();
                } else if (op == "c") {
                    manager.clear();
                }
            }
            QCOMPARE(current, value);
            QCOMPARE(manager.getUndoCount(), undoCount);
            QCOMPARE(manager.getRedoCount(), redoCount);
            QCOMPARE(manager.canUndo(), undoCount > 0);
            QCOMPARE(manager.canRedo(), redoCount > 0);
            QCOMPARE(events.log.join(' '), announced);
            // One memento per step in either history: an undo or redo must not leave both the used
            // memento and its counterpart alive.
            QCOMPARE(g_Alive, undoCount + redoCount);
        }
        QCOMPARE(g_Alive, 0); // the manager owned every memento
    }

    void failingRestoreIsDroppedAndReported()
    {
        testsupport::CapturedLog log;
        int current = 3;
        UndoRedoManager manager;
        manager.addMemento(new ValueMemento(&current, 1));
        manager.addMemento(new ValueMemento(&current, -1));
        // The newest step holds -1 and throws. It leaves the undo history without becoming a redo
        // step.
        QVERIFY(!manager.undo());
        QCOMPARE(current, 3);
        QCOMPARE(manager.getRedoCount(), 0);
        QVERIFY(log.sink->contains(QStringLiteral("cannot restore"), qel::log::Error));
        QVERIFY(manager.undo()); // the older step is still there
        QCOMPARE(current, 1);
        // The successful undo left a counterpart for redo, which stays alive until the history is
        // cleared.
        manager.clear();
        QCOMPARE(g_Alive, 0);
    }

    void maximumStepsDropsOldest()
    {
        int current = 0;
        UndoRedoManager manager;
        manager.setMaximumSteps(2);
        for (int v = 1; v <= 4; ++v) {
            // Records 0, 1, 2 and 3; the limit of 2 keeps the last two, so the undos below restore
            // 3, then 2, and never get back to 0.
            manager.addMemento(new ValueMemento(&current, current));
            current = v;
        }
        QCOMPARE(manager.getUndoCount(), 2);
        QCOMPARE(g_Alive, 2);
        while (manager.undo()) {
        }
        QCOMPARE(current, 2);
        manager.addMemento(nullptr); // ignored
        QCOMPARE(manager.getUndoCount(), 0);
    }

    void globalInstanceIsOne()
    {
        QVERIFY(UndoRedoManager::getInstance());
        QCOMPARE(UndoRedoManager::getInstance(), UndoRedoManager::getInstance());
    }
};

QTEST_GUILESS_MAIN(TestUndoRedoManager)
#include "tst_undoredomanager.moc"
