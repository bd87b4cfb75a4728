#pragma once

#include <QString>
#include <QStringList>

namespace tolvern {

/// The updater's command line, one option per argument, recognised by a case-sensitive
/// prefix tried in table order (first match wins, later occurrences replace earlier ones);
/// other arguments are ignored.
struct Options
{
    QString dir;
    QString name;
    QString url;
    QString platform;
    QString product;
    QString exec;
    QString path;
    /// Read for compatibility; updates are always fetched over HTTPS.
    bool ssl = false;

    static Options parse(const QStringList &arguments);
};

/// The marker that tells the private copy (the child) from the parent.
extern const char *const childMarker;

/// The checksum list's URL on the server (host[:port]): always https; the options' path,
/// platform and product lose, in place, every character other than letters, digits, "_",
/// "." and "-" first; "/testing" for the beta channel.
QString buildUrl(const QString &server, Options &options, bool beta);

/// The value of the request header "User-Agent": upper-case product + "/1.0".
QString userAgent(const QString &product);

} // namespace tolvern
