// The project's report documents from arbitrary bytes, read through "diagramload" from an
// in-memory project archive: the first two bytes give the length of the index
// ("documents/master.xml"), the rest is the entry "documents/doc_1.bin". A rest that starts
// with "<" is the form's report XML below the document's compression: it is made into a
// form document here (payload compressed, its checksum right), so the fuzzer mutates the
// form the document holds rather than bytes the checksum refuses. Damaged entries
// end the command failed with a message; nothing may crash, hang or allocate what an entry
// claims, and every document loaded writes back to bytes that read back to the same bytes.
#include "fuzz/FuzzSupport.h"
#include "kernel/util/Exception.h"
#include "kernel/util/io/VyrTarFile.h"
#include "quarrow/commands/DiagramLoad.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/form/Form.h"

#include <QBuffer>

#include <memory>

namespace {

QByteArray bytesOf(const qel::diagram::report::Document &document)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    document.save(&buffer);
    return buffer.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialiseGui();
    using namespace qel::diagram::report;
    if (size < 2)
        return 0;
    const size_t indexSize = std::min(size - 2, size_t(data[0] | data[1] << 8));
    const QByteArray index(reinterpret_cast<const char *>(data) + 2, int(indexSize));
    QByteArray entry(reinterpret_cast<const char *>(data) + 2 + indexSize, int(size - 2 - indexSize));
    if (entry.startsWith('<')) {
        Document document(QStringLiteral("Report"), Document::FORM);
        document.setData(entry);
        entry = bytesOf(document);
    }

    QBuffer written;
    {
        qel::io::VyrTarFile archive(&written);
        if (!archive.open(QIODevice::WriteOnly))
            fuzz::broken(QStringLiteral("an in-memory archive cannot be written"));
        archive.addData(index, DocumentManager::IndexEntry);
        archive.addData(entry, DocumentManager::EntryFolder + QStringLiteral("doc_1.bin"));
        archive.close();
    }
    QBuffer reading;
    reading.setData(written.data());
    qel::io::VyrTarFile archive(&reading);
    if (!archive.open(QIODevice::ReadOnly))
        fuzz::broken(QStringLiteral("an in-memory archive cannot be read back"));
    qel::commands::diagram::Load load(&archive);
    try {
        load.execute();
    } catch (const qel::Exception &) {
        // A damaged entry: the command ends failed, the readable documents stay.
    }
    DocumentManager *store = DocumentManager::getInstance();
    for (const QString &name : store->getNames()) {
        const std::unique_ptr<Document> document(store->copyDocument(name));
        const QByteArray bytes = bytesOf(*document);
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const std::unique_ptr<Document> back(Document::load(&buffer));
        if (!back || bytesOf(*back) != bytes)
            fuzz::broken(QStringLiteral("document %1 does not read back from what it writes").arg(name));
        const Form::Handle form(store->loadForm(name));
    }
    store->clear();
    // The store's change notices are queued; deliver them so they do not pile up.
    QCoreApplication::processEvents();
    return 0;
}
