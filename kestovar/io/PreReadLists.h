#pragma once

#include "kestovar/KestovarExport.h"

#include <QByteArray>

#include <cstddef>
#include <vector>

class QXmlStreamReader;

namespace qel {
namespace collision {
namespace xml {

/// The item lists of the collision groups in a whole document ("faces" of "face idx",
/// "distancefield" of "vertex idx distance", "vertexadjacency" of "vertex idx"), read
/// ahead by a plain scan of the bytes, so that the XML reader then walks a document
/// without their items, which are most of a detection's groups.
///
/// Only a document exactly in the form this program's writer makes is taken: the UTF-8
/// declaration first, no document type, comment, CDATA section or other processing
/// instruction, no "<" in an attribute value, and every non-empty list only of items
/// written as the writer writes them (decimal indices of at most 18 digits, plain decimal
/// distances that read as normal finite numbers), with its end tag right after them.
/// Anything else takes nothing, and the caller reads the document as it is. The taken
/// document keeps every byte but the lists' items; each list's start tag gets the marker
/// attribute with its number, a name the document may not hold itself. Reading it with
/// the lists in use (Use) gives what reading the document itself gives: the group
/// readers take the items of a marked list (marked()) with the same checks, in the
/// same order, as items they read.
///
/// Sizes: the lists hold what the document holds, at most a few values per item written.
class KESTOVAR_EXPORT PreReadLists
{
public:
    /// One list's items, in the document's order.
    struct List
    {
        const long *indices = nullptr;
        const double *distances = nullptr; ///< a distance field's, one per index; else null
        std::size_t size = 0;
    };

    /// The attribute that marks a taken list's start tag.
    static const char MarkerAttribute[];

    /// The document without the lists' items; empty (and no lists) when the document is
    /// not in the writer's form or holds no non-empty list.
    QByteArray take(const QByteArray &document);

    std::size_t count() const { return m_Lists.size(); }
    /// The list marked with number n (below count()).
    List list(std::size_t n) const;

    /// The lists the group readers of this thread take marked lists from while it lives
    /// (owner: the caller's stack; uses nest).
    class KESTOVAR_EXPORT Use
    {
    public:
        explicit Use(const PreReadLists &lists);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        const PreReadLists *mp_Previous;
    };

    /// The list whose start tag the reader stands on, from the lists in use on this
    /// thread; empty without lists in use or without the marker.
    static List marked(const QXmlStreamReader *reader);

private:
    struct Span
    {
        std::size_t first;         ///< into m_Indices
        std::size_t size;
        std::size_t firstDistance; ///< into m_Distances, for a distance field
        bool distances;
    };
    std::vector<Span> m_Lists;
    std::vector<long> m_Indices;     ///< every list's, one list after the other
    std::vector<double> m_Distances; ///< the distance fields', one list after the other
};

} // namespace xml
} // namespace collision
} // namespace qel
