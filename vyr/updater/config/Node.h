#pragma once

#include "vyr/VyrExport.h"

#include <QList>
#include <QString>

namespace vyr {
namespace config {

/// One element of a configuration tree: its local name, its trimmed text and its
/// children in document order (owned).
class VYR_EXPORT Node
{
public:
    explicit Node(const QString &name);
    virtual ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    QString getName() const { return m_Name; }
    QString getValue() const { return m_Value; }
    void setValue(const QString &value) { m_Value = value; }

    /// Appends a new child owned by this node.
    Node *addChild(const QString &name);
    /// Whether a child has exactly this name; for an empty name, whether there is any child.
    bool hasChild(const QString &name) const;
    /// The children of this name in document order; for an empty name, all children.
    QList<Node *> getChildren(const QString &name) const;

private:
    QList<Node *> m_Children;
    QString m_Name;
    QString m_Value;
};

} // namespace config
} // namespace vyr
