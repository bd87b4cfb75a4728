#include "quarrow/report/scripts/ScriptRun.h"

#include "quarrow/report/scripts/LoopChecks.h"
#include "quarrow/report/scripts/ScriptLimits.h"

#include "kernel/util/Logger.h"

#include <QAbstractEventDispatcher>
#include <QScriptEngine>
#include <QThread>

#include <atomic>

namespace qel {
namespace diagram {
namespace report {

namespace {
std::atomic<int> s_BudgetMs{ScriptRun::DefaultBudgetMs};
}

ScriptRun::ScriptRun(QScriptEngine *engine) : QScriptEngineAgent(engine), m_BudgetMs(s_BudgetMs.load())
{
    m_Clock.start();
    engine->setAgent(this);
    // The engine's loops ask for events at this interval; the dispatcher's wake-up for them
    // is where the budget is checked (the engine's loop checks call nothing else).
    engine->setProcessEventsInterval(CheckIntervalMs);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
        m_Watch = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this]() { check(); });
    scriptlimits::install(engine);
    // Does nothing itself: the agent's functionEntry is called for it.
    const auto roundCheck = [](QScriptContext *, QScriptEngine *e) { return e->undefinedValue(); };
    engine->globalObject().setProperty(loopCheckFunction(), engine->newFunction(roundCheck, 0),
                                       QScriptValue::ReadOnly | QScriptValue::Undeletable |
                                           QScriptValue::SkipInEnumeration);
}

ScriptRun::~ScriptRun()
{
    QObject::disconnect(m_Watch);
}

QString ScriptRun::loopCheckFunction()
{
    return QStringLiteral("__qelRound");
}

QString ScriptRun::prepare(const QString &code)
{
    return loopchecks::instrument(code, loopCheckFunction());
}

ScriptRun *ScriptRun::of(QScriptEngine *engine)
{
    return engine ? dynamic_cast<ScriptRun *>(engine->agent()) : nullptr;
}

void ScriptRun::setBudgetMs(int milliseconds)
{
    s_BudgetMs = milliseconds > 0 ? milliseconds : DefaultBudgetMs;
}

int ScriptRun::budgetMs()
{
    return s_BudgetMs.load();
}

bool ScriptRun::mayCreate(const char *what)
{
    if (m_Created >= MaxCreatedObjects) {
        if (m_CapLogged)
            return false;
        m_CapLogged = true;
        QEL_LOG(qel::log::Warning, "reportScript", "A report script may create at most %d pages and elements; no %s made",
                MaxCreatedObjects, what);
        return false;
    }
    ++m_Created;
    return true;
}

bool ScriptRun::produce(qint64 bytes)
{
    if (m_Produced > scriptlimits::MaxProducedBytes)
        return false;
    m_Produced += bytes;
    return true;
}

void ScriptRun::refused(const QString &why)
{
    if (m_MemoryLogged)
        return;
    m_MemoryLogged = true;
    QEL_LOG(qel::log::Warning, "reportScript", "Report script refused: %s", qPrintable(why));
}

bool ScriptRun::enterAdd()
{
    if (m_AddDepth >= MaxAddDepth) {
        QEL_LOG(qel::log::Warning, "reportScript", "After-add scripts nest at most %d deep; the page is not added",
                MaxAddDepth);
        return false;
    }
    ++m_AddDepth;
    return true;
}

void ScriptRun::leaveAdd()
{
    --m_AddDepth;
}

void ScriptRun::positionChange(qint64, int, int)
{
    check();
}

void ScriptRun::functionEntry(qint64)
{
    check();
}

bool ScriptRun::checkBudget()
{
    check();
    return m_Aborted;
}

void ScriptRun::check()
{
    // Once spent, the budget stays spent: every later script of the run stops at once.
    if (m_Clock.elapsed() <= m_BudgetMs)
        return;
    QScriptEngine *scriptEngine = engine();
    if (!scriptEngine->isEvaluating())
        return;
    if (!m_Aborted)
        QEL_LOG(qel::log::Warning, "reportScript", "Report script stopped: it ran longer than %d ms", m_BudgetMs);
    m_Aborted = true;
    // A plain value: making an Error object would call back into this agent.
    scriptEngine->abortEvaluation(QScriptValue(QStringLiteral("Report script ran out of time")));
}

} // namespace report
} // namespace diagram
} // namespace qel
