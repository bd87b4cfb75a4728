/*
 * Translates PLY scalar types and encodings between their header words and the enums, and gives
 * the byte size that binary data needs. The functions share no state and can be called in any
 * order. Unknown words are not an error here: they become Invalid, whose size is 0 and whose name
 * is "invalid", so the caller has to test for it.
 */
#include "vannet/ply/PlyTypes.h"

#include <cstring>

namespace qel {
namespace io {
namespace ply {

std::size_t plyScalarSize(PlyScalarType type)
{
    switch (type) {
    case PlyScalarType::Int8:
    case PlyScalarType::UInt8:
        return 1;
    case PlyScalarType::Int16:
    case PlyScalarType::UInt16:
        return 2;
    case PlyScalarType::Int32:
    case PlyScalarType::UInt32:
    case PlyScalarType::Float32:
        return 4;
    case PlyScalarType::Float64:
        return 8;
    case PlyScalarType::Invalid:
        break;
    }
    // Reached for Invalid and for a value cast from outside the enum; code that divides by the
    // size must rule out 0 first.
    return 0;
}

bool plyIsIntegerType(PlyScalarType type)
{
    switch (type) {
    case PlyScalarType::Int8:
    case PlyScalarType::UInt8:
    case PlyScalarType::Int16:
    case PlyScalarType::UInt16:
    case PlyScalarType::Int32:
    case PlyScalarType::UInt32:
        return true;
    default:
        return false;
    }
}

PlyScalarType plyScalarTypeFromName(const QByteArray &name)
{
    struct Entry
    {
        const char *name;
        PlyScalarType type;
    };
    // Two spellings lead to one type, so a trip through plyScalarTypeName settles on the classic
    // one: "uint8" gives UInt8, which is named "uchar". The match is exact and case-sensitive, so
    // "Float" gives Invalid.
    static const Entry table[] = {
        {"char", PlyScalarType::Int8},      {"int8", PlyScalarType::Int8},
        {"uchar", PlyScalarType::UInt8},    {"uint8", PlyScalarType::UInt8},
        {"short", PlyScalarType::Int16},    {"int16", PlyScalarType::Int16},
        {"ushort", PlyScalarType::UInt16},  {"uint16", PlyScalarType::UInt16},
        {"int", PlyScalarType::Int32},      {"int32", PlyScalarType::Int32},
        {"uint", PlyScalarType::UInt32},    {"uint32", PlyScalarType::UInt32},
        {"float", PlyScalarType::Float32},  {"float32", PlyScalarType::Float32},
        {"double", PlyScalarType::Float64}, {"float64", PlyScalarType::Float64},
    };
    for (const Entry &e : table) {
        if (name == e.name)
            return e.type;
    }
    return PlyScalarType::Invalid;
}

const char *plyScalarTypeName(PlyScalarType type)
{
    switch (type) {
    case PlyScalarType::Int8: return "char";
    case PlyScalarType::UInt8: return "uchar";
    case PlyScalarType::Int16: return "short";
    case PlyScalarType::UInt16: return "ushort";
    case PlyScalarType::Int32: return "int";
    case PlyScalarType::UInt32: return "uint";
    case PlyScalarType::Float32: return "float";
    case PlyScalarType::Float64: return "double";
    case PlyScalarType::Invalid: break;
    }
    return "invalid";
}

const char *plyFormatName(PlyFormat format)
{
    switch (format) {
    case PlyFormat::Ascii: return "ascii";
    case PlyFormat::BinaryLittleEndian: return "binary_little_endian";
    case PlyFormat::BinaryBigEndian: return "binary_big_endian";
    }
    // Keeps a defined result for a value outside the enum.
    return "ascii";
}

} // namespace ply
} // namespace io
} // namespace qel
