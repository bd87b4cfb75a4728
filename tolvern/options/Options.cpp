/*
 * Collects the command line into Options and builds the request details from them: the checksum
 * list's URL and the User-Agent value. Parsing takes the values as they come; they are stripped
 * only when buildUrl() puts them into a URL.
 */
#include "tolvern/options/Options.h"

#include <QRegularExpression>

#include <functional>

namespace tolvern {

const char *const childMarker = "--pctVjnWrmrtFboHwzXaIpzeha";

Options Options::parse(const QStringList &arguments)
{
    Options options;
    struct Entry
    {
        const char *prefix;
        std::function<void(const QString &)> take;
    };
    // The prefixes include their "=", so the rest of the argument is the value; "--ssl" ignores
    // whatever follows it. "--program=" and "--product=" fill the same field, so the later
    // argument wins.
    const Entry table[] = {
        {"--dir=", [&](const QString &v) { options.dir = v; }},
        {"--name=", [&](const QString &v) { options.name = v; }},
        {"--url=", [&](const QString &v) { options.url = v; }},
        {"--platform=", [&](const QString &v) { options.platform = v; }},
        {"--program=", [&](const QString &v) { options.product = v; }},
        {"--product=", [&](const QString &v) { options.product = v; }},
        {"--exec=", [&](const QString &v) { options.exec = v; }},
        {"--ssl", [&](const QString &) { options.ssl = true; }},
        {"--path=", [&](const QString &v) { options.path = v; }},
    };
    for (const QString &argument : arguments) {
        for (const Entry &entry : table) {
            const QLatin1String prefix(entry.prefix);
            if (argument.startsWith(prefix)) {
                entry.take(argument.mid(prefix.size()));
                break;
            }
        }
    }
    return options;
}

namespace {
QString stripped(QString text)
{
    // The Unicode option makes \w cover letters and digits beyond ASCII. Slashes are dropped too,
    // so "a/b c" becomes "abc" and a value cannot add URL segments.
    static const QRegularExpression notAllowed(QStringLiteral("[^\\w._-]"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return text.remove(notAllowed);
}
} // namespace

QString buildUrl(const QString &server, Options &options, bool beta)
{
    options.path = stripped(options.path);
    options.platform = stripped(options.platform);
    options.product = stripped(options.product);
    QString url = QStringLiteral("https://") + server + QStringLiteral("/tolvern/") + options.product.toLower()
                  + QLatin1Char('/') + options.path + QLatin1Char('/') + options.platform.toLower();
    if (beta)
        url += QStringLiteral("/testing");
    return url + QStringLiteral("/md5sums.txt");
}

QString userAgent(const QString &product)
{
    return product.toUpper() + QStringLiteral("/1.0");
}

} // namespace tolvern
