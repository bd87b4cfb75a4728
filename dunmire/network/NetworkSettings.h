#pragma once

// The application settings of sharing indentation jobs with peer instances, and the
// DNS-SD service under which an instance offers itself.

#include <QString>

namespace qel {
namespace indentation {
namespace network {

/// Listen for peers' jobs and announce the service. Off unless the user switched it on:
/// a listening instance accepts a project from anyone who can reach the port.
inline const QString ListenEnabledKey = QStringLiteral("settings/indentationlistenenabled");
constexpr bool DefaultListenEnabled = false;
/// Port of both listening servers and of the announcement; also of peers named without one.
inline const QString ListeningPortKey = QStringLiteral("settings/indentationlisteningport");
constexpr unsigned int DefaultListeningPort = 65432;
/// Peers that jobs are shared with: host names, IPv4 addresses, entries with ":port".
inline const QString ClientsKey = QStringLiteral("settings/indentationclients");
/// Find peers on the local network by DNS-SD.
inline const QString BonjourDiscoveryKey = QStringLiteral("settings/indentationbonjourdiscovery");
constexpr bool DefaultBonjourDiscovery = true;
/// Resolve the peer entries before a shared run and drop duplicates.
inline const QString SimplifyClientListKey = QStringLiteral("settings/indentationsimplifyclientlist");
constexpr bool DefaultSimplifyClientList = false;

inline const QString ServiceType = QStringLiteral("_qelindentation._tcp");

} // namespace network
} // namespace indentation
} // namespace qel
