#include "dunmire/commands/Refusal.h"

#include "kernel/util/Exception.h"

namespace qel {
namespace commands {
namespace indentation {

void refuse(const QString &text, int level)
{
    QEL_LOG(level, "Indentation", text);
    QEL_THROW(text);
}

} // namespace indentation
} // namespace commands
} // namespace qel
