#include "quarrow/commands/DiagramSave.h"

#include "kernel/main/events/UnreadProjectParts.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/EntryWriting.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kernel/util/io/XmlExactText.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"

#include <QBuffer>
#include <QObject>
#include <QXmlStreamWriter>

#include <memory>

namespace qel {
namespace commands {
namespace diagram {

using qel::diagram::report::Document;
using qel::diagram::report::DocumentManager;

Save::Save(qel::io::VyrTarFile *archive)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Save the documents into the project"),
                                               QStringLiteral("diagramsave"))),
      mp_Archive(archive)
{
}

Save::~Save() = default;

qel::main::Command *Save::clone() const
{
    QEL_LOG(qel::log::Misuse, "report", "cloning of this command is not allowed");
    return nullptr;
}

void Save::execute()
{
    // A part that fails leaves the archive incomplete with the reason: the save then fails.
    qel::io::writeEntries(mp_Archive, QStringLiteral("The report documents"), [this] { saveEntries(); });
}

void Save::saveEntries()
{
    if (!mp_Archive)
        return;
    DocumentManager *store = DocumentManager::getInstance();
    // Documents the load could not read are put back by the project save as they were,
    // unless documents of this scene take their place.
    if (store->getNames().isEmpty() && qel::main::UnreadProjectParts::instance().isLeftOut(DocumentManager::EntryFolder))
        return;
    updateText(QObject::tr("Saving documents"));
    updateProcessed(-1);

    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeDTD(QStringLiteral("<!DOCTYPE qeldocuments>"));
    writer.writeStartElement(QStringLiteral("documents"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("0.1"));

    QStringList failed;
    int number = 1;
    for (const QString &name : store->getNames()) {
        // A copy: the store may change while the entry is written.
        const std::unique_ptr<Document> document(store->copyDocument(name));
        if (!document) {
            QEL_LOG(qel::log::Warning, "report", "Document with name %s was not found!", qPrintable(name));
            continue;
        }
        const QString reference = QStringLiteral("doc_%1.bin").arg(number);
        // The document is in memory already; its entry is made there, so no temporary file
        // can come out shorter than the document.
        QBuffer entry;
        entry.open(QIODevice::ReadWrite);
        if (!document->save(&entry)) {
            failed << QStringLiteral("%1 (%2)").arg(name, entry.errorString());
            continue;
        }
        if (!mp_Archive->addFile(&entry, DocumentManager::EntryFolder + reference)) {
            failed << QStringLiteral("%1 (%2)").arg(name, mp_Archive->errorString());
            continue;
        }
        writer.writeEmptyElement(QStringLiteral("document"));
        qel::io::writeExactAttribute(writer, QStringLiteral("name"), name);
        writer.writeAttribute(QStringLiteral("ref"), reference);
        ++number;
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    if (!mp_Archive->addFile(&buffer, DocumentManager::IndexEntry))
        failed << QStringLiteral("%1 (%2)").arg(DocumentManager::IndexEntry, mp_Archive->errorString());
    if (!failed.isEmpty())
        QEL_THROW(QStringLiteral("documents not saved, the project refused their entries: %1")
                      .arg(failed.join(QStringLiteral(", "))));
}

} // namespace diagram
} // namespace commands
} // namespace qel
