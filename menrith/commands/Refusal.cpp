/*
 * Logs a refusal and throws it with the same text, so that a command ends at the point of the
 * call.
 */
#include "menrith/commands/Refusal.h"

#include "kernel/util/Exception.h"

namespace qel {
namespace commands {
namespace trajectory {

void refuse(const QString &text, int level)
{
    QEL_LOG(level, "Trajectory", "%s", qPrintable(text));
    QEL_THROW(text);
}

void parameterFailure()
{
    // The plain text goes out as a notice, below the warning level that refuse() takes by default.
    refuse(QStringLiteral("Parameter failure"), qel::log::Notice);
}

} // namespace trajectory
} // namespace commands
} // namespace qel
