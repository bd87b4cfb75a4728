#pragma once

#include "quarrow/QuarrowExport.h"

#include <QElapsedTimer>
#include <QScriptEngineAgent>

class QScriptEngine;

namespace qel {
namespace diagram {
namespace report {

/// The limits of one script run, attached to the run's engine as its agent: a time budget
/// checked on the run's own thread at every statement, call and loop round (the evaluation is aborted,
/// with a warning, once it is spent), the depth of nested after-add runs and the number of
/// pages and elements the run may create. Wrappers reach it through of(engine).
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

    /// Starts the clock and installs itself as the engine's agent.
    explicit ScriptRun(QScriptEngine *engine);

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

    void positionChange(qint64 scriptId, int lineNumber, int columnNumber) override;
    void functionEntry(qint64 scriptId) override;

private:
    void check();

    QElapsedTimer m_Clock;
    int m_BudgetMs;
    int m_Created = 0;
    int m_AddDepth = 0;
    bool m_Aborted = false;
    bool m_CapLogged = false;
};

} // namespace report
} // namespace diagram
} // namespace qel
