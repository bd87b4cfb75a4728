#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace qel {
namespace io {
namespace ply {

/// How the element data after the header is encoded.
enum class PlyFormat { Ascii, BinaryLittleEndian, BinaryBigEndian };

/// The scalar types a property or a list's count and items may have.
enum class PlyScalarType : std::uint8_t { Invalid, Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

/// Bytes one value of the type takes in binary data; 0 for Invalid.
std::size_t plyScalarSize(PlyScalarType type);
bool plyIsIntegerType(PlyScalarType type);
/// Accepts both the classic names (uchar, int, float ...) and the sized ones (uint8, int32, float32 ...).
PlyScalarType plyScalarTypeFromName(const QByteArray &name);
/// The classic name, which every reader understands.
const char *plyScalarTypeName(PlyScalarType type);
const char *plyFormatName(PlyFormat format);

/// Bits telling which components a file holds. The values are those of the mesh layer's
/// import mask, so a mask can be handed on unchanged.
namespace PlyMask {
enum : int {
    VertexCoord = 0x00001,
    VertexFlags = 0x00002,
    VertexColor = 0x00004,
    VertexQuality = 0x00008,
    VertexNormal = 0x00010,
    FaceIndex = 0x00040,
    FaceFlags = 0x00080,
    FaceColor = 0x00100,
    FaceQuality = 0x00200,
    WedgeColor = 0x00800,
    WedgeTexCoord = 0x01000,
};
}

} // namespace ply
} // namespace io
} // namespace qel
