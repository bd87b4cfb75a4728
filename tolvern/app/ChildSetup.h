#pragma once

#include "tolvern/options/Options.h"

#include <QString>

namespace tolvern {

/// The child's settings ("Yelmar IT"/"tolvern"): the beta channel, the update server
/// (host[:port], the build's by default) and an extra trusted certificate file.
struct UpdaterSettings
{
    bool beta = false;
    QString server;
    QString caFile;

    static UpdaterSettings read();
};

/// Fills the gaps of the options from "update.xml" in the installation: "title" for an
/// empty name, "ssl" (read, no longer used: updates are always fetched over HTTPS),
/// "path" and "product" when empty.
void applyUpdateXml(Options &options);

/// The checksum list's URL: built when platform and product are both known, else the
/// "--url=" value.
QString checksumUrl(Options &options, const UpdaterSettings &settings);

} // namespace tolvern
