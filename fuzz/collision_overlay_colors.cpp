// "collision/overlaycolors.bin" from arbitrary bytes: model and colour counts are checked
// against the bytes that are there, colours of a kind QColor does not know are refused,
// an accepted entry reads back from what it writes, and a refused one leaves the
// caller's list as it was.
#include "fuzz/FuzzSupport.h"
#include "kestovar/io/CollisionEntries.h"

using namespace qel::collision::entries;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    OverlayEntry entry(3);
    if (!readOverlayEntry(bytes, &entry, nullptr)) {
        if (entry.size() != 3)
            fuzz::broken(QStringLiteral("a refused entry changed the list"));
        return 0;
    }
    const QByteArray written = writeOverlayEntry(entry);
    OverlayEntry again;
    if (!readOverlayEntry(written, &again, nullptr) || writeOverlayEntry(again) != written)
        fuzz::broken(QStringLiteral("an accepted entry does not read back"));
    return 0;
}
