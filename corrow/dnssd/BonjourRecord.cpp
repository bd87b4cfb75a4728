/*
 * Builds DNS-SD service records from Qt texts or the library's C strings and compares them by
 * value.
 */
#include "corrow/dnssd/BonjourRecord.h"

namespace qel {
namespace io {
namespace network {

BonjourRecord::BonjourRecord(const QString &serviceName, const QString &registeredType, const QString &replyDomain)
    : serviceName(serviceName)
    , registeredType(registeredType)
    , replyDomain(replyDomain)
{
}

BonjourRecord::BonjourRecord(const char *serviceName, const char *registeredType, const char *replyDomain)
    : serviceName(QString::fromUtf8(serviceName))
    , registeredType(QString::fromUtf8(registeredType))
    , replyDomain(QString::fromUtf8(replyDomain))
{
}

bool BonjourRecord::operator==(const BonjourRecord &other) const
{
    // The match is exact, case included; BonjourBrowser depends on it to skip duplicates and to
    // find the record a remove reply means.
    return serviceName == other.serviceName && registeredType == other.registeredType
        && replyDomain == other.replyDomain;
}

} // namespace network
} // namespace io
} // namespace qel
