#pragma once

#include "kernel/KernelExport.h"

#include <QString>

namespace qel {
namespace main {

/// What a command is: its one-line description and its script name. Script names are
/// lower case; a name given in another case is stored lowered so that lookups by the
/// name typed in a script always match.
class KERNEL_EXPORT CommandDescriptor
{
public:
    CommandDescriptor(const QString &description, const QString &scriptName);
    virtual ~CommandDescriptor() = default;

    const QString &getDescription() const { return m_Description; }
    const QString &getScriptName() const { return m_ScriptName; }
    void setDescription(const QString &description) { m_Description = description; }

private:
    QString m_Description;
    QString m_ScriptName;
};

} // namespace main
} // namespace qel
