#pragma once

#include "vyr/VyrExport.h"

#include <QString>

#include <memory>

namespace vyr {
namespace config {

class Node;

/// Owns a configuration tree read from a small XML file and looks values up by
/// "/"-separated paths below the root (the first part names a child of the root).
///
/// The file comes from outside (the installation or the update server): it is read only
/// up to maxFileSize bytes and maxDepth levels of elements; beyond either, load fails.
class VYR_EXPORT Config
{
public:
    static constexpr qint64 maxFileSize = 1024 * 1024;
    static constexpr int maxDepth = 64;

    Config();
    ~Config();
    Config(const Config &) = delete;
    Config &operator=(const Config &) = delete;

    /// Reads the file into a new tree. False when it cannot be opened (no message), is
    /// too large or too deep, or is not well-formed XML (a warning with the reader's
    /// error text); the nodes read up to the error stay.
    bool load(const QString &fileName);
    /// The same from bytes in memory.
    bool loadData(const QByteArray &data);

    Node *getNode(const QString &path) const;
    /// The node's value trimmed and lower-cased: "1" or "true" → true, empty → the
    /// default, anything else → false; the default without a tree or node.
    bool getBool(const QString &path, bool defaultValue) const;

private:
    std::unique_ptr<Node> mp_Root;
};

} // namespace config
} // namespace vyr
