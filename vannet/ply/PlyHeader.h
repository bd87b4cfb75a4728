#pragma once

#include "vannet/ply/PlyTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

namespace qel {
namespace io {
namespace ply {

/// One property of an element: a scalar, or a list with a count type and an item type.
struct PlyProperty
{
    QByteArray name;
    PlyScalarType type = PlyScalarType::Invalid; ///< the scalar's type, or the list items' type
    bool isList = false;
    PlyScalarType countType = PlyScalarType::Invalid; ///< lists only
};

struct PlyElement
{
    QByteArray name;
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
    int headerLine = 0; ///< where it was declared, for messages

    /// Index of the named property, or -1.
    int indexOf(const char *propertyName) const;
    bool hasLists() const;
    /// Bytes of one entry in binary data when it has no lists.
    std::size_t fixedBinarySize() const;
    /// The fewest bytes one entry can take in the file's encoding (lists counted empty).
    std::size_t minimalSize(PlyFormat format) const;
};

/// The header of a PLY file: its format, the declared elements in file order, the
/// comment and obj_info lines, and where the data starts.
struct PlyHeader
{
    PlyFormat format = PlyFormat::Ascii;
    std::vector<PlyElement> elements;
    QList<QByteArray> comments;
    QList<QByteArray> objInfos;
    std::size_t dataOffset = 0; ///< byte offset of the first data byte
    int lineCount = 0;          ///< header lines including "end_header"

    /// Sum of the counts of every element with the given name (a file may split them).
    std::uint64_t totalCount(const char *elementName) const;
};

/// Parses a header from the start of a buffer. On failure returns false and describes the
/// problem and its header line in `error` (without the file name: the caller knows it).
bool parsePlyHeader(const char *data, std::size_t size, PlyHeader &header, QString &error);

} // namespace ply
} // namespace io
} // namespace qel
