#include "menrith/commands/points/PointFileCommon.h"

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "menrith/io/TrajectoryPointsFile.h"

namespace qel {
namespace commands {
namespace trajectory {
namespace pointfiles {

const char *const Category = "Trajectory";

Suffix suffixOf(const QString &fileName)
{
    using namespace qel::trajectory::pointfile;
    if (fileName.endsWith(QLatin1String(TextSuffix), Qt::CaseSensitive))
        return Suffix::Text;
    if (fileName.endsWith(QLatin1String(BinarySuffix), Qt::CaseSensitive))
        return Suffix::Binary;
    return Suffix::None;
}

void refuse(const QString &text)
{
    QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(text));
    QEL_THROW(text);
}

void parameterFailure()
{
    QEL_LOG(qel::log::Notice, Category, "Parameter failure");
    QEL_THROW(QStringLiteral("Parameter failure"));
}

} // namespace pointfiles
} // namespace trajectory
} // namespace commands
} // namespace qel
