/*
 * Keeps the list of savepoints and the registry of types, both under one mutex. Changes to the
 * list follow a pattern: edit under the lock, release it, then fire the History event, because the
 * mutex is not recursive and listeners may call back in. Deletion passes through disposeSavepoint,
 * which frees a savepoint at once or parks it while pins are held; the last unpin then frees it.
 * Unregistered types are parked in a similar way until the handler is destroyed. Project events
 * for a new or opened project empty the list.
 */
#include "marrable/HistoryHandler.h"

#include <QDateTime>

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "marrable/HistoryEvents.h"
#include "kernel/main/events/ProjectEvents.h"
#include "marrable/Savepoint.h"

#include <QApplication>
#include <QDateTime>

#include <algorithm>

namespace qel {
namespace history {

namespace {
const char *const LogCategory = "History";
}

HistoryHandler *HistoryHandler::mp_This = nullptr;

HistoryHandler::Type::Type(const QString &name, Callback *callback, const QString &label, const QIcon &icon)
    : m_Name(name), mp_Callback(callback), m_Label(label.isEmpty() ? name : label), m_Icon(icon)
{
}

HistoryHandler::Type::~Type()
{
    // The type owns its callback, so a pointer from getCallback is valid only as long as the type
    // record.
    delete mp_Callback;
}

QIcon HistoryHandler::Type::getIcon() const
{
    // Looked up at each call instead of at registration, so a window icon set later is still
    // picked up.
    return m_Icon.isNull() ? QApplication::windowIcon() : m_Icon;
}

HistoryHandler *HistoryHandler::getInstance()
{
    if (!mp_This)
        mp_This = new HistoryHandler();
    return mp_This;
}

HistoryHandler::HistoryHandler()
{
    // The project module may be loaded after the first user of the handler, so the hooks
    // are registered whether or not the "Project" category is live yet: they simply stay
    // silent until project events are fired.
    auto *manager = qel::main::EventManager::getInstance();
    manager->registerEventFunction(qel::events::project::PROJECT_SAVING, this, &HistoryHandler::projectSave);
    manager->registerEventFunction(qel::events::project::PROJECT_OPENED, this, &HistoryHandler::projectOpened);
    manager->registerEventFunction(qel::events::project::PROJECT_LOADING, this, &HistoryHandler::projectLoading);
    manager->registerEventFunction(qel::events::project::PROJECT_NEW, this, &HistoryHandler::projectNew);
}

HistoryHandler::~HistoryHandler()
{
    // Must run before the lock below is taken, since it locks the same mutex itself and fires
    // events. Savepoints that are still pinned move to m_DeletePending and are freed further down.
    clearSavepoints();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto &entry : m_Registry)
        delete entry.second;
    m_Registry.clear();
    for (const Type *type : m_Retired)
        delete type;
    m_Retired.clear();
    for (Savepoint *savepoint : m_DeletePending)
        delete savepoint;
    m_DeletePending.clear();
    m_Pins.clear();
    // With the pointer cleared, a later getInstance builds a new handler instead of returning the
    // destroyed one.
    if (mp_This == this)
        mp_This = nullptr;
}

void HistoryHandler::registerType(const QString &name, Callback *callback, const QString &label, const QIcon &icon)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Registry.find(name) == m_Registry.end()) {
            m_Registry.emplace(name, new Type(name, callback, label, icon));
            return;
        }
    }
    // Reached only for a duplicate name. The callback was handed over, so it is freed here, and
    // outside the lock, because its destructor may run foreign code.
    delete callback;
    QEL_LOG(qel::log::Misuse, LogCategory, "Type %s is already registered!", qPrintable(name));
}

void HistoryHandler::unregisterType(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto found = m_Registry.find(name);
    if (found == m_Registry.end())
        return;
    // Moved instead of deleted: pointers from getType or a registry snapshot stay usable, while
    // the name becomes free for a new registration.
    m_Retired.push_back(found->second);
    m_Registry.erase(found);
}

HistoryHandler::Registry HistoryHandler::getRegisteredTypes() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Registry;
}

const HistoryHandler::Type *HistoryHandler::getType(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto found = m_Registry.find(name);
    return found == m_Registry.end() ? nullptr : found->second;
}

// The pointer may be dead on return, because a savepoint without blocks is deleted here and fires
// no event. Callers should not touch it afterwards.
void HistoryHandler::addSavepoint(Savepoint *savepoint)
{
    if (!savepoint)
        return;
    if (savepoint->getCount() == 0) {
        QEL_LOG(qel::log::Notice, LogCategory, "Savepoint does not contain any data - ignoring.");
        delete savepoint;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Savepoints.push_back(savepoint);
    }
    qel::main::EventManager::getInstance()->fireEvent(events::history::SAVEPOINT_NEW, savepoint, nullptr);
}

void HistoryHandler::removeSavepoint(Savepoint *savepoint)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto found = std::find(m_Savepoints.begin(), m_Savepoints.end(), savepoint);
        if (found == m_Savepoints.end())
            return;
        m_Savepoints.erase(found);
    }
    // Fired only when the savepoint was really listed; for an unknown pointer the method returns
    // without an event.
    qel::main::EventManager::getInstance()->fireEvent(events::history::SAVEPOINT_REMOVE, savepoint, nullptr);
}

bool HistoryHandler::deleteSavepoint(const QString &name)
{
    Savepoint *savepoint = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Names need not be unique. New savepoints go to the back, so the first match is the
        // oldest one.
        auto found = std::find_if(m_Savepoints.begin(), m_Savepoints.end(),
                                  [&name](const Savepoint *s) { return s->getName() == name; });
        if (found == m_Savepoints.end())
            return false;
        savepoint = *found;
        m_Savepoints.erase(found);
    }
    qel::main::EventManager::getInstance()->fireEvent(events::history::SAVEPOINT_REMOVE, savepoint, nullptr);
    // Comes after the event, so listeners still receive a live object, although it has already
    // left the list.
    disposeSavepoint(savepoint);
    return true;
}

Savepoint *HistoryHandler::getSavepoint(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (Savepoint *savepoint : m_Savepoints)
        if (savepoint->getName() == name)
            return savepoint;
    return nullptr;
}

// With "A" and "A (2)" listed, the counters tried are 2 and 3, and "A (3)" is returned. The name
// is not reserved: once the lock is gone, another thread may add a savepoint under it.
QString HistoryHandler::freeSavepointName(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Reads the list without locking, so it may be called only while the lock above is held.
    const auto taken = [this](const QString &candidate) {
        return std::any_of(m_Savepoints.begin(), m_Savepoints.end(),
                           [&candidate](const Savepoint *savepoint) { return savepoint->getName() == candidate; });
    };
    if (!taken(name))
        return name;
    // One more than there are savepoints: at least one of these counters is free.
    for (size_t counter = 2; counter <= m_Savepoints.size() + 1; ++counter) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(counter);
        if (!taken(candidate))
            return candidate;
    }
    return QStringLiteral("%1 (%2)").arg(name).arg(m_Savepoints.size() + 2);
}

QString HistoryHandler::timedSavepointName(const QString &prefix) const
{
    return freeSavepointName(prefix + QLatin1Char(' ') + QDateTime::currentDateTime().toString(Qt::TextDate));
}

HistoryHandler::SavepointList HistoryHandler::getSavepoints() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Savepoints;
}

// The lock is taken twice, for the snapshot and for the removal, and is free while listeners run.
// That gap is why the list has to be searched again before anything is erased.
void HistoryHandler::clearSavepoints()
{
    // Listeners are told while the savepoints are still listed, so one that looks the
    // savepoint up in the list (or reads the list) finds it.
    const SavepointList gone = getSavepoints();
    auto *manager = qel::main::EventManager::getInstance();
    for (Savepoint *savepoint : gone)
        manager->fireEvent(events::history::SAVEPOINT_REMOVE, savepoint, nullptr);
    SavepointList taken;
    {
        // Only those announced leave: one added meanwhile by another thread stays, and
        // one another thread removed meanwhile is that thread's to delete.
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (Savepoint *savepoint : gone) {
            auto found = std::find(m_Savepoints.begin(), m_Savepoints.end(), savepoint);
            if (found != m_Savepoints.end()) {
                m_Savepoints.erase(found);
                taken.push_back(savepoint);
            }
        }
    }
    // Deleted only once out of the list: nobody can find a freed savepoint there.
    for (Savepoint *savepoint : taken)
        disposeSavepoint(savepoint);
}

Savepoint *HistoryHandler::pinSavepoint(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (Savepoint *savepoint : m_Savepoints)
        if (savepoint->getName() == name) {
            // Counted under the same lock as the search, so no other thread can dispose of the
            // savepoint between finding and pinning it. A first pin starts from zero, and each
            // call needs its own unpin.
            ++m_Pins[savepoint];
            return savepoint;
        }
    return nullptr;
}

// If a savepoint pinned twice is deleted, the first unpin lowers the count from 2 to 1 and
// returns. The second reaches 0, finds it in m_DeletePending and frees it. An unpinned pointer is
// ignored.
void HistoryHandler::unpinSavepoint(Savepoint *savepoint)
{
    bool deleteNow = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto pin = m_Pins.find(savepoint);
        if (pin == m_Pins.end())
            return;
        if (--pin->second > 0)
            return;
        m_Pins.erase(pin);
        auto pending = std::find(m_DeletePending.begin(), m_DeletePending.end(), savepoint);
        if (pending != m_DeletePending.end()) {
            m_DeletePending.erase(pending);
            deleteNow = true;
        }
    }
    // Deleted after the lock is released, so the savepoint's destructor does not run with the
    // handler's mutex held.
    if (deleteNow)
        delete savepoint;
}

// The savepoint must already be out of the list. Then pinSavepoint can no longer find it, and its
// pin count can only fall.
void HistoryHandler::disposeSavepoint(Savepoint *savepoint)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Pins.count(savepoint)) {
            m_DeletePending.push_back(savepoint);
            return;
        }
    }
    delete savepoint;
}

void HistoryHandler::projectNew(qel::main::Event *)
{
    clearSavepoints();
}

void HistoryHandler::projectOpened(qel::main::Event *)
{
    clearSavepoints();
}

} // namespace history
} // namespace qel
