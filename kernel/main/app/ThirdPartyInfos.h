#pragma once

#include "kernel/KernelExport.h"

#include <QString>

namespace qel {
namespace main {

/// What a plug-in tells about itself for the about box: its name, a one-line description,
/// a free third text and its licence or credits as HTML.
class KERNEL_EXPORT ThirdPartyInfos
{
public:
    ThirdPartyInfos() = default;
    ThirdPartyInfos(const QString &name, const QString &description, const QString &additional,
                    const QString &credits)
        : m_Name(name), m_Description(description), m_Additional(additional), m_Credits(credits)
    {
    }

    const QString &getName() const { return m_Name; }
    const QString &getDescription() const { return m_Description; }
    const QString &getAdditional() const { return m_Additional; }
    const QString &getCredits() const { return m_Credits; }

private:
    QString m_Name;
    QString m_Description;
    QString m_Additional;
    QString m_Credits;
};

} // namespace main
} // namespace qel
