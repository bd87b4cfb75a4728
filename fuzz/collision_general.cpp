// "collision/generalcollisiondata.bin" from arbitrary bytes: unknown versions are told
// apart from damage, numbers must be finite, the gradient and the name list are checked
// against the bytes that are there, an accepted entry reads back from what it writes,
// and a refused one leaves the caller's record as it was.
#include "fuzz/FuzzSupport.h"
#include "kestovar/io/CollisionEntries.h"

#include <cmath>

using namespace qel::collision::entries;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    GeneralEntry entry;
    entry.gradientSteps = -42;
    bool unknownVersion = false;
    if (!readGeneralEntry(bytes, &entry, nullptr, &unknownVersion)) {
        if (entry.gradientSteps != -42)
            fuzz::broken(QStringLiteral("a refused entry changed the record"));
        return 0;
    }
    if (unknownVersion || !std::isfinite(entry.alpha) || !std::isfinite(entry.collisionDistance))
        fuzz::broken(QStringLiteral("an unsound entry was accepted"));
    const QByteArray written = writeGeneralEntry(entry);
    GeneralEntry again;
    if (!readGeneralEntry(written, &again, nullptr) || writeGeneralEntry(again) != written)
        fuzz::broken(QStringLiteral("an accepted entry does not read back"));
    return 0;
}
