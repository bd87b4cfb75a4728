/*
 * Checks in which order a Scriptable runs its scripts, what a failing script does to the others,
 * and who owns the scripts after copying. Carrier supplies the wrapper object and passes a run on
 * to its child. The scripts push to a global array in the engine, which the test reads afterwards.
 */
#include "tests/CapturedLog.h"

#include "quarrow/report/scripts/Scriptable.h"

#include <QScriptEngine>
#include <QtTest>

using namespace qel::diagram::report;

namespace {

/// A script carrier whose wrapper is a plain object and whose children run first.
class Carrier : public Scriptable
{
public:
    QObject *createScriptObject() override { return new QObject(); }
    // Not owned; null ends the descent.
    Carrier *child = nullptr;

protected:
    void callChildScripts(QScriptEngine *engine, int level) override
    {
        // Hands on the same engine and level, so the child shares the globals and filters its
        // scripts the same way.
        if (child)
            child->executeScripts(engine, level);
    }
};

} // namespace

class TestScriptable : public QObject
{
    Q_OBJECT
private slots:
    void scriptsRunByLevelChildrenFirstAndFailuresAreLogged()
    {
        QScriptEngine engine;
        // Must exist before the run, because the scripts push to it without creating it.
        engine.globalObject().setProperty(QStringLiteral("log"), engine.newArray());
        Carrier parent;
        Carrier child;
        parent.child = &child;
        parent.addScript(new Script(QStringLiteral("log.push('parent load'); this.mark = 'p';"), Script::AFTERLOAD));
        parent.addScript(new Script(QStringLiteral("log.push('parent add');"), Script::AFTERADD));
        // Ends just this script: the child's next one still runs and leaves its entry.
        child.addScript(new Script(QStringLiteral("throw new Error('child fails');"), Script::AFTERLOAD));
        child.addScript(new Script(QStringLiteral("log.push('child after ' + this.parent.mark);"), Script::AFTERLOAD));
        // Its level does not match the run, and neither does that of the parent's after-add
        // script, so both are missing from the result.
        child.addScript(new Script(QStringLiteral("log.push('never');"), Script::NONE));
        testsupport::CapturedLog log;
        parent.executeScripts(&engine, Script::AFTERLOAD);
        // The child ran before the parent's own scripts: its parent had no mark yet.
        QCOMPARE(engine.globalObject().property(QStringLiteral("log")).toVariant().toStringList(),
                 QStringList({"child after undefined", "parent load"}));
        QVERIFY(log.sink->contains(QStringLiteral("Uncaught exception in script code: Error: child fails; Line: 1")));
        // The values stay: the child's parent is the parent's value.
        QVERIFY(child.getScriptValue(&engine).property(QStringLiteral("parent")).strictlyEquals(parent.getScriptValue(&engine)));
    }

    void copiesCloneScriptsAndAssignmentSharesThem()
    {
        Carrier source;
        source.addScript(new Script(QStringLiteral("a"), Script::AFTERADD));
        Carrier copy(source);
        // The copy constructor makes new Script objects with the same code and level, so editing
        // one carrier's script leaves the other's alone.
        QVERIFY(copy.getScripts().front() != source.getScripts().front());
        QCOMPARE(copy.getScripts().front()->getCode(), QStringLiteral("a"));
        QCOMPARE(copy.getScripts().front()->getExecuteLevel(), int(Script::AFTERADD));
        Carrier assigned;
        assigned = source;
        // Assignment takes over the same Script objects, so a change through one carrier shows in
        // the other.
        QVERIFY(assigned.getScripts().front() == source.getScripts().front());
    }
};

QTEST_MAIN(TestScriptable)
#include "tst_scriptable.moc"
