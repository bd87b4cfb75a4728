/*
 * Turns tables of doubles into PLY bytes held in memory. file() joins header(), which writes the
 * declarations, and body(), which walks the rows in the order of the declared properties and sends
 * binary values through appendBinary(). Both read the same Element list, so declarations and data
 * agree unless a test sets declaredCount or edits the bytes to make them differ. xyzVertices() and
 * triangleFaces() build the usual elements, square() combines them, and save() writes an image to
 * disk for tests that read by path.
 */
#pragma once

// Builds PLY file images for tests: a header from element and property declarations and
// the data rows in any of the three encodings, so one table can describe a file once and
// test it in every format.

#include "vannet/ply/PlyTypes.h"

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <vector>

namespace plytest {

using qel::io::ply::PlyFormat;
using qel::io::ply::PlyScalarType;

struct Property
{
    QByteArray type;          // "float", "uchar" ...
    QByteArray name;
    QByteArray listCountType; // non-empty for lists
};

struct Element
{
    QByteArray name;
    std::vector<Property> properties;
    // One row per entry; a list contributes its length followed by its items.
    std::vector<std::vector<double>> rows;
    // header() writes this number as it stands when it is 0 or more, while body() still writes the
    // rows there are; one test declares 10 vertices over 4 rows this way.
    qint64 declaredCount = -1; // -1: the number of rows
};

inline void appendBinary(QByteArray &out, const QByteArray &typeName, double value, bool bigEndian)
{
    const PlyScalarType type = qel::io::ply::plyScalarTypeFromName(typeName);
    char raw[8];
    std::size_t size = qel::io::ply::plyScalarSize(type);
    switch (type) {
    case PlyScalarType::Int8: { qint8 v = qint8(value); std::memcpy(raw, &v, 1); break; }
    case PlyScalarType::UInt8: { quint8 v = quint8(value); std::memcpy(raw, &v, 1); break; }
    case PlyScalarType::Int16: { qint16 v = qint16(value); std::memcpy(raw, &v, 2); break; }
    case PlyScalarType::UInt16: { quint16 v = quint16(value); std::memcpy(raw, &v, 2); break; }
    case PlyScalarType::Int32: { qint32 v = qint32(value); std::memcpy(raw, &v, 4); break; }
    // Converting a negative double straight to an unsigned type is undefined in C++, so the value
    // goes through qint64 first: -1 becomes 0xFFFFFFFF, and 4294967295.0 keeps its value.
    case PlyScalarType::UInt32: { quint32 v = quint32(qint64(value)); std::memcpy(raw, &v, 4); break; }
    case PlyScalarType::Float32: { float v = float(value); std::memcpy(raw, &v, 4); break; }
    case PlyScalarType::Float64: { double v = value; std::memcpy(raw, &v, 8); break; }
    // A type without a case here adds no bytes.
    default: size = 0; break;
    }
    // raw holds the host's byte order, so the reversal gives big-endian output on a little-endian
    // host.
    if (bigEndian)
        std::reverse(raw, raw + size);
    out.append(raw, int(size));
}

inline QByteArray header(PlyFormat format, const std::vector<Element> &elements,
                         const QByteArray &lineEnd = "\n", const QByteArray &extraLines = QByteArray())
{
    QByteArray h = "ply" + lineEnd + "format " + qel::io::ply::plyFormatName(format) + " 1.0" + lineEnd;
    h += extraLines;
    for (const Element &e : elements) {
        const qint64 count = e.declaredCount >= 0 ? e.declaredCount : qint64(e.rows.size());
        h += "element " + e.name + ' ' + QByteArray::number(count) + lineEnd;
        for (const Property &p : e.properties) {
            if (p.listCountType.isEmpty())
                h += "property " + p.type + ' ' + p.name + lineEnd;
            else
                h += "property list " + p.listCountType + ' ' + p.type + ' ' + p.name + lineEnd;
        }
    }
    h += "end_header" + lineEnd;
    return h;
}

inline QByteArray body(PlyFormat format, const std::vector<Element> &elements)
{
    QByteArray out;
    const bool big = format == PlyFormat::BinaryBigEndian;
    for (const Element &e : elements) {
        for (const std::vector<double> &row : e.rows) {
            // at runs through the row across its properties. For a uchar list and the row {3, 0,
            // 1, 2}, n becomes 3, at moves past the length, and the loop writes the items 0, 1 and
            // 2. A row shorter than its lists claim makes at() throw.
            std::size_t at = 0;
            for (const Property &p : e.properties) {
                std::size_t n = 1;
                if (!p.listCountType.isEmpty()) {
                    n = std::size_t(row.at(at));
                    if (format == PlyFormat::Ascii)
                        out += QByteArray::number(row.at(at)) + ' ';
                    else
                        appendBinary(out, p.listCountType, row.at(at), big);
                    ++at;
                }
                for (std::size_t k = 0; k < n; ++k, ++at) {
                    // Seventeen significant digits let a double survive the trip through text
                    // unchanged.
                    if (format == PlyFormat::Ascii)
                        out += QByteArray::number(row.at(at), 'g', 17) + ' ';
                    else
                        appendBinary(out, p.type, row.at(at), big);
                }
            }
            if (format == PlyFormat::Ascii)
                out += '\n';
        }
    }
    return out;
}

inline QByteArray file(PlyFormat format, const std::vector<Element> &elements)
{
    return header(format, elements) + body(format, elements);
}

inline Element xyzVertices(const std::vector<std::vector<double>> &rows)
{
    return {"vertex", {{"float", "x", {}}, {"float", "y", {}}, {"float", "z", {}}}, rows, -1};
}

inline Element triangleFaces(const std::vector<std::vector<double>> &rows)
{
    return {"face", {{"int", "vertex_indices", "uchar"}}, rows, -1};
}

/// A unit square of two triangles.
inline std::vector<Element> square()
{
    return {xyzVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}),
            triangleFaces({{3, 0, 1, 2}, {3, 0, 2, 3}})};
}

inline bool save(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace plytest

Q_DECLARE_METATYPE(qel::io::ply::PlyFormat)
