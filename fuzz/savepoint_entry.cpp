// The savepoint entry of a project and the scene's savepoint blocks from arbitrary bytes:
// the first byte picks the reader. Counts in the data are bounded by the bytes left, so
// no input reserves more than it could fill.
#include "fuzz/FuzzSupport.h"
#include "marrable/Savepoint.h"
#include "marrable/SavepointEntry.h"
#include "ostrel/history/SceneSavepointBlocks.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    namespace blocks = qel::scene::savepointblocks;
    switch (data[0] % 3) {
    case 0: {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        qel::history::SavepointEntry::read(&buffer, [](qel::history::Savepoint *savepoint) { delete savepoint; });
        break;
    }
    case 1:
        blocks::readPositions(bytes);
        break;
    default: {
        // Room kept by all selections together: reservations for at most one face per 14
        // bytes of the block (the shortest face entry), plus the growth of what was read.
        std::size_t reserved = 0;
        std::size_t read = 0;
        for (const auto &selection : blocks::readSelection(bytes)) {
            reserved += selection.faces.capacity();
            read += selection.faces.size();
        }
        if (reserved > std::size_t(bytes.size()) / 14 + 2 * read)
            fuzz::broken(QStringLiteral("selections keep room for %1 faces from %2 bytes")
                             .arg(reserved).arg(bytes.size()));
        break;
    }
    }
    return 0;
}
