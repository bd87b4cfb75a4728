#include "kernel/main/modules/InformationObject.h"

namespace qel {
namespace main {

InformationObject::InformationObject(const QString &description, const QString &name,
                                     const QString &iconPath, const QUrl &link1, const QUrl &link2)
    : m_Description(description), m_Name(name), m_IconPath(iconPath), m_Link1(link1), m_Link2(link2)
{
}

InformationObject::InformationObject(const QString &description, const QString &name,
                                     const QIcon &icon, const QUrl &link1, const QUrl &link2)
    : m_Description(description), m_Name(name), m_Icon(icon), m_IconMade(true), m_Link1(link1),
      m_Link2(link2)
{
}

QIcon InformationObject::getIcon() const
{
    if (!m_IconMade) {
        m_Icon = m_IconPath.isEmpty() ? QIcon() : QIcon(m_IconPath);
        m_IconMade = true;
    }
    return m_Icon;
}

} // namespace main
} // namespace qel
