/*
 * Keeps the project's documents in one name-to-pointer map owned by a single shared store, and
 * moves them in and out of project archives. Access to the map goes through m_Mutex, while writing
 * or parsing a form, opening a window and announcing a change happen outside it. Adding, saving,
 * removing and renaming mark the project as changed; clearing only announces the new content. The
 * constructor hooks three project events: a new project empties the store, while saving and
 * loading each run a command and keep the handler waiting until that command has ended.
 */
#include "quarrow/report/documents/DocumentManager.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/Future.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectChanges.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/io/VyrTarFile.h"
#include "quarrow/commands/DiagramLoad.h"
#include "quarrow/commands/DiagramSave.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/form/Form.h"

#include <QBuffer>
#include <QMetaObject>
#include <QMutexLocker>

#include <cstdint>

namespace qel {
namespace diagram {
namespace report {

const QString DocumentManager::IndexEntry = QStringLiteral("documents/master.xml");
const QString DocumentManager::EntryFolder = QStringLiteral("documents/");

// Null until the first getInstance and again after destroyInstance; read and written under
// g_InstanceMutex.
DocumentManager *DocumentManager::mp_THIS = nullptr;

namespace {
std::mutex g_InstanceMutex;
}

namespace {
// Guards the two openers apart from the document map, because they are static and can be installed
// before a store exists.
std::mutex g_OpenerMutex;
DocumentManager::ViewerOpener g_ViewerOpener;
DocumentManager::EditorOpener g_EditorOpener;

// Takes the global by reference so that the copy is made under the lock; a by-value parameter
// would read the global before the lock is held. The caller then runs its own copy, which a later
// installation cannot change.
DocumentManager::WindowOpener openerOf(const DocumentManager::WindowOpener &installed)
{
    std::lock_guard<std::mutex> guard(g_OpenerMutex);
    return installed;
}
} // namespace

void DocumentManager::setViewerOpener(ViewerOpener opener)
{
    std::lock_guard<std::mutex> guard(g_OpenerMutex);
    g_ViewerOpener = std::move(opener);
}

void DocumentManager::setEditorOpener(EditorOpener opener)
{
    std::lock_guard<std::mutex> guard(g_OpenerMutex);
    g_EditorOpener = std::move(opener);
}

void DocumentManager::show(const QString &name)
{
    // With false, an empty name is looked up like any other, so it is logged as not found unless a
    // document is stored under it.
    open(name, openerOf(g_ViewerOpener), false);
}

void DocumentManager::edit(const QString &name)
{
    open(name, openerOf(g_EditorOpener), true);
}

// Checks type and name under the lock, which ends with the outer block, so the opener is handed on
// with the mutex free. Only an empty name with emptyIsNew set skips the lookup. The document may
// be gone by the time the opener runs, as just the name travels with it.
void DocumentManager::open(const QString &name, const WindowOpener &opener, bool emptyIsNew) const
{
    if (!name.isEmpty() || !emptyIsNew) {
        QMutexLocker lock(&m_Mutex);
        const auto found = m_Documents.constFind(name);
        if (found == m_Documents.constEnd()) {
            QEL_LOG(qel::log::Warning, "report", "A document with name %s was not found.", qPrintable(name));
            return;
        }
        if (found.value()->getType() != Document::FORM) {
            QEL_LOG(qel::log::Warning, "report", "No editor found for unknown document type.");
            return;
        }
    }
    // The window is made on the application thread, with the opener's own copy of the name.
    if (opener)
        qel::util::WorkerDelegate::invoke([opener, name] { opener(name); });
}

DocumentManager *DocumentManager::getInstance()
{
    std::lock_guard<std::mutex> lock(g_InstanceMutex);
    if (!mp_THIS)
        mp_THIS = new DocumentManager();
    return mp_THIS;
}

void DocumentManager::destroyInstance()
{
    // The pointer is taken out under the lock and deleted after it, so the destructor does not run
    // while g_InstanceMutex is held. A getInstance called meanwhile makes a new store instead of
    // returning the dying one.
    DocumentManager *store = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_InstanceMutex);
        store = mp_THIS;
        mp_THIS = nullptr;
    }
    delete store;
}

DocumentManager::DocumentManager()
{
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::project::PROJECT_NEW, this, &DocumentManager::projectNew);
    events->registerEventFunction(qel::events::project::PROJECT_SAVING, this, &DocumentManager::projectSave);
    events->registerEventFunction(qel::events::project::PROJECT_LOADING, this, &DocumentManager::projectLoad);
}

DocumentManager::~DocumentManager()
{
    // The event functions are unregistered before the documents are deleted, so that the handlers
    // are detached from a store that is being emptied.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    QMutexLocker lock(&m_Mutex);
    qDeleteAll(m_Documents);
    m_Documents.clear();
}

void DocumentManager::projectChanged()
{
    // Documents travel only with a project save. While a project load fills the store, the
    // load clears the record once it has ended.
    qel::main::ProjectChanges::mark();
}

void DocumentManager::notifyChanged()
{
    // Queued even on the store's own thread, so slots do not run inside the method that made the
    // change.
    QMetaObject::invokeMethod(this, "changed", Qt::QueuedConnection);
}

// The caller must hold m_Mutex: this reads the map without locking, and the name is free only as
// long as the lock is kept. With "Plan" and "Plan_1" stored, "Plan" gives "Plan_2"; the first free
// number wins, so gaps are filled again.
QString DocumentManager::uniqueName(const QString &name) const
{
    if (!m_Documents.contains(name))
        return name;
    for (quint64 number = 1;; ++number) {
        const QString candidate = QStringLiteral("%1_%2").arg(name).arg(number);
        if (!m_Documents.contains(candidate))
            return candidate;
    }
}

QString DocumentManager::addDocument(const QString &name, Document *document)
{
    if (!document)
        return QString();
    QString stored;
    {
        // One lock spans the search for a free name and the insertion; otherwise two threads could
        // pick the same name and the second insertion would replace the first pointer.
        QMutexLocker lock(&m_Mutex);
        if (m_Documents.contains(name))
            QEL_LOG(qel::log::Warning, "report", "A document with name %s already exists.", qPrintable(name));
        stored = uniqueName(name);
        m_Documents.insert(stored, document);
    }
    projectChanged();
    notifyChanged();
    return stored;
}

bool DocumentManager::save(Form *form, const QString &name)
{
    if (!form)
        return false;
    // The form is written to memory first, without the lock, so a failed write leaves the stored
    // document as it was.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    if (!form->save(&buffer, nullptr))
        return false;
    bool added = false;
    {
        QMutexLocker lock(&m_Mutex);
        const auto found = m_Documents.find(name);
        if (found != m_Documents.end()) {
            // Only the payload is replaced; the Document object and its type stay, so the list of
            // names is unchanged.
            found.value()->setData(buffer.data());
        } else {
            auto *document = new Document(name, Document::FORM);
            document->setData(buffer.data());
            m_Documents.insert(name, document);
            added = true;
        }
    }
    projectChanged();
    if (added)
        notifyChanged();
    return true;
}

Form *DocumentManager::loadForm(const QString &name)
{
    // The bytes are copied out under the lock and parsed after it, so the document may be changed
    // or deleted during parsing.
    QByteArray data;
    {
        QMutexLocker lock(&m_Mutex);
        const Document *document = m_Documents.value(name, nullptr);
        if (!document)
            return nullptr;
        if (document->getType() != Document::FORM) {
            QEL_LOG(qel::log::Warning, "report", "Document is not a form.");
            return nullptr;
        }
        data = document->getData();
    }
    // This must come after the locked block, since remove takes the same non-recursive mutex and
    // would deadlock inside it.
    if (data.isEmpty()) {
        remove(name);
        return nullptr;
    }
    auto *form = new Form();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    if (!form->load(&buffer, nullptr)) {
        delete form;
        return nullptr;
    }
    return form;
}

const Document *DocumentManager::getDocument(const QString &name) const
{
    QMutexLocker lock(&m_Mutex);
    return m_Documents.value(name, nullptr);
}

Document *DocumentManager::copyDocument(const QString &name) const
{
    QMutexLocker lock(&m_Mutex);
    // The copy is made while the lock is held, so no other thread can delete the document halfway
    // through.
    const Document *document = m_Documents.value(name, nullptr);
    return document ? new Document(*document) : nullptr;
}

bool DocumentManager::exists(const QString &name) const
{
    QMutexLocker lock(&m_Mutex);
    return m_Documents.contains(name);
}

QStringList DocumentManager::getNames() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Documents.keys();
}

void DocumentManager::remove(const QString &name)
{
    {
        QMutexLocker lock(&m_Mutex);
        const auto found = m_Documents.find(name);
        if (found == m_Documents.end())
            return;
        delete found.value();
        m_Documents.erase(found);
    }
    projectChanged();
    notifyChanged();
}

bool DocumentManager::rename(const QString &oldName, const QString &newName)
{
    {
        QMutexLocker lock(&m_Mutex);
        const auto found = m_Documents.find(oldName);
        if (found == m_Documents.end()) {
            QEL_LOG(qel::log::Warning, "report", "A document with name %s was not found.", qPrintable(oldName));
            return false;
        }
        // Tested before anything is erased, so a refused rename leaves the map untouched. The same
        // Document pointer then moves to the new key, and pointers handed out earlier still point
        // to it.
        if (m_Documents.contains(newName))
            return false;
        Document *document = found.value();
        m_Documents.erase(found);
        m_Documents.insert(newName, document);
    }
    projectChanged();
    notifyChanged();
    return true;
}

// Does not mark the project as changed, unlike remove, because emptying the store belongs to
// starting a new project.
void DocumentManager::clear()
{
    {
        QMutexLocker lock(&m_Mutex);
        qDeleteAll(m_Documents);
        m_Documents.clear();
    }
    notifyChanged();
}

// The data is read as the future's uint32_t state. Null data and states that are not end states
// are ignored, so the event stays held while the command runs.
void DocumentManager::ProjectCommandObserver::update(qel::util::VyrObservedClass *, void *data)
{
    if (data && qel::main::Future::isEndState(*static_cast<const uint32_t *>(data)))
        finish();
}

void DocumentManager::ProjectCommandObserver::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Done)
            return;
        // Both the future's notification and runProjectCommand can get here, possibly at the same
        // time. The flag is set under the lock, so just the first caller goes on to release the
        // event.
        m_Done = true;
    }
    mp_Event->release();
}

// The observer is attached before the command starts, so an early end is not missed. The event is
// then waited on until finish releases it, and only after that is the observer detached.
void DocumentManager::runProjectCommand(qel::main::Command *command, qel::main::Event *event, bool toldBySave)
{
    const qel::util::VyrPointer<ProjectCommandObserver> observer(new ProjectCommandObserver(event));
    const qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
    future->attachObserver(observer.get());
    // Handed back after its run instead of told and deleted by the processor: the project
    // save tells the failure once, with the reason the run left in the archive.
    if (toldBySave)
        future->setWait(true);
    const bool started =
        qel::main::CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode(), false);
    // A command that could not start may never report an end: the event is released now.
    if (!started || future->hasEnded())
        observer->finish();
    event->wait();
    future->detachObserver(observer.get());
    if (toldBySave) {
        // The event can be released from within the future's notification, so the future itself is
        // waited for before the command is deleted. A command that never started is deleted
        // without waiting.
        if (started)
            future->wait();
        delete command;
    }
}

void DocumentManager::projectNew(qel::main::Event *)
{
    clear();
}

void DocumentManager::projectSave(qel::main::Event *event)
{
    auto *archive = static_cast<qel::io::VyrTarFile *>(event->getData());
    // Without an archive there is nothing to write to, so no command is made and the event is not
    // waited on.
    if (!archive)
        return;
    // A document the archive refused leaves it incomplete with the reason.
    runProjectCommand(new qel::commands::diagram::Save(archive), event, true);
}

void DocumentManager::projectLoad(qel::main::Event *event)
{
    auto *archive = static_cast<qel::io::VyrTarFile *>(event->getData());
    if (!archive)
        return;
    // toldBySave stays false here, so this command is not deleted by runProjectCommand.
    runProjectCommand(new qel::commands::diagram::Load(archive), event);
}

} // namespace report
} // namespace diagram
} // namespace qel
