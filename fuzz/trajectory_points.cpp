// Trajectory point files from arbitrary bytes: every line is either a point or counted as
// skipped; points are finite; nothing may crash, hang or keep a line beyond the cap.
#include "fuzz/FuzzSupport.h"
#include "menrith/io/TrajectoryPointsFile.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    namespace pointfile = qel::trajectory::pointfile;
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char *>(data), int(size));
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    pointfile::ReadResult result;
    QString error;
    if (!pointfile::readSimple(&buffer, 2.0, &result, &error))
        fuzz::broken(QStringLiteral("a buffer could not be read: ") + error);
    const quint64 lines = quint64(std::count(data, data + size, uint8_t('\n'))) + 1;
    if (result.points.size() + result.skippedCount > lines)
        fuzz::broken(QStringLiteral("more points and skipped lines than lines"));
    if (result.skippedLines.size() > pointfile::ReadResult::MaxReportedLines
        || result.skippedLines.size() > result.skippedCount)
        fuzz::broken(QStringLiteral("more skipped lines named than allowed or counted"));
    for (const auto &p : result.points)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || p[3] != 1.0)
            fuzz::broken(QStringLiteral("a point that is not finite"));
    return 0;
}
