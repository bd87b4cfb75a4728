// The indentation grid's XML ("grid", inside project job entries and peers' messages) from
// arbitrary bytes. A refused grid comes with a message; an accepted one stays within the
// size limits and reads back after it is written again (the same lists); nothing may crash, hang
// or allocate what the document asks for.
#include "fuzz/FuzzSupport.h"
#include "dunmire/grid/Grid.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

using qel::indentation::Grid;

namespace {

Grid *readFirstGrid(const QByteArray &bytes, QString *error)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            return Grid::load(&reader, error);
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QXmlStreamReader probe(bytes);
    while (!probe.atEnd() && !probe.isStartElement())
        probe.readNext();
    QString error;
    const std::unique_ptr<Grid> grid(readFirstGrid(bytes, &error));
    if (!grid) {
        if (probe.isStartElement() && error.isEmpty())
            fuzz::broken(QStringLiteral("a grid was refused without a message"));
        return 0;
    }
    if (grid->getPositions()->size() > Grid::MaxPositions || grid->getRotations()->size() > Grid::MaxDirections
        || grid->getSelfAngles().size() > Grid::MaxSelfAngles)
        fuzz::broken(QStringLiteral("an accepted grid is beyond the limits"));
    QByteArray written;
    QXmlStreamWriter writer(&written);
    grid->save(&writer);
    const std::unique_ptr<Grid> again(readFirstGrid(written, &error));
    if (!again || again->getPositions()->size() != grid->getPositions()->size()
        || again->getRotations()->size() != grid->getRotations()->size()
        // A grid read without a shield has no self angles; written, it has a shield of zeros.
        || (!grid->getSelfAngles().empty() && again->getSelfAngles().size() != grid->getSelfAngles().size()))
        fuzz::broken(QStringLiteral("an accepted grid does not read back: %1").arg(error));
    return 0;
}
