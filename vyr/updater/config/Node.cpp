/*
 * Builds and searches a tree of named nodes in which every node owns its children.
 */
#include "vyr/updater/config/Node.h"

namespace vyr {
namespace config {

Node::Node(const QString &name)
    : m_Name(name)
{
}

Node::~Node()
{
    // Each child's destructor does the same, so deleting a node frees its whole subtree.
    qDeleteAll(m_Children);
}

Node *Node::addChild(const QString &name)
{
    Node *child = new Node(name);
    m_Children.append(child);
    return child;
}

bool Node::hasChild(const QString &name) const
{
    if (name.isEmpty())
        return !m_Children.isEmpty();
    for (const Node *child : m_Children)
        if (child->m_Name == name)
            return true;
    return false;
}

// The list is a copy, but the nodes in it stay owned by this one.
QList<Node *> Node::getChildren(const QString &name) const
{
    if (name.isEmpty())
        return m_Children;
    QList<Node *> result;
    for (Node *child : m_Children)
        if (child->m_Name == name)
            result.append(child);
    return result;
}

} // namespace config
} // namespace vyr
