#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/app/ThirdPartyInfos.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>

namespace qel {
namespace main {

/// What a module tells about itself: a one-sentence description, a short name (the name
/// the module manager finds it by), an icon and two links, plus the records of the
/// plug-ins the module loads on its own.
class KERNEL_EXPORT InformationObject
{
public:
    InformationObject(const QString &description, const QString &name, const QString &iconPath,
                      const QUrl &link1 = QUrl(), const QUrl &link2 = QUrl());
    InformationObject(const QString &description, const QString &name, const QIcon &icon,
                      const QUrl &link1 = QUrl(), const QUrl &link2 = QUrl());
    virtual ~InformationObject() = default;

    const QString &getDescription() const { return m_Description; }
    const QString &getName() const { return m_Name; }
    /// The icon path given at construction (empty when an icon was given directly).
    const QString &getIconPath() const { return m_IconPath; }
    /// Built on first use: icons need a QGuiApplication, and factories run before it exists.
    QIcon getIcon() const;
    const QUrl &getLink1() const { return m_Link1; }
    const QUrl &getLink2() const { return m_Link2; }

    QList<ThirdPartyInfos> &getAdditionalInformations() { return m_AdditionalInformations; }
    const QList<ThirdPartyInfos> &getAdditionalInformations() const { return m_AdditionalInformations; }

private:
    QString m_Description;
    QString m_Name;
    QString m_IconPath;
    mutable QIcon m_Icon;
    mutable bool m_IconMade = false;
    QUrl m_Link1;
    QUrl m_Link2;
    QList<ThirdPartyInfos> m_AdditionalInformations;
};

} // namespace main
} // namespace qel
