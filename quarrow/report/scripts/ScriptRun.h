#pragma once

#include "quarrow/QuarrowExport.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QScriptEngineAgent>

class QScriptEngine;

namespace qel {
namespace diagram {
namespace report {

/// The limits of one script run, attached to the run's engine as its agent: a time budget
/// checked on the run's own thread at every statement, call and loop round (the evaluation is aborted,
/// with a warning, once it is spent), the memory the program holds beyond what it held when
/// the run began (measured at those checks, at most every MemoryCheckIntervalMs: past
/// scriptlimits::MaxHeldGrowthBytes the engine collects its garbage and, still past it,
/// the evaluation is aborted; and a text longer than scriptlimits::MaxStringLength in a
/// variable of the running code (at every statement) or of any running function, a global
/// or up to two levels inside them (at the memory checks) aborts it as well: texts joined with `+` are lists of parts that cost nothing
/// until read, and reading one builds it whole in one step), the
/// depth of nested after-add runs, the number of
/// pages and elements the run may create and the memory its string and array functions
/// may build (scriptlimits). Wrappers reach it through of(engine).
///
/// Loop rounds are seen in any code, also code the script compiles while it runs (eval,
/// Function): the engine is asked to process events every CheckIntervalMs while a loop
/// runs, and the run checks its budget each time the thread's event dispatcher wakes for
/// that, before any event is handled. So a run handles its thread's events now and then
/// while it loops, as a modal question does.
///
/// These checks are the first line: the program runs a form's scripts in a process of
/// their own (scriptsandbox), whose kernel limits bound what one native call does.
///
/// Owner: the engine (it deletes its agent). Thread: the thread of the run.
class QUARROW_EXPORT ScriptRun : public QScriptEngineAgent
{
public:
    /// The time budget of a run unless tests lower it, milliseconds.
    static constexpr int DefaultBudgetMs = 3000;
    /// After-add runs nest at most this deep.
    static constexpr int MaxAddDepth = 16;
    /// Pages and elements one run may create, by cloning or with `new`.
    static constexpr int MaxCreatedObjects = 10000;

    /// How often at most a looping script lets the run check its budget, milliseconds.
    static constexpr int CheckIntervalMs = 20;
    /// How often at most the run measures what the program holds, milliseconds.
    static constexpr int MemoryCheckIntervalMs = 1;
    /// Values the run looks at for a too long text at each memory check.
    static constexpr int MaxValuesLookedAt = 2000;

    /// Starts the clock, installs itself as the engine's agent and guards the engine's
    /// string and array functions.
    explicit ScriptRun(QScriptEngine *engine);
    ~ScriptRun() override;

    /// The global function every loop round of a form script calls (see loopchecks): the
    /// call is what lets the agent see a loop whose body runs no statement.
    static QString loopCheckFunction();
    /// The code as this run evaluates it: loop heads call loopCheckFunction().
    static QString prepare(const QString &code);

    /// The run of an engine; null for an engine no run set up.
    static ScriptRun *of(QScriptEngine *engine);

    /// The budget of runs started from now on; <= 0 restores the default.
    static void setBudgetMs(int milliseconds);
    static int budgetMs();

    /// Counts one created page or element; false (logged) once the cap is reached.
    bool mayCreate(const char *what);
    /// Enters an after-add run; false (logged) past the depth limit. Every true is
    /// matched by leaveAdd.
    bool enterAdd();
    void leaveAdd();
    bool isAborted() const { return m_Aborted; }
    /// The budget check for native loops of the run's own functions (the engine sees no
    /// loop round in them): aborts the evaluation once the budget is spent; true then.
    bool checkBudget();
    /// Adds what a guarded function built; false once the run built more than
    /// scriptlimits::MaxProducedBytes (from then on every guarded call is refused).
    bool produce(qint64 bytes);
    /// Logs a refusal of the memory limits, the first of the run only.
    void refused(const QString &why);

    void positionChange(qint64 scriptId, int lineNumber, int columnNumber) override;
    void functionEntry(qint64 scriptId) override;

private:
    /// The budget and memory checks; atStatement when the engine is at a statement of script
    /// code (not a native function's entry or the dispatcher's wake-up).
    void check(bool atStatement);
    /// Whether a text longer than scriptlimits::MaxStringLength is a variable of the running
    /// code; thorough: of any running function or a global, or up to two levels inside.
    bool holdsLongTextNow(bool thorough);
    /// Aborts the evaluation (logged once per run with why; thrown is the script's value).
    void stop(const QString &why, const QString &thrown);

    QElapsedTimer m_Clock;
    int m_BudgetMs;
    int m_Created = 0;
    int m_AddDepth = 0;
    qint64 m_Produced = 0;
    qint64 m_HeldAtStart = -1;
    qint64 m_NextMemoryCheckMs = 0;
    bool m_Aborted = false;
    bool m_CapLogged = false;
    bool m_MemoryLogged = false;
    QMetaObject::Connection m_Watch;
};

} // namespace report
} // namespace diagram
} // namespace qel
