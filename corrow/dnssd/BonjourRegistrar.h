#pragma once

#include "corrow/CorrowExport.h"
#include "corrow/dnssd/BonjourAdapter.h"
#include "corrow/dnssd/BonjourRecord.h"

#include <QObject>

#include <memory>

namespace qel {
namespace io {
namespace network {

class ServiceReference;

/// Announces one TCP service by DNS-SD for as long as it lives. Used from one thread, the
/// one that owns it: the library's replies arrive through that thread's event loop. Do not
/// delete it from a slot connected directly to its own signals (use deleteLater).
class CORROW_EXPORT BonjourRegistrar : public QObject
{
    Q_OBJECT
public:
    /// Uses the process-wide adapter (ask BonjourAdapter::isAvailable() first).
    explicit BonjourRegistrar(QObject *parent = nullptr);
    BonjourRegistrar(const BonjourAdapter &adapter, QObject *parent = nullptr);
    /// Withdraws the announcement.
    ~BonjourRegistrar() override;

    /// Starts the announcement of the record on the port; one per registrar.
    void registerService(const BonjourRecord &record, quint16 port);
    /// Runs a local event loop until the registration is confirmed or fails, at most
    /// msecs; false at once when no registration is under way.
    bool waitForServiceRegister(int msecs);
    /// The record as the library registered it (the name may differ after a conflict).
    BonjourRecord registeredRecord() const { return m_Record; }
    int lastError() const { return m_LastError; }
    QString errorText() const;

signals:
    void error(qel::io::network::BonjourAdapter::DNSServiceErrorType error);
    void serviceRegistered(const qel::io::network::BonjourRecord &record);

public slots:
    void bonjourSocketReadyRead();

private:
    static void bonjourRegisterService(dnssd::DNSServiceRef sdRef, dnssd::DNSServiceFlags flags,
                                       dnssd::DNSServiceErrorType errorCode, const char *name, const char *regtype,
                                       const char *domain, void *context);

    std::unique_ptr<ServiceReference> mp_Reference;
    BonjourRecord m_Record;
    int m_LastError = 0;
    bool m_Registered = false;
};

} // namespace network
} // namespace io
} // namespace qel
