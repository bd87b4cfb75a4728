#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrObserver.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <functional>
#include <mutex>

namespace qel {
namespace main {
class Command;
class Event;
} // namespace main
namespace diagram {
namespace report {

class Document;
class Form;

/// The process-wide store of the project's named documents (report forms), which travel
/// with every project save and load as "documents/master.xml" and one "documents/doc_N.bin"
/// entry per document. Names are compared exactly and kept in QString order.
///
/// Thread: the GUI thread reads the store after `changed`; the project's load and save
/// commands fill and read it from command threads. A mutex guards the map, and `changed`
/// is delivered queued, on the store's own thread. Documents handed out by getDocument
/// stay valid until the store changes; callers that keep one copy it.
///
/// Windows on a document (show, edit) are opened by functions the report windows install;
/// programs without windows install none, and both calls then do nothing.
class QUARROW_EXPORT DocumentManager : public QObject
{
    Q_OBJECT
public:
    /// Entry names of the project archive.
    static const QString IndexEntry;
    static const QString EntryFolder;

    /// The store, made on first call (the diagram module makes it at start-up).
    static DocumentManager *getInstance();
    /// Deletes the store (the diagram module, when it goes); a later getInstance makes a
    /// new one.
    static void destroyInstance();

    /// Takes the document over; a taken name is made unique as "name_N" (logged).
    /// Returns the name it was stored under.
    QString addDocument(const QString &name, Document *document);
    /// Writes the form (clearing its modified flag) as a form document of that name,
    /// replacing the payload of an existing one (no `changed` then). False when the form
    /// cannot be written.
    bool save(Form *form, const QString &name);
    /// A new form read from the document, owned by the caller; null for an unknown name, a
    /// document of another type, or one that cannot be read. An empty form document is
    /// removed from the store.
    Form *loadForm(const QString &name);

    const Document *getDocument(const QString &name) const;
    /// A copy of the document, owned by the caller; null for an unknown name.
    Document *copyDocument(const QString &name) const;
    bool exists(const QString &name) const;
    QStringList getNames() const;
    void remove(const QString &name);
    /// False for an unknown old name (logged) and for a taken new name (the old one too).
    bool rename(const QString &oldName, const QString &newName);
    void clear();

    /// A function that opens a window on a document name, run on the application thread.
    using WindowOpener = std::function<void(const QString &)>;
    using ViewerOpener = WindowOpener;
    using EditorOpener = WindowOpener;

    /// Opens a viewer on the named document, on the application thread (from any thread:
    /// posted there, returns at once). An unknown name or a document that is no form is
    /// logged and opens nothing; so does everything while no viewer opener is installed.
    void show(const QString &name);
    /// The same with an editor; an empty name opens an editor on a new, empty document.
    void edit(const QString &name);
    /// The functions show and edit run; the report windows install them at start-up.
    static void setViewerOpener(ViewerOpener opener);
    static void setEditorOpener(EditorOpener opener);

signals:
    void changed();

private:
    /// Releases the project event once the command's future reports its end, or at once
    /// when the command cannot start.
    class ProjectCommandObserver : public qel::util::VyrObserver
    {
    public:
        explicit ProjectCommandObserver(const qel::main::Event *event) : mp_Event(event) {}
        void update(qel::util::VyrObservedClass *observed, void *data) override;
        /// Releases the event once, whoever calls first.
        void finish();

    private:
        const qel::main::Event *mp_Event;
        std::mutex m_Mutex;
        bool m_Done = false;
    };

    DocumentManager();
    ~DocumentManager() override;

    /// A document made, changed, renamed or deleted: a change of the project that the
    /// questions before work is given up count (clear(), the new project's, is none).
    static void projectChanged();
    void notifyChanged();
    /// Checks the name (an empty one only where allowed) and hands it to the opener.
    void open(const QString &name, const WindowOpener &opener, bool emptyIsNew) const;
    void projectNew(qel::main::Event *event);
    void projectSave(qel::main::Event *event);
    void projectLoad(qel::main::Event *event);
    /// Runs the command for the event and waits (Event::wait) until it has ended.
    /// toldBySave: the command's failure is the project save's to tell (the save's part);
    /// it is not told on its own, and the command is deleted here.
    void runProjectCommand(qel::main::Command *command, qel::main::Event *event, bool toldBySave = false);
    QString uniqueName(const QString &name) const;

    static DocumentManager *mp_THIS;
    mutable QMutex m_Mutex;
    QMap<QString, Document *> m_Documents;
};

} // namespace report
} // namespace diagram
} // namespace qel
