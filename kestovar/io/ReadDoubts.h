#pragma once

#include "kestovar/KestovarExport.h"

#include <QString>
#include <QStringList>

namespace qel {
namespace collision {
namespace xml {

/// What the collision XML readers pass over while they read on: an index outside the
/// mesh, a list counted on a mesh of another size, an element that is not in the scene,
/// a missing precursor, a duplicate. A project load reads on past them (and logs them);
/// a reader that must take a document whole or not at all (a peer's returned job) opens a
/// ReadDoubts on its thread around the reading and refuses the document when it holds any.
///
/// Scopes nest: every doubt goes to the innermost scope of the thread. Thread: the one
/// that made the scope, which must end on it.
class KESTOVAR_EXPORT ReadDoubts
{
public:
    ReadDoubts();
    ~ReadDoubts();
    ReadDoubts(const ReadDoubts &) = delete;
    ReadDoubts &operator=(const ReadDoubts &) = delete;

    const QStringList &doubts() const { return m_Doubts; }

    /// Notes a doubt for the innermost scope of this thread; nothing without one.
    static void note(const QString &what);

private:
    QStringList m_Doubts;
    ReadDoubts *mp_Outer;
};

} // namespace xml
} // namespace collision
} // namespace qel
