// libFuzzer target: the configuration tree reader ("update.xml" from the installation and
// the update server). The tree never gets deeper than the cap, values are trimmed, and the
// lookups the updater makes never fail on whatever was read.

#include "FuzzSupport.h"

#include "vyr/updater/config/Config.h"
#include "vyr/updater/config/Node.h"

#include <cstddef>
#include <cstdint>

using vyr::config::Config;
using vyr::config::Node;

namespace {
int depthOf(const Node *node)
{
    int deepest = 0;
    for (const Node *child : node->getChildren(QString()))
        deepest = qMax(deepest, depthOf(child));
    return deepest + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::initialise();
    Config config;
    config.loadData(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    for (const char *path : {"", "title", "ssl", "path", "product", "preactions/", "postactions/plugin", "a//b"}) {
        if (const Node *node = config.getNode(QString::fromLatin1(path))) {
            if (node->getValue() != node->getValue().trimmed())
                fuzz::broken(QStringLiteral("value of '%1' not trimmed").arg(QLatin1String(path)));
        }
        config.getBool(QString::fromLatin1(path), true);
    }
    if (const Node *first = config.getNode(QString())) {
        if (depthOf(first) > Config::maxDepth)
            fuzz::broken(QStringLiteral("tree deeper than the cap"));
    }
    return 0;
}
