#include "quarrow/report/scripts/ScriptRun.h"

#include "quarrow/report/scripts/LoopChecks.h"
#include "quarrow/report/scripts/ScriptLimits.h"

#include "kernel/util/AddressSanitizer.h"
#include "kernel/util/Logger.h"

#include <QAbstractEventDispatcher>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValueIterator>
#include <QThread>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

#ifdef QEL_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace qel {
namespace diagram {
namespace report {

namespace {

std::atomic<int> s_BudgetMs{ScriptRun::DefaultBudgetMs};

/// What the process holds now, bytes: its resident memory (the engine's strings live in
/// the C heap, and a string being built is resident as it is written); under
/// AddressSanitizer the allocator's live bytes, since its quarantine keeps freed memory
/// resident. -1 when it cannot be read.
qint64 heldBytes()
{
#ifdef QEL_ADDRESS_SANITIZER
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    char text[128];
    const ssize_t read = ::read(file, text, sizeof(text) - 1);
    ::close(file);
    if (read <= 0)
        return -1;
    text[read] = 0;
    // "size resident shared ...", in pages.
    const QList<QByteArray> fields = QByteArray(text).split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    static const long pageSize = ::sysconf(_SC_PAGESIZE);
    return ok ? pages * pageSize : -1;
#endif
}

/// Looks for a text longer than scriptlimits::MaxStringLength among the values of object
/// and, depth levels down, of the objects and arrays they hold, at most *budget values. The
/// engine keeps texts joined with `+` as a list of their parts: such a text costs nothing
/// until something reads its characters (an index, a comparison, a property name), and
/// then it is built whole in one step nobody can interrupt. So a text that has grown past
/// the limit is caught while it is still only its parts. Getters are not called.
bool holdsLongText(QScriptEngine *engine, const QScriptValue &object, int depth, int *budget)
{
    if (!object.isObject() || object.isFunction() || object.isQObject() || object.isQMetaObject())
        return false;
    QScriptValueIterator it(object);
    while (it.hasNext() && *budget > 0) {
        it.next();
        --*budget;
        if (it.flags() & (QScriptValue::PropertyGetter | QScriptValue::PropertySetter))
            continue;
        const QScriptValue value = it.value();
        if (value.isString()) {
            if (scriptlimits::lengthOf(engine, value) > scriptlimits::MaxStringLength)
                return true;
        } else if (depth > 0 && holdsLongText(engine, value, depth - 1, budget)) {
            return true;
        }
    }
    return false;
}

} // namespace

ScriptRun::ScriptRun(QScriptEngine *engine) : QScriptEngineAgent(engine), m_BudgetMs(s_BudgetMs.load())
{
    m_HeldAtStart = heldBytes();
    m_Clock.start();
    engine->setAgent(this);
    // The engine's loops ask for events at this interval; the dispatcher's wake-up for them
    // is where the budget is checked (the engine's loop checks call nothing else).
    engine->setProcessEventsInterval(CheckIntervalMs);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
        m_Watch = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this]() { check(false); });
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
    check(true);
}

void ScriptRun::functionEntry(qint64)
{
    check(false);
}

bool ScriptRun::checkBudget()
{
    check(false);
    return m_Aborted;
}

void ScriptRun::check(bool atStatement)
{
    // Once spent, the budget stays spent: every later script of the run stops at once.
    const qint64 elapsed = m_Clock.elapsed();
    if (elapsed > m_BudgetMs) {
        stop(QStringLiteral("it ran longer than %1 ms").arg(m_BudgetMs), QStringLiteral("Report script ran out of time"));
        return;
    }
    // The variables of the running code at every statement (a text read right after it
    // grew); those of every running function, the globals and what they hold now and then.
    const bool thorough = elapsed >= m_NextMemoryCheckMs;
    if ((thorough || atStatement) && holdsLongTextNow(thorough)) {
        stop(QStringLiteral("it built a text of more than %1 characters").arg(scriptlimits::MaxStringLength),
             QStringLiteral("Report script built too long a text"));
        return;
    }
    if (!thorough || m_HeldAtStart < 0)
        return;
    m_NextMemoryCheckMs = elapsed + MemoryCheckIntervalMs;
    if (heldBytes() - m_HeldAtStart <= scriptlimits::MaxHeldGrowthBytes)
        return;
    // What the script let go of may still wait for the engine's collector.
    QScriptEngine *scriptEngine = engine();
    if (scriptEngine->isEvaluating())
        scriptEngine->collectGarbage();
    if (heldBytes() - m_HeldAtStart <= scriptlimits::MaxHeldGrowthBytes)
        return;
    stop(QStringLiteral("it made the program hold more than %1 MB").arg(scriptlimits::MaxHeldGrowthBytes >> 20),
         QStringLiteral("Report script ran out of memory"));
}

bool ScriptRun::holdsLongTextNow(bool thorough)
{
    QScriptEngine *scriptEngine = engine();
    if (!scriptEngine->isEvaluating())
        return false;
    int budget = MaxValuesLookedAt;
    QScriptContext *current = scriptEngine->currentContext();
    if (!thorough) {
        // At a statement the current context is script code, whose activation exists: the
        // function's variables, or the globals at the top level.
        return holdsLongText(scriptEngine, current->activationObject(), 0, &budget);
    }
    // Every running function and the globals, two levels deep; each function counts
    // against the budget.
    for (QScriptContext *context = current; context && budget > 0; context = context->parentContext()) {
        --budget;
        if (holdsLongText(scriptEngine, context->activationObject(), 2, &budget))
            return true;
    }
    return holdsLongText(scriptEngine, scriptEngine->globalObject(), 2, &budget);
}

void ScriptRun::stop(const QString &why, const QString &thrown)
{
    QScriptEngine *scriptEngine = engine();
    if (!scriptEngine->isEvaluating())
        return;
    if (!m_Aborted)
        QEL_LOG(qel::log::Warning, "reportScript", "Report script stopped: %s", qPrintable(why));
    m_Aborted = true;
    // A plain value: making an Error object would call back into this agent.
    scriptEngine->abortEvaluation(QScriptValue(thrown));
}

} // namespace report
} // namespace diagram
} // namespace qel
