/*
 * Refills the document store from one project archive: the index entry is streamed as XML, and
 * each "document" element leads to an entry that is turned into a Document and added under its
 * name. Two kinds of trouble are kept apart. A missing entry, a refused or damaged index and too
 * long a list are logged and marked incomplete, while entries that cannot be decoded are collected
 * by name and end the command with an exception. Either way the documents already added stay in
 * the store.
 */
#include "quarrow/commands/DiagramLoad.h"

#include "kernel/main/events/UnreadProjectParts.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kernel/util/io/XmlExactText.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QObject>
#include <QScopeGuard>
#include <QXmlStreamReader>

#include <memory>

namespace qel {
namespace commands {
namespace diagram {

using qel::diagram::report::Document;
using qel::diagram::report::DocumentManager;

// The archive is borrowed, not owned, so it must outlive execute(). Null is accepted: execute()
// then only empties the store.
Load::Load(qel::io::VyrTarFile *archive)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Load the document from a project file"),
                                               QStringLiteral("diagramload"))),
      mp_Archive(archive)
{
}

Load::~Load() = default;

qel::main::Command *Load::clone() const
{
    QEL_LOG(qel::log::Misuse, "report", "cloning of this command is not allowed");
    return nullptr;
}

void Load::execute()
{
    // Cleared before the checks, so documents of the previous project are gone even when there is
    // no archive or no index.
    DocumentManager *store = DocumentManager::getInstance();
    store->clear();
    if (!mp_Archive)
        return;
    const std::unique_ptr<QIODevice> index(mp_Archive->getFile(DocumentManager::IndexEntry));
    if (!index)
        return;
    updateText(QObject::tr("Loading documents"));
    updateProcessed(-1);

    QXmlStreamReader reader(index.get());
    qel::diagram::report::xml::prepareReader(reader);
    // Both must be declared ahead of the guard, which holds them by reference and reads them on
    // scope exit, also while the exception at the end unwinds.
    QStringList unreadable;
    bool incomplete = false;
    // What could not be read stays in the project: its entries are kept for the next save.
    const auto sayLeftOut = qScopeGuard([this, &incomplete, &unreadable] {
        if (incomplete || !unreadable.isEmpty())
            qel::main::UnreadProjectParts::instance().leftOut(QStringLiteral("report documents"), mp_Archive,
                                                              DocumentManager::EntryFolder);
    });
    int count = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // Tested on every token, ahead of the start-element filter, which would skip a DTD token
        // unseen.
        if (qel::diagram::report::xml::declaresEntities(reader)) {
            QEL_LOG(qel::log::Warning, "report", "The document index must not declare entities");
            incomplete = true;
            break;
        }
        if (!reader.isStartElement() || reader.name() != QLatin1String("document"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString reference = attributes.value(QLatin1String("ref")).toString();
        if (reference.isEmpty())
            continue;
        // Missing and undecodable entries count too; elements without a ref do not. With a limit
        // of 4096, the 4097th reference stops the loop.
        if (++count > MaxDocuments) {
            QEL_LOG(qel::log::Warning, "report", "Only the first %d documents of the project are loaded", MaxDocuments);
            incomplete = true;
            break;
        }
        const QString name =
            attributes.hasAttribute(QLatin1String("name")) ? qel::io::readExactAttribute(attributes, QStringLiteral("name")) : reference;
        const std::unique_ptr<QIODevice> entry(mp_Archive->getFile(DocumentManager::EntryFolder + reference));
        if (!entry) {
            QEL_LOG(qel::log::Error, "report", "Document with name '%s' referenced in project file was not found!",
                    qPrintable(name));
            incomplete = true;
            continue;
        }
        Document *document = Document::load(entry.get());
        if (!document) {
            unreadable << name;
            continue;
        }
        store->addDocument(name, document);
        QEL_LOG(qel::log::Notice, "report", "Document '%s' loaded", qPrintable(name));
    }
    // A parse error also makes atEnd() true, so the loop ends quietly and only this check tells
    // damage from a normal end.
    if (reader.hasError()) {
        QEL_LOG(qel::log::Warning, "report", "%s is damaged: %s", qPrintable(DocumentManager::IndexEntry),
                qPrintable(reader.errorString()));
        incomplete = true;
    }
    // Thrown only after the loop, so one bad entry does not keep later ones from loading.
    if (!unreadable.isEmpty())
        QEL_THROW(QStringLiteral("documents not loaded, their entries are damaged: %1").arg(unreadable.join(QStringLiteral(", "))));
}

} // namespace diagram
} // namespace commands
} // namespace qel
