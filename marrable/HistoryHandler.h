#pragma once

#include "marrable/MarrableExport.h"

#include "kernel/util/VyrObserver.h"

#include <QIcon>
#include <QString>
#include <QStringList>

#include <boost/function.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

class QEventLoop;

namespace qel {
namespace io {
class VyrTarFile;
}
namespace main {
class Command;
class Event;
}
namespace history {

class Savepoint;

/// The process-wide registry of savepoint types and the list of savepoints.
///
/// Modules register a type (a callback that writes their block into a new savepoint);
/// the "createsavepoint" command calls the callbacks, restoring is announced by the
/// "SAVEPOINT_RESTORE" event. The list is stored in projects through the project events.
///
/// The list and the registry are changed from command threads, event dispatch and the GUI
/// thread, so both are guarded; the "History" events are fired outside the guard so that
/// listeners may call back.
class MARRABLE_EXPORT HistoryHandler
{
public:
    using Callback = boost::function<void(Savepoint *)>;

    /// One registered savepoint type.
    class Type
    {
    public:
        Type(const QString &name, Callback *callback, const QString &label, const QIcon &icon);
        ~Type();
        Type(const Type &) = delete;
        Type &operator=(const Type &) = delete;

        const QString &getName() const { return m_Name; }
        Callback *getCallback() const { return mp_Callback; }
        const QString &getLabel() const { return m_Label; }
        /// The registered icon, or the application's window icon when none was given.
        QIcon getIcon() const;

    private:
        QString m_Name;
        Callback *mp_Callback;
        QString m_Label;
        QIcon m_Icon;
    };

    using Registry = std::map<QString, const Type *>;
    using SavepointList = std::deque<Savepoint *>;

    static HistoryHandler *getInstance();
    ~HistoryHandler();

    /// Takes the callback over in every case; a name registered twice keeps the first.
    void registerType(const QString &name, Callback *callback, const QString &label, const QIcon &icon);
    /// The record stays valid until the handler is destroyed (panels hold pointers to it).
    void unregisterType(const QString &name);
    /// A snapshot of the registry.
    Registry getRegisteredTypes() const;
    const Type *getType(const QString &name) const;

    /// Runs "createsavepoint" for the name and types (empty list: every registered type)
    /// and returns when it ended. observer (may be null, the caller keeps it) is attached
    /// to the command's future too.
    void executeCreateSavepoint(const QString &name, const QStringList &typeNames,
                                qel::util::VyrObserver *observer = nullptr);

    /// Takes the savepoint over; one without blocks is discarded.
    void addSavepoint(Savepoint *savepoint);
    /// Takes it out of the list without deleting it; the caller owns it afterwards.
    void removeSavepoint(Savepoint *savepoint);
    /// Removes and deletes the oldest savepoint of that name.
    bool deleteSavepoint(const QString &name);
    /// The oldest savepoint of that name, or null.
    Savepoint *getSavepoint(const QString &name) const;
    /// The name itself when no savepoint holds it, else the name followed by the first
    /// free counter (" (2)", " (3)", ...): what a run names its savepoint so that the
    /// name it tells restores what it says.
    QString freeSavepointName(const QString &name) const;
    /// prefix, a blank and the local time as text ("Indentation Thu Dec 17 00:50:30 2026"),
    /// made free as above.
    QString timedSavepointName(const QString &prefix) const;
    /// A snapshot of the list, oldest first.
    SavepointList getSavepoints() const;
    /// Fires "SAVEPOINT_REMOVE" for every savepoint, oldest first, while it is still
    /// listed; then takes them out of the list and deletes them.
    void clearSavepoints();

    /// The oldest savepoint of that name, kept alive until unpinSavepoint even when it is
    /// deleted meanwhile (a restore hands it to listeners that may delete savepoints).
    /// Null when there is none.
    Savepoint *pinSavepoint(const QString &name);
    void unpinSavepoint(Savepoint *savepoint);

    /// Observer of a "createsavepoint" run: ends the waiting loop when the command ended.
    class CreateSavepointCommandObserver : public qel::util::VyrObserver
    {
    public:
        explicit CreateSavepointCommandObserver(QEventLoop *loop) : mp_Loop(loop) {}
        void update(qel::util::VyrObservedClass *observed, void *data) override;
        /// True once the command ended (also when it ended before the loop started).
        bool hasFinished() const;

    private:
        QEventLoop *mp_Loop;
        mutable std::mutex m_Mutex;
        bool m_Finished = false;
    };

    /// Observer of a project command: releases the project event when the command ended.
    class ProjectCommandObserver : public qel::util::VyrObserver
    {
    public:
        explicit ProjectCommandObserver(const qel::main::Event *event) : mp_Event(event) {}
        void update(qel::util::VyrObservedClass *observed, void *data) override;
        /// Blocks until the command ended.
        void waitForFinish();
        /// Marks the command ended and releases the event (once).
        void finish();

    private:
        const qel::main::Event *mp_Event;
        std::mutex m_Mutex;
        std::condition_variable m_Finished;
        bool m_Done = false;
    };

    /// True when the state word of a command's future says that the command ended.
    static bool isFinishedState(const void *stateWord);

private:
    HistoryHandler();
    HistoryHandler(const HistoryHandler &) = delete;
    HistoryHandler &operator=(const HistoryHandler &) = delete;

    void projectSave(qel::main::Event *event);
    void projectLoading(qel::main::Event *event);
    void projectNew(qel::main::Event *event);
    void projectOpened(qel::main::Event *event);
    /// Runs a project command and blocks the event dispatch until it has ended.
    void runProjectCommand(qel::main::Command *command, qel::main::Event *event);

    /// Deletes the savepoint now, or when its last pin goes.
    void disposeSavepoint(Savepoint *savepoint);

    static HistoryHandler *mp_This;

    mutable std::mutex m_Mutex;
    SavepointList m_Savepoints;
    Registry m_Registry;
    /// Records of unregistered types; kept alive for those who still point at them.
    std::vector<const Type *> m_Retired;
    /// Pin counts of savepoints in use, and pinned ones already taken out of the list.
    std::map<Savepoint *, int> m_Pins;
    std::vector<Savepoint *> m_DeletePending;
};

} // namespace history
} // namespace qel
