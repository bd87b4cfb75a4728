#pragma once

#include "corrow/CorrowExport.h"

#include <QMetaType>
#include <QString>

namespace qel {
namespace io {
namespace network {

/// A DNS-SD service record: instance name, registered type (such as "_qel._tcp") and
/// reply domain (such as "local.").
class CORROW_EXPORT BonjourRecord
{
public:
    BonjourRecord() = default;
    BonjourRecord(const QString &serviceName, const QString &registeredType, const QString &replyDomain);
    /// From the library's UTF-8 strings; null pointers give empty texts.
    BonjourRecord(const char *serviceName, const char *registeredType, const char *replyDomain);

    bool operator==(const BonjourRecord &other) const;
    bool operator!=(const BonjourRecord &other) const { return !(*this == other); }

    QString serviceName;
    QString registeredType;
    QString replyDomain;
};

} // namespace network
} // namespace io
} // namespace qel

Q_DECLARE_METATYPE(qel::io::network::BonjourRecord)
