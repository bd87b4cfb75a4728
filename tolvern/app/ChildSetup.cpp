/*
 * Collects what the child needs to find its update. UpdaterSettings::read takes the stored
 * settings, applyUpdateXml fills the options from the installation, and checksumUrl joins both
 * into a URL. applyUpdateXml has to run before checksumUrl when the product is known only from
 * "update.xml".
 */
#include "tolvern/app/ChildSetup.h"

#include "vyr/update/UpdateServer.h"
#include "vyr/updater/config/Config.h"
#include "vyr/updater/config/Node.h"

#include <QSettings>

namespace tolvern {

UpdaterSettings UpdaterSettings::read()
{
    // The default constructor uses the organization and application names set on QCoreApplication,
    // so they must be set before this call.
    QSettings settings;
    UpdaterSettings result;
    result.beta = settings.value(QStringLiteral("beta"), false).toBool();
    result.server = settings.value(QStringLiteral("server"), vyr::update::defaultUpdateServer()).toString().trimmed();
    // The default passed to value() covers only a missing entry; a stored blank one is caught
    // here.
    if (result.server.isEmpty())
        result.server = vyr::update::defaultUpdateServer();
    result.caFile = settings.value(QStringLiteral("cafile")).toString();
    return result;
}

void applyUpdateXml(Options &options)
{
    if (options.dir.isEmpty())
        return;
    vyr::config::Config config;
    if (!config.load(options.dir + QStringLiteral("/update.xml")))
        return;
    using vyr::config::Node;
    if (const Node *title = config.getNode(QStringLiteral("title")); title && options.name.isEmpty())
        options.name = title->getValue();
    // Unlike the other entries, this one replaces the value already in the options.
    if (config.getNode(QStringLiteral("ssl")))
        options.ssl = config.getBool(QStringLiteral("ssl"), false);
    if (const Node *path = config.getNode(QStringLiteral("path")); path && options.path.isEmpty())
        options.path = path->getValue();
    if (const Node *product = config.getNode(QStringLiteral("product")); product && options.product.isEmpty())
        options.product = product->getValue();
}

QString checksumUrl(Options &options, const UpdaterSettings &settings)
{
    if (options.platform.isEmpty() || options.product.isEmpty())
        return options.url;
    return buildUrl(settings.server, options, settings.beta);
}

} // namespace tolvern
