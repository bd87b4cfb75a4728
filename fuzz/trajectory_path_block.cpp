// The "trajectorypath" savepoint block (savepoints travel in project files) from arbitrary
// bytes: a block is either read whole, into new unattached elements, or refused with a
// message and nothing read; nothing may crash, hang or allocate what the block asks for.
#include "fuzz/FuzzSupport.h"
#include "kernel/util/VyrPointer.h"
#include "menrith/history/TrajectoryPathBlock.h"
#include "ostrel/scene/Scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
    qel::trajectory::TrajectoryPathBlock block;
    QString error;
    const bool read = qel::trajectory::TrajectoryPathBlock::read(
        QByteArray(reinterpret_cast<const char *>(data), int(size)), scene.get(), block, &error);
    if (!read && (!block.points.empty() || !block.triangles.empty()))
        fuzz::broken(QStringLiteral("a refused block left elements behind"));
    if (!read && error.isEmpty())
        fuzz::broken(QStringLiteral("a refused block without a message"));
    return 0;
}
