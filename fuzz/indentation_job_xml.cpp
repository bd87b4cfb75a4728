// The indentation job's XML ("job" of the project's job entries and of peers' results)
// from arbitrary bytes, names resolved below a small tree of two mesh models ("lower",
// "upper", strips of six faces). A refused job comes with a message; an accepted one has every result's
// position and direction inside its grid (or none) and reads back after it is written
// again; nothing may crash, hang or allocate what the document asks for.
#include "fuzz/FuzzSupport.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/jobs/GridJob.h"
#include "fuzz/ModelTree.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <memory>

using qel::indentation::Grid;
using qel::indentation::GridJob;

namespace {

GridJob *readFirstJob(const QByteArray &bytes, QString *error)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            return GridJob::load(&reader, fuzz::modelTree(), error);
    }
    return nullptr;
}

bool inGrid(const Grid::Vector4 *v, const Grid::VectorList *list)
{
    return !v || (list && std::find(list->begin(), list->end(), v) != list->end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QString error;
    const std::unique_ptr<GridJob> job(readFirstJob(bytes, &error));
    if (!job) {
        QXmlStreamReader probe(bytes);
        while (!probe.atEnd() && !probe.isStartElement())
            probe.readNext();
        if (probe.isStartElement() && error.isEmpty())
            fuzz::broken(QStringLiteral("a job was refused without a message"));
        return 0;
    }
    const Grid *grid = job->getGrid();
    for (const GridJob::GridResultEntry *entry : job->getResults())
        if (!inGrid(entry->position, grid ? grid->getPositions() : nullptr)
            || !inGrid(entry->direction, grid ? grid->getRotations() : nullptr))
            fuzz::broken(QStringLiteral("a result points outside its grid"));
    QByteArray written;
    QXmlStreamWriter writer(&written);
    job->save(&writer);
    const std::unique_ptr<GridJob> again(readFirstJob(written, &error));
    if (!again || again->getResults().size() != job->getResults().size())
        fuzz::broken(QStringLiteral("an accepted job does not read back: %1").arg(error));
    return 0;
}
