/*
 * Sets up the holder of a DNS-SD operation and registers the signal argument types with Qt's
 * meta-type system.
 */
#include "corrow/dnssd/ServiceReference.h"

#include "corrow/dnssd/BonjourRecord.h"
#include "corrow/dnssd/BonjourResolver.h"

#include <QList>
#include <QMetaType>

namespace qel {
namespace io {
namespace network {

ServiceReference::ServiceReference(const BonjourAdapter &adapter)
    : m_Adapter(adapter)
{
    // The static initialiser runs once per process, even with several threads.
    static const bool registered = [] {
        // Queued connections look types up by name, so the text must match the signal's spelling.
        qRegisterMetaType<BonjourAdapter::DNSServiceErrorType>("qel::io::network::BonjourAdapter::DNSServiceErrorType");
        qRegisterMetaType<BonjourRecord>();
        qRegisterMetaType<QList<BonjourRecord>>("QList<qel::io::network::BonjourRecord>");
        qRegisterMetaType<BonjourResolver::Service>("qel::io::network::BonjourResolver::Service");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace network
} // namespace io
} // namespace qel
