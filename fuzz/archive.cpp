// A project archive from arbitrary bytes (gzip-compressed when they start with the gzip
// magic, a plain tar stream otherwise): opening reads and checks the whole archive; every
// entry it then lists must be readable, and nothing may be reserved beyond what the bytes
// can hold.
#include "fuzz/FuzzSupport.h"
#include "kernel/util/io/VyrGZFile.h"
#include "kernel/util/io/VyrTarFile.h"

#include <QBuffer>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    std::unique_ptr<qel::io::VyrGZFile> unpacked;
    if (gzip)
        unpacked = std::make_unique<qel::io::VyrGZFile>(&buffer);
    qel::io::VyrTarFile archive(gzip ? static_cast<QIODevice *>(unpacked.get()) : &buffer);
    if (!archive.open(QIODevice::ReadOnly))
        return 0;
    for (const QString &name : archive.fileNames()) {
        bool ok = false;
        const QByteArray entry = archive.getFileData(name, &ok);
        if (!ok || entry.size() != archive.fileSize(name))
            fuzz::broken(QStringLiteral("listed entry %1 unreadable").arg(name));
    }
    archive.close();
    return 0;
}
