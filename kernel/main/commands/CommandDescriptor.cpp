/*
 * Keeps the description as given and the script name trimmed and lowered: " Load" becomes "load".
 */
#include "kernel/main/commands/CommandDescriptor.h"

namespace qel {
namespace main {

CommandDescriptor::CommandDescriptor(const QString &description, const QString &scriptName)
    : m_Description(description), m_ScriptName(scriptName.trimmed().toLower())
{
}

} // namespace main
} // namespace qel
