// The grid-job manager's peers: the network settings (listener and service discovery),
// discovered services, the peer list of a run, its temporary project and remote workers.

#include "dunmire/jobs/GridManager.h"

#include "dunmire/network/Listener.h"
#include "dunmire/network/NetworkSettings.h"
#include "dunmire/network/GridProtocol.h"
#include "dunmire/workers/RemoteGridWorker.h"

#include "corrow/dnssd/BonjourAdapter.h"
#include "corrow/dnssd/BonjourBrowser.h"
#include "corrow/dnssd/BonjourRecord.h"
#include "corrow/dnssd/BonjourResolver.h"
#include "harrowby/commands/SendProject.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/Questions.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"

#include <QHostInfo>
#include <QPointer>
#include <QSettings>

#include <algorithm>

namespace qel {
namespace indentation {

namespace {
const char *const Category = "Indentation";
constexpr int ResolveWaitMs = 3000;
} // namespace

QStringList GridManager::getConfiguredClients() const
{
    // The list is copied under the lock, so callers can walk it while settingsChanged replaces the
    // original.
    std::lock_guard<std::mutex> lock(m_PeerMutex);
    return m_ConfiguredClients;
}

QStringList GridManager::getDiscoveredClients() const
{
    std::lock_guard<std::mutex> lock(m_PeerMutex);
    return m_DiscoveredClients;
}

void GridManager::settingsChanged()
{
    // The browser and listener are handled on the application thread only. A call from elsewhere
    // posts itself there and returns before the settings are applied; the QPointer turns the
    // posted call into nothing if the manager has been destroyed meanwhile.
    if (!qel::util::WorkerDelegate::isApplicationThread()) {
        QPointer<GridManager> self(this);
        qel::util::WorkerDelegate::invoke([self] {
            if (self)
                self->settingsChanged();
        });
        return;
    }
    QSettings *settings = qel::main::qelSettings();
    const unsigned int port = settings->value(network::ListeningPortKey, network::DefaultListeningPort).toUInt();
    const bool listen = settings->value(network::ListenEnabledKey, network::DefaultListenEnabled).toBool();
    const bool discover = settings->value(network::BonjourDiscoveryKey, network::DefaultBonjourDiscovery).toBool();
    {
        std::lock_guard<std::mutex> lock(m_PeerMutex);
        m_ConfiguredClients = settings->value(network::ClientsKey, QStringList()).toStringList();
    }

    // Switching discovery off also empties the discovered list, so the next run no longer offers
    // peers that nothing keeps up to date.
    if (mp_Browser && !discover) {
        {
            std::lock_guard<std::mutex> lock(m_PeerMutex);
            m_DiscoveredClients.clear();
        }
        mp_Browser->deleteLater();
        mp_Browser = nullptr;
    }
    if (!mp_Browser && discover && qel::io::network::BonjourAdapter::isAvailable()) {
        mp_Browser = new qel::io::network::BonjourBrowser(this);
        connect(mp_Browser, &qel::io::network::BonjourBrowser::currentBonjourRecordsChanged, this,
                &GridManager::bonjourRecordsChanged);
        mp_Browser->browseForServiceType(network::ServiceType);
    }

    // A changed port is handled as stop and start: the old listener goes here and the block below
    // makes a new one. The comparison needs the previous port, so m_ListeningPort is assigned only
    // afterwards.
    if (mp_Listener && (!listen || port != m_ListeningPort)) {
        mp_Listener->stop();
        mp_Listener->deleteLater();
        mp_Listener = nullptr;
    }
    m_ListeningPort = port;
    if (listen && !mp_Listener) {
        mp_Listener = new Listener(port);
        mp_Listener->listen();
    }
}

void GridManager::bonjourRecordsChanged(const QList<qel::io::network::BonjourRecord> &records)
{
    // The old list is a copy used to log arrivals and departures. The mutex stays free while
    // records are resolved, so readers see the previous list until the new one is complete.
    const QStringList old = getDiscoveredClients();
    QStringList found;
    for (const qel::io::network::BonjourRecord &record : records) {
        qel::io::network::BonjourResolver resolver(false);
        resolver.resolveBonjourRecord(record);
        // Each record can block for up to ResolveWaitMs, so four silent services hold this up for
        // about 12 seconds. A record that fails is left out of the new list, and if it was known
        // before it is logged as gone.
        if (!resolver.waitForResolve(ResolveWaitMs)) {
            QEL_LOG(qel::log::Warning, Category, "Resolve failed: %s", qPrintable(resolver.errorText()));
            continue;
        }
        const qel::io::network::BonjourResolver::Service service = resolver.lastResolvedService();
        QString host = service.hostTarget;
        // Only the final dot is cut: "node.local." becomes "node.local".
        if (host.endsWith(QLatin1String(".local.")))
            host.chop(1);
        const QString entry = QStringLiteral("%1:%2").arg(host).arg(service.port);
        if (!old.contains(entry) && !found.contains(entry))
            QEL_LOG(qel::log::Notice, Category, "Discovered client: %s", qPrintable(entry));
        if (!found.contains(entry))
            found << entry;
    }
    for (const QString &entry : old)
        if (!found.contains(entry))
            QEL_LOG(qel::log::Notice, Category, "Client has gone: %s", qPrintable(entry));
    std::lock_guard<std::mutex> lock(m_PeerMutex);
    m_DiscoveredClients = found;
}

void GridManager::removeDuplicateHosts(QStringList &clients) const
{
    QStringList simplified;
    for (const QString &entry : clients) {
        QString host = entry;
        // An entry without a port gets this instance's own listening port. With port 4000, "Node"
        // and "node:4000" both become "node:4000" and count once.
        unsigned int port = m_ListeningPort;
        const int colon = entry.lastIndexOf(QLatin1Char(':'));
        // A colon in first place does not split the entry, as that would leave an empty host name.
        if (colon > 0) {
            host = entry.left(colon);
            port = entry.mid(colon + 1).toUInt(); // 0 when no number
        }
        // The lookup blocks until it is answered. A host that cannot be resolved keeps its entry
        // as written, so it still takes part in the run.
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.error() != QHostInfo::NoError) {
            QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(info.errorString()));
            simplified << entry;
            continue;
        }
        simplified << QStringLiteral("%1:%2").arg(info.hostName().toLower()).arg(port);
    }
    simplified.removeDuplicates();
    // The peers come out in alphabetical order, not in the order they were configured.
    std::sort(simplified.begin(), simplified.end());
    clients = simplified;
}

QStringList GridManager::peersForRun()
{
    QStringList peers = getConfiguredClients();
    QStringList offered;
    // Entries are compared as text. A discovered peer that is already configured needs no
    // question, and if nothing else was discovered the user is not asked at all.
    for (const QString &entry : getDiscoveredClients())
        if (!peers.contains(entry))
            offered << entry;
    if (!offered.isEmpty()) {
        // A discovered instance is anybody on the network: it gets the project only when
        // the user agrees, for this run.
        const QMessageBox::StandardButton answer = qel::main::Questions::ask(
            tr("Share the search"),
            tr("These instances on the local network offer to compute with this one:\n%1\nSend them the project "
               "for this search?")
                .arg(offered.join(QLatin1Char('\n'))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            peers << offered;
        else
            QEL_LOG(qel::log::Notice, Category, "The discovered clients do not take part: %s",
                    qPrintable(offered.join(QStringLiteral(", "))));
    }
    // This comes after the question, so the user sees the entries as discovered, and a configured
    // and an accepted spelling of one host can still be merged.
    if (qel::main::qelSettings()->value(network::SimplifyClientListKey, network::DefaultSimplifyClientList).toBool())
        removeDuplicateHosts(peers);
    peers.removeAll(QString());
    return peers;
}

QString GridManager::projectForPeers(const QStringList &peers)
{
    // An empty name means no project, and startRemoteWorkers then starts nobody. Otherwise the
    // file has to last for the whole run; startJob removes it in its tear-down.
    if (peers.isEmpty())
        return QString();
    const QString project = qel::commands::project::SendProject::saveTempProject(false);
    if (project.isEmpty())
        QEL_LOG(qel::log::Warning, Category, "The project could not be saved for the clients; computing alone");
    return project;
}

int GridManager::startRemoteWorkers(const QStringList &peers, const QString &project, GridJob *job,
                                    QSemaphore *positionsDone, const PositionQueueHold &queue,
                                    QSemaphore *workersEnded, const std::atomic<bool> *abort)
{
    int workers = 0;
    if (project.isEmpty())
        return workers;
    for (const QString &peer : peers) {
        auto *remote = new qel::commands::indentation::RemoteGridWorker(peer, project, positionsDone, job, queue,
                                                                       workersEnded, abort);
        // The direct connection runs processd in the worker's own thread, where it adds to the
        // atomic m_Processed without waiting for the application thread's event loop.
        connect(remote, &qel::commands::indentation::GridWorker::process, this, &GridManager::processd,
                Qt::DirectConnection);
        // Only accepted workers are counted. The watcher in computeJob acquires workersEnded once
        // for each counted worker, so counting a refused one would leave it waiting forever.
        if (qel::main::CommandProcessor::getInstance()->processCommand(remote, qel::main::Command::InOwnThread, false))
            ++workers;
    }
    return workers;
}

} // namespace indentation
} // namespace qel
