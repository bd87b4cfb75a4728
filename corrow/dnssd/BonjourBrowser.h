#pragma once

#include "corrow/CorrowExport.h"
#include "corrow/dnssd/BonjourAdapter.h"
#include "corrow/dnssd/BonjourRecord.h"

#include <QList>
#include <QObject>

#include <memory>

namespace qel {
namespace io {
namespace network {

class ServiceReference;

/// Finds the services of one DNS-SD type for as long as it lives and keeps the list of
/// those currently announced. Used from the thread that owns it; do not delete it from a
/// slot connected directly to its own signals (use deleteLater).
class CORROW_EXPORT BonjourBrowser : public QObject
{
    Q_OBJECT
public:
    using BonjourRecordList = QList<BonjourRecord>;

    /// Uses the process-wide adapter (ask BonjourAdapter::isAvailable() first).
    explicit BonjourBrowser(QObject *parent = nullptr);
    BonjourBrowser(const BonjourAdapter &adapter, QObject *parent = nullptr);
    ~BonjourBrowser() override;

    /// Starts browsing; a browser serves one type for its whole life.
    void browseForServiceType(const QString &serviceType);
    BonjourRecordList currentRecords() const { return m_Records; }

signals:
    /// The whole current list, once per burst of replies.
    void currentBonjourRecordsChanged(const QList<qel::io::network::BonjourRecord> &records);
    void error(qel::io::network::BonjourAdapter::DNSServiceErrorType error);

public slots:
    void bonjourSocketReadyRead();

private:
    static void bonjourBrowseReply(dnssd::DNSServiceRef sdRef, dnssd::DNSServiceFlags flags, quint32 interfaceIndex,
                                   dnssd::DNSServiceErrorType errorCode, const char *serviceName,
                                   const char *regtype, const char *replyDomain, void *context);

    std::unique_ptr<ServiceReference> mp_Reference;
    BonjourRecordList m_Records;
};

} // namespace network
} // namespace io
} // namespace qel
