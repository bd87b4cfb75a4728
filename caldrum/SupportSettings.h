#pragma once

#include <QString>

namespace vyr {
namespace support {

/// The application settings the support module reads and writes.
/// int, default 0: the dump kind the crash handler records.
const QString DumpTypeKey = QStringLiteral("debug/dumptype");
/// string, default empty: the folder below which crash folders are made.
const QString DumpDirKey = QStringLiteral("debug/dumpdir");
/// bool, default true: run "updatecheck" at start-up, at most once a day.
const QString UpdateCheckKey = QStringLiteral("settings/updatecheck");
/// date: the day of the last update check (written by "updatecheck" when it starts).
const QString LastUpdateCheckKey = QStringLiteral("settings/lastupdatecheck");
/// string host[:port], default the build's server: where "updatecheck" asks.
const QString UpdateServerKey = QStringLiteral("settings/updateserver");

} // namespace support
} // namespace vyr
