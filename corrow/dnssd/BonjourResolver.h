#pragma once

#include "corrow/CorrowExport.h"
#include "corrow/dnssd/BonjourAdapter.h"
#include "corrow/dnssd/BonjourRecord.h"

#include <QHostInfo>
#include <QObject>

#include <memory>

namespace qel {
namespace io {
namespace network {

class ServiceReference;

/// Resolves a found DNS-SD record to its host and port, and with the host look-up flag
/// also the host's addresses. One resolve at a time; used from the thread that owns it.
/// Do not delete it from a slot connected directly to its own signals (use deleteLater).
class CORROW_EXPORT BonjourResolver : public QObject
{
    Q_OBJECT
public:
    struct Service
    {
        QHostInfo hostInfo; ///< empty (id -1) until looked up
        int port = -1;      ///< -1 until resolved
        QString hostTarget; ///< the DNS-SD target host, such as "name.local."
    };

    /// Uses the process-wide adapter (ask BonjourAdapter::isAvailable() first).
    explicit BonjourResolver(bool lookupHost = true, QObject *parent = nullptr);
    BonjourResolver(const BonjourAdapter &adapter, bool lookupHost, QObject *parent = nullptr);
    ~BonjourResolver() override;

    void resolveBonjourRecord(const BonjourRecord &record);
    /// Runs a local event loop until the running resolve ends or fails, at most msecs.
    /// True when a port was resolved and, with the look-up flag, the host look-up found
    /// an address; false at once when no resolve runs or has run.
    bool waitForResolve(int msecs);
    Service lastResolvedService() const { return m_Service; }
    int lastError() const { return m_LastError; }
    QString errorText() const;

signals:
    void recordResolved(const qel::io::network::BonjourResolver::Service &service);
    void error(qel::io::network::BonjourAdapter::DNSServiceErrorType error);
    /// The resolve is over (resolved or failed); the resolver can resolve again.
    void ready();

public slots:
    void bonjourSocketReadyRead();
    void cleanupResolve();
    void finishConnect(const QHostInfo &hostInfo);

private:
    static void bonjourResolveReply(dnssd::DNSServiceRef sdRef, dnssd::DNSServiceFlags flags, quint32 interfaceIndex,
                                    dnssd::DNSServiceErrorType errorCode, const char *fullName,
                                    const char *hostTarget, quint16 port, quint16 txtLen,
                                    const unsigned char *txtRecord, void *context);
    bool resultIsGood() const;

    bool m_LookupHost;
    std::unique_ptr<ServiceReference> mp_Reference;
    int m_LastError = 0;
    Service m_Service;
    /// A host look-up was started and has not answered yet.
    bool m_LookupPending = false;
};

} // namespace network
} // namespace io
} // namespace qel

Q_DECLARE_METATYPE(qel::io::network::BonjourResolver::Service)
