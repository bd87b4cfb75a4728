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
    default:
        for (const auto &selection : blocks::readSelection(bytes))
            if (selection.faces.capacity() > std::size_t(bytes.size()))
                fuzz::broken(QStringLiteral("selection keeps room for %1 faces from %2 bytes")
                                 .arg(selection.faces.capacity()).arg(bytes.size()));
        break;
    }
    return 0;
}
