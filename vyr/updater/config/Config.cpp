/*
 * Builds a tree of nodes from XML in one pass and answers path lookups on it. load reads the file
 * up to the size cap and hands the bytes to loadData; getBool finds its node through getNode.
 */
#include "vyr/updater/config/Config.h"

#include "vyr/updater/config/Node.h"
#include "vyr/updater/log/Log.h"

#include <QFile>
#include <QVector>
#include <QXmlStreamReader>

namespace vyr {
namespace config {

Config::Config() = default;
// Defined here, where Node is complete, as the unique_ptr needs that to delete it.
Config::~Config() = default;

bool Config::load(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One byte past the cap tells a file of exactly the cap from a larger one.
    const QByteArray data = file.read(maxFileSize + 1);
    if (data.size() > maxFileSize) {
        log::warning(QStringLiteral("'%1' is larger than %2 bytes").arg(fileName).arg(maxFileSize));
        return false;
    }
    return loadData(data);
}

bool Config::loadData(const QByteArray &data)
{
    // Checked here as well, since callers can pass bytes that did not come through load.
    if (data.size() > maxFileSize) {
        log::warning(QStringLiteral("Configuration larger than %1 bytes").arg(maxFileSize));
        return false;
    }
    QXmlStreamReader reader(data);
    // The elements still open, from the root to the innermost: a start tag adds a child to the
    // last one, an end tag removes it, so text goes to the innermost.
    QVector<Node *> stack;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // 64 open elements are allowed; the 65th start tag raises an error, which ends the
            // loop and makes the load fail below.
            if (stack.size() >= maxDepth) {
                reader.raiseError(QStringLiteral("Elements nested deeper than %1 levels").arg(maxDepth));
                break;
            }
            Node *node = nullptr;
            if (!mp_Root) {
                mp_Root.reset(new Node(reader.name().toString()));
                node = mp_Root.get();
            } else if (!stack.isEmpty()) {
                node = stack.last()->addChild(reader.name().toString());
            } else {
                // A second root is malformed XML; the reader reports it at once.
                break;
            }
            stack.append(node);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.isEmpty())
                stack.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace() && !stack.isEmpty())
                stack.last()->setValue(reader.text().toString().trimmed());
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        log::warning(reader.errorString());
        return false;
    }
    return true;
}

Node *Config::getNode(const QString &path) const
{
    if (!mp_Root)
        return nullptr;
    Node *node = mp_Root.get();
    // Empty parts are kept, so "a//b" asks for a child with an empty name instead of being read as
    // "a/b".
    const QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        if (!node->hasChild(part))
            return nullptr;
        // Among children of the same name the first is followed, without turning back: if only the
        // second "a" holds a "b", "a/b" gives null.
        node = node->getChildren(part).first();
    }
    return node;
}

bool Config::getBool(const QString &path, bool defaultValue) const
{
    const Node *node = getNode(path);
    if (!node)
        return defaultValue;
    const QString value = node->getValue().trimmed().toLower();
    if (value.isEmpty())
        return defaultValue;
    return value == QLatin1String("1") || value == QLatin1String("true");
}

} // namespace config
} // namespace vyr
