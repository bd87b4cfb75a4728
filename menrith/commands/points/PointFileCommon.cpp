/*
 * Classifies a point file by the end of its name, for both point commands, without opening it.
 */
#include "menrith/commands/points/PointFileCommon.h"

#include "menrith/io/TrajectoryPointsFile.h"

namespace qel {
namespace commands {
namespace trajectory {
namespace pointfiles {

const char *const Category = "Trajectory";

Suffix suffixOf(const QString &fileName)
{
    using namespace qel::trajectory::pointfile;
    // Only the end counts: "a.txt" is Text, "a.txt.bak" is None.
    if (fileName.endsWith(QLatin1String(TextSuffix), Qt::CaseSensitive))
        return Suffix::Text;
    if (fileName.endsWith(QLatin1String(BinarySuffix), Qt::CaseSensitive))
        return Suffix::Binary;
    return Suffix::None;
}

} // namespace pointfiles
} // namespace trajectory
} // namespace commands
} // namespace qel
