// The trajectory project entries from arbitrary bytes: the first byte picks the entry
// ("trajectory/infos.xml", "trajectory/points.bin", "trajectory/advanced.bin"), the rest is
// its content. A refused entry comes with a message; nothing may crash, hang or allocate
// what the entry asks for.
#include "fuzz/FuzzSupport.h"
#include "menrith/io/TrajectoryInfosXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    using namespace qel::trajectory;
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    QString error;
    bool ok = false;
    switch (data[0] % 3) {
    case 0: {
        infos::Document document;
        ok = infos::read(bytes, &document, &error);
        break;
    }
    case 1: {
        PointList points;
        ok = infos::readPoints(bytes, &points, &error);
        break;
    }
    default: {
        std::deque<qel::math::Matrix<double, 4, 4>> matrices;
        TriangleList triangles;
        ok = infos::readAdvanced(bytes, &matrices, &triangles, &error);
        break;
    }
    }
    if (!ok && error.isEmpty())
        fuzz::broken(QStringLiteral("an entry was refused without a message"));
    return 0;
}
