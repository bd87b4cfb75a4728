#include "vannet/ply/PlyReader.h"

#include "vannet/ply/PlyMemory.h"
#include "vannet/ply/PlyMeshSink.h"

#include "kernel/util/ParallelRun.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace qel {
namespace io {
namespace ply {

namespace {

// ---------------------------------------------------------------------------------------
// Decoding of single values

inline std::uint16_t swapped(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t swapped(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t swapped(std::uint64_t v) { return __builtin_bswap64(v); }

template <bool Swap, typename U>
inline U loadRaw(const char *p)
{
    U v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (Swap)
        v = swapped(v);
    return v;
}

template <bool Swap>
inline double binaryScalar(const char *p, PlyScalarType type)
{
    switch (type) {
    case PlyScalarType::Int8: return double(static_cast<std::int8_t>(*p));
    case PlyScalarType::UInt8: return double(static_cast<std::uint8_t>(*p));
    case PlyScalarType::Int16: return double(static_cast<std::int16_t>(loadRaw<Swap, std::uint16_t>(p)));
    case PlyScalarType::UInt16: return double(loadRaw<Swap, std::uint16_t>(p));
    case PlyScalarType::Int32: return double(static_cast<std::int32_t>(loadRaw<Swap, std::uint32_t>(p)));
    case PlyScalarType::UInt32: return double(loadRaw<Swap, std::uint32_t>(p));
    case PlyScalarType::Float32: {
        const std::uint32_t bits = loadRaw<Swap, std::uint32_t>(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    }
    case PlyScalarType::Float64: {
        const std::uint64_t bits = loadRaw<Swap, std::uint64_t>(p);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    case PlyScalarType::Invalid: break;
    }
    return 0.0;
}

template <bool Swap>
inline std::int64_t binaryInteger(const char *p, PlyScalarType type)
{
    switch (type) {
    case PlyScalarType::Int8: return static_cast<std::int8_t>(*p);
    case PlyScalarType::UInt8: return static_cast<std::uint8_t>(*p);
    case PlyScalarType::Int16: return static_cast<std::int16_t>(loadRaw<Swap, std::uint16_t>(p));
    case PlyScalarType::UInt16: return loadRaw<Swap, std::uint16_t>(p);
    case PlyScalarType::Int32: return static_cast<std::int32_t>(loadRaw<Swap, std::uint32_t>(p));
    case PlyScalarType::UInt32: return loadRaw<Swap, std::uint32_t>(p);
    default: break;
    }
    return -1;
}

/// Reads the values of binary data one after the other, never past the end.
template <bool Swap>
class BinaryDecoder
{
public:
    static constexpr bool IsBinary = true;
    static constexpr bool SwapBytes = Swap;

    BinaryDecoder(const char *begin, const char *end) : m_Pos(begin), m_End(end) {}

    bool scalar(PlyScalarType type, double &value)
    {
        const std::size_t size = plyScalarSize(type);
        if (std::size_t(m_End - m_Pos) < size)
            return failEnd();
        value = binaryScalar<Swap>(m_Pos, type);
        m_Pos += size;
        return true;
    }

    bool integer(PlyScalarType type, std::int64_t &value)
    {
        const std::size_t size = plyScalarSize(type);
        if (std::size_t(m_End - m_Pos) < size)
            return failEnd();
        value = binaryInteger<Swap>(m_Pos, type);
        m_Pos += size;
        return true;
    }

    bool skip(PlyScalarType type, std::uint64_t n)
    {
        const std::size_t size = plyScalarSize(type);
        if (!canHold(type, n))
            return failEnd();
        m_Pos += n * size;
        return true;
    }

    /// Whether n values of the type can still follow; lets a list be checked before its
    /// items are read.
    bool canHold(PlyScalarType type, std::uint64_t n) const
    {
        const std::size_t size = plyScalarSize(type);
        return n <= std::uint64_t(m_End - m_Pos) / size;
    }

    const char *pos() const { return m_Pos; }
    void advance(std::size_t bytes) { m_Pos += bytes; }
    std::size_t remaining() const { return std::size_t(m_End - m_Pos); }
    QString problem() const { return m_Problem; }

private:
    bool failEnd()
    {
        m_Problem = QStringLiteral("the file ends too early");
        return false;
    }

    const char *m_Pos;
    const char *m_End;
    QString m_Problem;
};

inline bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v';
}

/// Reads the whitespace-separated values of ASCII data.
class AsciiDecoder
{
public:
    static constexpr bool IsBinary = false;
    static constexpr bool SwapBytes = false;

    AsciiDecoder(const char *begin, const char *end) : m_Begin(begin), m_Pos(begin), m_End(end) {}

    bool scalar(PlyScalarType, double &value)
    {
        const char *b;
        const char *e;
        if (!token(b, e))
            return false;
        if (b < e && *b == '+')
            ++b;
        const auto result = std::from_chars(b, e, value);
        if (result.ec != std::errc() || result.ptr != e)
            return failToken(b, e);
        return true;
    }

    bool integer(PlyScalarType, std::int64_t &value)
    {
        const char *b;
        const char *e;
        if (!token(b, e))
            return false;
        if (b < e && *b == '+')
            ++b;
        auto result = std::from_chars(b, e, value);
        if (result.ec == std::errc() && result.ptr == e)
            return true;
        // Some writers put "3.0" where an integer belongs; take it when it is whole.
        double d = 0.0;
        const auto asDouble = std::from_chars(b, e, d);
        if (asDouble.ec == std::errc() && asDouble.ptr == e && std::isfinite(d) && d == std::floor(d)
            && std::fabs(d) < 9.0e15) {
            value = std::int64_t(d);
            return true;
        }
        return failToken(b, e);
    }

    bool skip(PlyScalarType type, std::uint64_t n)
    {
        if (!canHold(type, n)) {
            m_Problem = QStringLiteral("the file ends too early");
            return false;
        }
        const char *b;
        const char *e;
        for (std::uint64_t i = 0; i < n; ++i) {
            if (!token(b, e))
                return false;
        }
        return true;
    }

    bool canHold(PlyScalarType, std::uint64_t n) const
    {
        // Every value takes at least one character.
        return n <= std::uint64_t(m_End - m_Pos);
    }

    QString problem() const
    {
        // Count lines only on failure: the data's line number costs a pass over it.
        const int line = int(std::count(m_Begin, m_Pos, '\n'));
        return QStringLiteral("%1 (data line %2)").arg(m_Problem).arg(line + 1);
    }

private:
    bool token(const char *&b, const char *&e)
    {
        while (m_Pos < m_End && isSpace(*m_Pos))
            ++m_Pos;
        if (m_Pos == m_End) {
            m_Problem = QStringLiteral("the file ends too early");
            return false;
        }
        b = m_Pos;
        while (m_Pos < m_End && !isSpace(*m_Pos))
            ++m_Pos;
        e = m_Pos;
        return true;
    }

    bool failToken(const char *b, const char *e)
    {
        const QByteArray text(b, int(std::min<std::ptrdiff_t>(e - b, 40)));
        m_Problem = QStringLiteral("'%1' is not a valid number").arg(QString::fromLatin1(text));
        m_Pos = b; // report the line of the bad value
        return false;
    }

    const char *m_Begin;
    const char *m_Pos;
    const char *m_End;
    QString m_Problem;
};

// ---------------------------------------------------------------------------------------
// What the properties of the vertex and face elements mean

enum class Role : std::uint8_t {
    Skip, X, Y, Z, NX, NY, NZ, Red, Green, Blue, Alpha, Quality, Indices,
    Flags,       ///< the element's flag word (integer types only)
    TexCoords,   ///< face list: u v per corner
    TexIndex,    ///< face: the texture the coordinates refer to (integer types only)
    WedgeColors  ///< face list: r g b (a) per corner
};

Role vertexRole(const PlyProperty &p)
{
    if (p.isList)
        return Role::Skip;
    if (p.name == "flags")
        return plyIsIntegerType(p.type) ? Role::Flags : Role::Skip;
    static const struct
    {
        const char *name;
        Role role;
    } names[] = {
        {"x", Role::X},          {"y", Role::Y},
        {"z", Role::Z},          {"nx", Role::NX},
        {"ny", Role::NY},        {"nz", Role::NZ},
        {"red", Role::Red},      {"green", Role::Green},
        {"blue", Role::Blue},    {"alpha", Role::Alpha},
        {"diffuse_red", Role::Red}, {"diffuse_green", Role::Green},
        {"diffuse_blue", Role::Blue}, {"diffuse_alpha", Role::Alpha},
        {"quality", Role::Quality}, {"scalar_quality", Role::Quality},
    };
    for (const auto &n : names) {
        if (p.name == n.name)
            return n.role;
    }
    return Role::Skip;
}

Role faceRole(const PlyProperty &p)
{
    if (p.isList) {
        if (p.name == "vertex_indices" || p.name == "vertex_index")
            return Role::Indices; // the reader refuses non-integer indices with a message
        if (p.name == "texcoord")
            return Role::TexCoords;
        if (p.name == "color")
            return Role::WedgeColors;
        return Role::Skip;
    }
    if (p.name == "flags")
        return plyIsIntegerType(p.type) ? Role::Flags : Role::Skip;
    if (p.name == "texnumber")
        return plyIsIntegerType(p.type) ? Role::TexIndex : Role::Skip;
    if (p.name == "quality")
        return Role::Quality;
    if (p.name == "red")
        return Role::Red;
    if (p.name == "green")
        return Role::Green;
    if (p.name == "blue")
        return Role::Blue;
    if (p.name == "alpha")
        return Role::Alpha;
    return Role::Skip;
}

inline std::uint8_t colorByte(double value, PlyScalarType type)
{
    if (type == PlyScalarType::Float32 || type == PlyScalarType::Float64)
        value *= 255.0;
    if (!(value > 0.0)) // also NaN
        return 0;
    if (value >= 255.0)
        return 255;
    return std::uint8_t(value + 0.5);
}

/// A quality or texture coordinate as the mesh keeps it: NaN becomes 0, and values beyond
/// a float's range its largest value, so no file can make the conversion overflow.
inline float floatValue(double value)
{
    if (std::isnan(value))
        return 0.0f;
    const double limit = double(std::numeric_limits<float>::max());
    return float(std::max(-limit, std::min(limit, value)));
}

/// A flag word: any 32-bit pattern, written signed or unsigned.
inline bool flagsValue(double value, std::uint32_t &flags)
{
    if (!(value >= -2147483648.0 && value <= 4294967295.0) || value != std::floor(value))
        return false;
    flags = value < 0 ? std::uint32_t(std::int32_t(value)) : std::uint32_t(value);
    return true;
}

bool hasRoles(const std::vector<Role> &roles, std::initializer_list<Role> wanted)
{
    for (Role r : wanted) {
        if (std::find(roles.begin(), roles.end(), r) == roles.end())
            return false;
    }
    return true;
}

constexpr int ProgressStep = 1024;

/// Fixed-size binary records are decoded by ranges side by side when there are this many
/// per thread at least; below, one thread does it alone.
constexpr std::size_t MinRecordsPerPart = 65536;

std::size_t recordParts(std::uint64_t count)
{
    const std::uint64_t most = std::numeric_limits<std::size_t>::max();
    return qel::util::partsFor(std::size_t(std::min(count, most)), MinRecordsPerPart);
}

/// What one range of records found: the first record it stopped at (its end when none),
/// and why.
struct RangeStop
{
    std::uint64_t at = 0;
    QString why;
};

/// Where decoded vertex values go: the arrays of PlyMeshData, or a sink's chunk (null for
/// what the file does not have).
struct VertexSlots
{
    double *positions = nullptr;
    float *normals = nullptr;
    std::uint8_t *colors = nullptr;
    float *quality = nullptr;
    std::uint32_t *flags = nullptr;
};

/// Records handed to a sink at a time: small enough to stay in the cache, large enough
/// that the calls cost nothing.
constexpr std::size_t SinkChunk = 2048;

/// A thread's few vertex records on their way to a sink, set to the values PlyMeshData's
/// arrays start with before each chunk is decoded.
class VertexChunk
{
public:
    explicit VertexChunk(int mask)
        : m_Positions(3 * SinkChunk), m_Normals(mask & PlyMask::VertexNormal ? 3 * SinkChunk : 0),
          m_Colors(mask & PlyMask::VertexColor ? 4 * SinkChunk : 0),
          m_Quality(mask & PlyMask::VertexQuality ? SinkChunk : 0), m_Flags(mask & PlyMask::VertexFlags ? SinkChunk : 0)
    {
        m_Into.positions = m_Positions.data();
        m_Into.normals = m_Normals.empty() ? nullptr : m_Normals.data();
        m_Into.colors = m_Colors.empty() ? nullptr : m_Colors.data();
        m_Into.quality = m_Quality.empty() ? nullptr : m_Quality.data();
        m_Into.flags = m_Flags.empty() ? nullptr : m_Flags.data();
    }

    VertexSlots reset(std::size_t count)
    {
        std::fill_n(m_Positions.begin(), 3 * count, 0.0);
        std::fill(m_Normals.begin(), m_Normals.end(), 0.0f);
        std::fill(m_Colors.begin(), m_Colors.end(), std::uint8_t(255));
        std::fill(m_Quality.begin(), m_Quality.end(), 0.0f);
        std::fill(m_Flags.begin(), m_Flags.end(), 0u);
        return m_Into;
    }

    PlyMeshSink::Vertices records(std::size_t count) const
    {
        return {count, m_Into.positions, m_Into.normals, m_Into.colors, m_Into.quality, m_Into.flags};
    }

private:
    std::vector<double> m_Positions;
    std::vector<float> m_Normals;
    std::vector<std::uint8_t> m_Colors;
    std::vector<float> m_Quality;
    std::vector<std::uint32_t> m_Flags;
    VertexSlots m_Into;
};

// ---------------------------------------------------------------------------------------

/// Whether a file is in the layout a sink can take (see PlyMeshSink).
bool inSinkLayout(const PlyHeader &header)
{
    const PlyFormat native =
        Q_BYTE_ORDER == Q_BIG_ENDIAN ? PlyFormat::BinaryBigEndian : PlyFormat::BinaryLittleEndian;
    if (header.format != native)
        return false;
    int vertexElements = 0, faceElements = 0;
    for (const PlyElement &element : header.elements) {
        if (element.name == "vertex") {
            if (element.hasLists() || ++vertexElements > 1)
                return false;
        } else if (element.name == "face") {
            if (++faceElements > 1 || element.properties.size() != 1)
                return false;
            const PlyProperty &list = element.properties.front();
            if (faceRole(list) != Role::Indices || list.countType != PlyScalarType::UInt8
                || (list.type != PlyScalarType::Int32 && list.type != PlyScalarType::UInt32))
                return false;
        } else if (element.name == "tristrips") {
            return false;
        }
    }
    return vertexElements == 1;
}

/// Takes an element's entries, each at least minimal bytes, from the left data bytes;
/// false when they cannot all be there (the check made before anything is allocated).
bool entriesFit(const PlyElement &element, std::uint64_t minimal, std::uint64_t &left)
{
    if (element.count == 0 || minimal == 0)
        return true;
    if (element.count > left / minimal)
        return false;
    left -= element.count * minimal;
    return true;
}

/// The vertex and triangle counts a file in the sink's layout promises, when its dataBytes
/// can hold them (the check the parser makes before it allocates anything); false for any
/// other file.
bool promisedSinkCounts(const PlyHeader &header, std::uint64_t dataBytes, std::size_t &vertices,
                        std::size_t &triangles)
{
    if (!inSinkLayout(header))
        return false;
    std::uint64_t left = dataBytes;
    for (const PlyElement &element : header.elements) {
        std::uint64_t minimal = element.minimalSize(header.format);
        if (element.name == "face")
            minimal += 3 * plyScalarSize(element.properties.front().type);
        if (!entriesFit(element, minimal, left))
            return false;
    }
    const std::uint64_t nv = header.totalCount("vertex");
    if (nv >= std::numeric_limits<std::uint32_t>::max())
        return false;
    vertices = std::size_t(nv);
    triangles = std::size_t(header.totalCount("face"));
    return true;
}

class DataParser
{
public:
    /// sink, when given, is offered the file (see PlyMeshSink); null reads into mesh only.
    DataParser(const PlyHeader &header, PlyMeshData &mesh, const PlyReader::ProgressCallback &progress,
               PlyMeshSink *sink)
        : m_Header(header), m_Mesh(mesh), m_Progress(progress), m_Sink(sink)
    {
    }

    bool prepare(std::size_t dataBytes);
    /// Whether the records go to the sink (decided by prepare).
    bool toSink() const { return m_Sink != nullptr; }

    template <class Decoder>
    bool run(Decoder &decoder)
    {
        for (const PlyElement &element : m_Header.elements) {
            bool ok;
            if (element.name == "vertex")
                ok = readVertices(decoder, element);
            else if (element.name == "face")
                ok = readFaces(decoder, element);
            else if (element.name == "tristrips")
                ok = readStrips(decoder, element);
            else
                ok = skipElement(decoder, element);
            if (!ok)
                return false;
        }
        return true;
    }

    QString error() const { return m_Error; }
    bool aborted() const { return m_Aborted; }

private:
    template <class Decoder>
    bool readVertices(Decoder &d, const PlyElement &element);
    template <class Decoder>
    bool readFaces(Decoder &d, const PlyElement &element);
    template <class Decoder>
    bool readStrips(Decoder &d, const PlyElement &element);
    template <class Decoder>
    bool skipElement(Decoder &d, const PlyElement &element);
    template <class Decoder>
    bool readFixedVertices(Decoder &d, const PlyElement &element, const std::vector<Role> &roles);
    template <class Decoder>
    std::uint64_t readPlainTriangles(Decoder &d, const PlyElement &element);
    template <class Decoder>
    bool readListLength(Decoder &d, const PlyElement &element, std::uint64_t entry, const PlyProperty &p,
                        std::uint64_t &length);
    template <class Decoder>
    bool skipProperty(Decoder &d, const PlyElement &element, std::uint64_t entry, const PlyProperty &p);

    VertexSlots meshSlots();
    static bool setVertexValue(const VertexSlots &into, std::size_t v, Role role, double value, PlyScalarType type);
    /// Whether the file is in the layout a sink can take (see PlyMeshSink).
    bool sinkLayout() const;
    /// Appends the per-face arrays' defaults for triangles whose face element lacks them.
    void padFaceArrays(std::size_t triangles);
    template <class Decoder, class T, class Convert>
    bool readCornerList(Decoder &d, const PlyElement &element, std::uint64_t entry, const PlyProperty &p,
                        std::size_t corners, std::initializer_list<std::size_t> perCorner, std::vector<T> &values,
                        Convert convert);
    bool checkVertex(const PlyElement &element, std::uint64_t entry, std::size_t v);

    bool entryFailure(const PlyElement &element, std::uint64_t entry, const QString &what)
    {
        m_Error = QStringLiteral("element '%1' entry %2: %3")
                      .arg(QString::fromLatin1(element.name))
                      .arg(entry)
                      .arg(what);
        return false;
    }

    bool badVertexIndex(const PlyElement &element, std::uint64_t entry, std::int64_t index)
    {
        return entryFailure(element, entry,
                            QStringLiteral("vertex index %1 is out of range (the file has %2 vertices)")
                                .arg(index)
                                .arg(m_VertexTotal));
    }

    bool abortReading()
    {
        m_Aborted = true;
        m_Error = QStringLiteral("reading was aborted");
        return false;
    }

    bool report(bool faces, std::uint64_t done)
    {
        if (!m_Progress)
            return true;
        const std::uint64_t total = faces ? m_FaceTotal : m_VertexTotal;
        const int position = int((faces ? 50 : 0) + (total ? done * 50 / total : 50));
        if (!m_Progress(position, faces ? "Face Loading" : "Vertex Loading"))
            return abortReading();
        return true;
    }

    const PlyHeader &m_Header;
    PlyMeshData &m_Mesh;
    const PlyReader::ProgressCallback &m_Progress;
    PlyMeshSink *m_Sink;
    std::uint64_t m_VertexTotal = 0;
    std::uint64_t m_FaceTotal = 0;
    std::size_t m_NextVertex = 0;
    std::uint64_t m_FacesDone = 0;
    std::uint64_t m_VerticesDone = 0;
    std::vector<std::uint32_t> m_Polygon;
    std::vector<float> m_TexValues;          ///< the current face's texture coordinate list
    std::vector<std::uint8_t> m_ColorValues; ///< the current face's corner colour list
    QString m_Error;
    bool m_Aborted = false;
    bool m_HasStrips = false;
};

bool DataParser::prepare(std::size_t dataBytes)
{
    // Counts come from outside: make sure the data can hold what the header promises
    // before a single byte is allocated for it.
    std::uint64_t left = dataBytes + (m_Header.format == PlyFormat::Ascii ? 1 : 0);
    bool anyNormals = false, anyColors = false, anyQuality = false, anyFaceColors = false;
    bool anyVertexFlags = false, anyFaceFlags = false, anyFaceQuality = false, anyWedgeColors = false,
         anyWedgeTex = false;
    for (const PlyElement &element : m_Header.elements) {
        std::uint64_t minimal = element.minimalSize(m_Header.format);
        if (element.name == "vertex") {
            std::vector<Role> roles;
            for (const PlyProperty &p : element.properties)
                roles.push_back(vertexRole(p));
            for (const char *axis : {"x", "y", "z"}) {
                const int i = element.indexOf(axis);
                if (i < 0 || element.properties[std::size_t(i)].isList) {
                    m_Error = QStringLiteral("element 'vertex' (header line %1) has no property '%2'")
                                  .arg(element.headerLine)
                                  .arg(QLatin1String(axis));
                    return false;
                }
            }
            anyNormals |= hasRoles(roles, {Role::NX, Role::NY, Role::NZ});
            anyColors |= hasRoles(roles, {Role::Red, Role::Green, Role::Blue});
            anyQuality |= hasRoles(roles, {Role::Quality});
            anyVertexFlags |= hasRoles(roles, {Role::Flags});
        } else if (element.name == "face") {
            int indices = -1;
            for (std::size_t i = 0; i < element.properties.size(); ++i) {
                if (faceRole(element.properties[i]) == Role::Indices) {
                    indices = int(i);
                    break;
                }
            }
            if (indices < 0) {
                m_Error = QStringLiteral("element 'face' (header line %1) has no 'vertex_indices' list")
                              .arg(element.headerLine);
                return false;
            }
            const PlyProperty &list = element.properties[std::size_t(indices)];
            if (!plyIsIntegerType(list.type)) {
                m_Error = QStringLiteral("element 'face' (header line %1): vertex indices of type '%2' are not integers")
                              .arg(element.headerLine)
                              .arg(QLatin1String(plyScalarTypeName(list.type)));
                return false;
            }
            // A face has at least three corners.
            minimal += m_Header.format == PlyFormat::Ascii ? 6 : 3 * plyScalarSize(list.type);
            std::vector<Role> roles;
            for (const PlyProperty &p : element.properties)
                roles.push_back(faceRole(p));
            anyFaceColors |= hasRoles(roles, {Role::Red, Role::Green, Role::Blue});
            anyFaceFlags |= hasRoles(roles, {Role::Flags});
            anyFaceQuality |= hasRoles(roles, {Role::Quality});
            anyWedgeColors |= hasRoles(roles, {Role::WedgeColors});
            anyWedgeTex |= hasRoles(roles, {Role::TexCoords});
        } else if (element.name == "tristrips") {
            const int indices = element.indexOf("vertex_indices");
            if (indices < 0 || !element.properties[std::size_t(indices)].isList
                || !plyIsIntegerType(element.properties[std::size_t(indices)].type)) {
                m_Error = QStringLiteral("element 'tristrips' (header line %1) has no integer 'vertex_indices' list")
                              .arg(element.headerLine);
                return false;
            }
            m_HasStrips = true;
        }
        if (!entriesFit(element, minimal, left)) {
            m_Error = QStringLiteral("element '%1' (header line %2) declares %3 entries, more than the %4 bytes of data can hold")
                          .arg(QString::fromLatin1(element.name))
                          .arg(element.headerLine)
                          .arg(element.count)
                          .arg(dataBytes);
            return false;
        }
    }

    m_VertexTotal = m_Header.totalCount("vertex");
    m_FaceTotal = m_Header.totalCount("face");
    if (m_VertexTotal >= std::numeric_limits<std::uint32_t>::max()) {
        m_Error = QStringLiteral("%1 vertices are more than a mesh can index").arg(m_VertexTotal);
        return false;
    }

    const std::size_t nv = std::size_t(m_VertexTotal);
    const std::size_t nf = std::size_t(m_FaceTotal);
    m_Mesh.comments = m_Header.comments;
    m_Mesh.mask = PlyMask::VertexCoord;
    if (anyNormals)
        m_Mesh.mask |= PlyMask::VertexNormal;
    if (anyColors)
        m_Mesh.mask |= PlyMask::VertexColor;
    if (anyQuality)
        m_Mesh.mask |= PlyMask::VertexQuality;
    if (anyVertexFlags)
        m_Mesh.mask |= PlyMask::VertexFlags;
    if (m_FaceTotal > 0 || m_HasStrips)
        m_Mesh.mask |= PlyMask::FaceIndex;
    if (anyFaceColors)
        m_Mesh.mask |= PlyMask::FaceColor;
    if (anyFaceFlags)
        m_Mesh.mask |= PlyMask::FaceFlags;
    if (anyFaceQuality)
        m_Mesh.mask |= PlyMask::FaceQuality;
    if (anyWedgeColors)
        m_Mesh.mask |= PlyMask::WedgeColor;
    if (anyWedgeTex)
        m_Mesh.mask |= PlyMask::WedgeTexCoord;
    if (m_Sink && !(sinkLayout() && m_Sink->begin(nv, nf, m_Mesh.mask)))
        m_Sink = nullptr;
    if (m_Sink)
        return true;

    reserveLarge(m_Mesh.positions, nv * 3);
    m_Mesh.positions.assign(nv * 3, 0.0);
    if (anyNormals) {
        reserveLarge(m_Mesh.normals, nv * 3);
        m_Mesh.normals.assign(nv * 3, 0.0f);
    }
    if (anyColors) {
        reserveLarge(m_Mesh.vertexColors, nv * 4);
        m_Mesh.vertexColors.assign(nv * 4, 255);
    }
    if (anyQuality)
        m_Mesh.vertexQuality.assign(nv, 0.0f);
    if (anyVertexFlags)
        m_Mesh.vertexFlags.assign(nv, 0);
    reserveLarge(m_Mesh.faces, nf * 3);
    if (anyFaceColors)
        reserveLarge(m_Mesh.faceColors, nf * 4);
    // The per-corner arrays grow with the faces read: their lists may all be empty.
    if (anyFaceFlags)
        m_Mesh.faceFlags.reserve(nf);
    if (anyFaceQuality)
        m_Mesh.faceQuality.reserve(nf);
    return true;
}

bool DataParser::sinkLayout() const
{
    return inSinkLayout(m_Header);
}

VertexSlots DataParser::meshSlots()
{
    VertexSlots into;
    into.positions = m_Mesh.positions.data();
    into.normals = m_Mesh.normals.empty() ? nullptr : m_Mesh.normals.data();
    into.colors = m_Mesh.vertexColors.empty() ? nullptr : m_Mesh.vertexColors.data();
    into.quality = m_Mesh.vertexQuality.empty() ? nullptr : m_Mesh.vertexQuality.data();
    into.flags = m_Mesh.vertexFlags.empty() ? nullptr : m_Mesh.vertexFlags.data();
    return into;
}

inline bool DataParser::setVertexValue(const VertexSlots &into, std::size_t v, Role role, double value,
                                       PlyScalarType type)
{
    switch (role) {
    case Role::X: into.positions[3 * v] = value; break;
    case Role::Y: into.positions[3 * v + 1] = value; break;
    case Role::Z: into.positions[3 * v + 2] = value; break;
    case Role::NX: if (into.normals) into.normals[3 * v] = float(value); break;
    case Role::NY: if (into.normals) into.normals[3 * v + 1] = float(value); break;
    case Role::NZ: if (into.normals) into.normals[3 * v + 2] = float(value); break;
    case Role::Red: if (into.colors) into.colors[4 * v] = colorByte(value, type); break;
    case Role::Green: if (into.colors) into.colors[4 * v + 1] = colorByte(value, type); break;
    case Role::Blue: if (into.colors) into.colors[4 * v + 2] = colorByte(value, type); break;
    case Role::Alpha: if (into.colors) into.colors[4 * v + 3] = colorByte(value, type); break;
    case Role::Quality: if (into.quality) into.quality[v] = floatValue(value); break;
    case Role::Flags: return !into.flags || flagsValue(value, into.flags[v]);
    default: break;
    }
    return true;
}

void DataParser::padFaceArrays(std::size_t triangles)
{
    const int mask = m_Mesh.mask;
    if (mask & PlyMask::FaceColor)
        m_Mesh.faceColors.resize(m_Mesh.faceColors.size() + triangles * 4, 255);
    if (mask & PlyMask::FaceFlags)
        m_Mesh.faceFlags.resize(m_Mesh.faceFlags.size() + triangles, 0);
    if (mask & PlyMask::FaceQuality)
        m_Mesh.faceQuality.resize(m_Mesh.faceQuality.size() + triangles, 0.0f);
    if (mask & PlyMask::WedgeColor)
        m_Mesh.wedgeColors.resize(m_Mesh.wedgeColors.size() + triangles * 12, 255);
    if (mask & PlyMask::WedgeTexCoord) {
        m_Mesh.wedgeTexCoords.resize(m_Mesh.wedgeTexCoords.size() + triangles * 6, 0.0f);
        m_Mesh.wedgeTexIndex.resize(m_Mesh.wedgeTexIndex.size() + triangles, 0);
    }
}

template <class Decoder, class T, class Convert>
bool DataParser::readCornerList(Decoder &d, const PlyElement &element, std::uint64_t entry, const PlyProperty &p,
                                std::size_t corners, std::initializer_list<std::size_t> perCorner,
                                std::vector<T> &values, Convert convert)
{
    std::uint64_t n = 0;
    if (!readListLength(d, element, entry, p, n))
        return false;
    // Checked against the bytes left before the list is stored: the file cannot size it.
    if (!d.canHold(p.type, n))
        return entryFailure(element, entry, QStringLiteral("the file ends too early"));
    // Once the corners are known, a list that cannot fit them is passed over unstored.
    bool fits = corners == 0;
    for (std::size_t k : perCorner)
        fits |= n == std::uint64_t(k) * corners;
    values.clear();
    if (!fits) {
        if (!d.skip(p.type, n))
            return entryFailure(element, entry, d.problem());
        return true;
    }
    values.resize(std::size_t(n));
    for (std::uint64_t k = 0; k < n; ++k) {
        double value;
        if (!d.scalar(p.type, value))
            return entryFailure(element, entry, d.problem());
        values[std::size_t(k)] = convert(value);
    }
    return true;
}

inline bool DataParser::checkVertex(const PlyElement &element, std::uint64_t entry, std::size_t v)
{
    const double *p = &m_Mesh.positions[3 * v];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return entryFailure(element, entry, QStringLiteral("the position is not a finite number"));
    return true;
}

template <class Decoder>
bool DataParser::readListLength(Decoder &d, const PlyElement &element, std::uint64_t entry, const PlyProperty &p,
                                std::uint64_t &length)
{
    std::int64_t n;
    if (!d.integer(p.countType, n))
        return entryFailure(element, entry, d.problem());
    if (n < 0)
        return entryFailure(element, entry, QStringLiteral("list '%1' has a negative length").arg(QString::fromLatin1(p.name)));
    length = std::uint64_t(n);
    return true;
}

template <class Decoder>
bool DataParser::skipProperty(Decoder &d, const PlyElement &element, std::uint64_t entry, const PlyProperty &p)
{
    std::uint64_t n = 1;
    if (p.isList && !readListLength(d, element, entry, p, n))
        return false;
    if (!d.skip(p.type, n))
        return entryFailure(element, entry, d.problem());
    return true;
}

template <class Decoder>
bool DataParser::readFixedVertices(Decoder &d, const PlyElement &element, const std::vector<Role> &roles)
{
    // List-free binary vertices have a fixed stride: check the whole block once, then
    // decode without per-value bounds checks.
    const std::size_t stride = element.fixedBinarySize();
    if (element.count > d.remaining() / stride)
        return entryFailure(element, d.remaining() / stride, QStringLiteral("the file ends too early"));
    struct Field
    {
        std::size_t offset;
        PlyScalarType type;
        Role role;
    };
    std::vector<Field> others;
    std::size_t xyzOffset[3] = {0, 0, 0};
    PlyScalarType xyzType[3] = {PlyScalarType::Float32, PlyScalarType::Float32, PlyScalarType::Float32};
    std::size_t offset = 0;
    for (std::size_t i = 0; i < element.properties.size(); ++i) {
        const PlyProperty &p = element.properties[i];
        if (roles[i] == Role::X || roles[i] == Role::Y || roles[i] == Role::Z) {
            const int axis = int(roles[i]) - int(Role::X);
            xyzOffset[axis] = offset;
            xyzType[axis] = p.type;
        } else if (roles[i] != Role::Skip) {
            others.push_back({offset, p.type, roles[i]});
        }
        offset += plyScalarSize(p.type);
    }
    // Scanners write float positions; that case gets a loop whose types are known.
    const bool floatPositions = xyzType[0] == PlyScalarType::Float32 && xyzType[1] == PlyScalarType::Float32
                                && xyzType[2] == PlyScalarType::Float32;
    constexpr bool Swap = Decoder::SwapBytes;
    const char *base = d.pos();
    const std::uint64_t count = element.count;
    // Each record writes only its own vertex's values, so ranges decode side by side. The
    // calling thread's range reports progress (which may abort); the others watch for
    // that. Every range stops at its first bad record and the lowest one is reported, as
    // decoding in order would.
    const std::size_t parts = recordParts(count);
    std::vector<RangeStop> stops(parts);
    std::atomic<bool> aborted{false};
    const std::size_t firstVertex = m_NextVertex;
    // With a sink, each range decodes a chunk at a time into a buffer of its own and hands
    // it over; otherwise straight into the arrays.
    qel::util::runParts(parts, [&](std::size_t part) {
        const std::uint64_t begin = count * part / parts, end = count * (part + 1) / parts;
        RangeStop &stop = stops[part];
        stop.at = end;
        std::unique_ptr<VertexChunk> chunk(m_Sink ? new VertexChunk(m_Mesh.mask) : nullptr);
        for (std::uint64_t chunkBegin = begin; chunkBegin < end;) {
            const std::uint64_t chunkEnd = chunk ? std::min<std::uint64_t>(end, chunkBegin + SinkChunk) : end;
            const VertexSlots into = chunk ? chunk->reset(std::size_t(chunkEnd - chunkBegin)) : meshSlots();
            // Slot of record i: its place in the chunk, or in the arrays (unsigned wrap-around).
            const std::size_t shift = chunk ? std::size_t(0) - std::size_t(chunkBegin) : firstVertex;
            for (std::uint64_t i = chunkBegin; i < chunkEnd; ++i) {
                if (((i - begin) & (ProgressStep - 1)) == 0) {
                    if (part == 0 && !report(false, m_VerticesDone + (i - begin) * parts))
                        aborted = true;
                    if (aborted.load(std::memory_order_relaxed)) {
                        stop.at = i;
                        return;
                    }
                }
                const char *record = base + i * stride;
                const std::size_t v = shift + std::size_t(i);
                double *position = into.positions + 3 * v;
                if (floatPositions) {
                    position[0] = binaryScalar<Swap>(record + xyzOffset[0], PlyScalarType::Float32);
                    position[1] = binaryScalar<Swap>(record + xyzOffset[1], PlyScalarType::Float32);
                    position[2] = binaryScalar<Swap>(record + xyzOffset[2], PlyScalarType::Float32);
                } else {
                    for (int k = 0; k < 3; ++k)
                        position[k] = binaryScalar<Swap>(record + xyzOffset[k], xyzType[k]);
                }
                if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2])) {
                    stop = {i, QStringLiteral("the position is not a finite number")};
                    return;
                }
                for (const Field &f : others) {
                    if (!setVertexValue(into, v, f.role, binaryScalar<Swap>(record + f.offset, f.type), f.type)) {
                        stop = {i, QStringLiteral("the flags are not a 32-bit integer")};
                        return;
                    }
                }
            }
            if (chunk)
                m_Sink->putVertices(firstVertex + std::size_t(chunkBegin),
                                    chunk->records(std::size_t(chunkEnd - chunkBegin)));
            chunkBegin = chunkEnd;
        }
    });
    if (aborted)
        return false;
    for (const RangeStop &stop : stops) {
        if (!stop.why.isEmpty())
            return entryFailure(element, stop.at, stop.why);
    }
    d.advance(std::size_t(count) * stride);
    m_NextVertex += std::size_t(count);
    m_VerticesDone += count;
    return true;
}

template <class Decoder>
std::uint64_t DataParser::readPlainTriangles(Decoder &d, const PlyElement &element)
{
    // The layout nearly every scanner writes: faces of nothing but a uchar count of 3 and
    // three 32-bit indices in the machine's byte order. Runs until the data leaves that
    // layout (a polygon, say) and answers how many faces it read; the general loop goes
    // on from there.
    if constexpr (!Decoder::IsBinary || Decoder::SwapBytes) {
        return 0;
    } else {
        if (element.properties.size() != 1)
            return 0;
        const PlyProperty &list = element.properties.front();
        if (list.countType != PlyScalarType::UInt8
            || (list.type != PlyScalarType::Int32 && list.type != PlyScalarType::UInt32))
            return 0;
        const std::uint32_t vertexTotal = std::uint32_t(m_VertexTotal);
        const std::size_t before = m_Mesh.faces.size();
        const std::uint64_t count = std::min<std::uint64_t>(element.count, d.remaining() / 13);
        // With a sink the triangles go to it a chunk at a time (its first triangle is the
        // element's first: a sink's file has one face element); otherwise into the array.
        if (!m_Sink)
            m_Mesh.faces.resize(before + std::size_t(count) * 3);
        std::uint32_t *const first = m_Mesh.faces.data() + before;
        const char *const data = d.pos();
        // Ranges decode side by side, each up to its first record off the layout; the
        // lowest of those is where the general loop takes over, as decoding in order
        // would find. The calling thread's range reports progress (which may abort).
        const std::size_t parts = recordParts(count);
        std::vector<std::uint64_t> stops(parts);
        std::atomic<bool> aborted{false};
        qel::util::runParts(parts, [&](std::size_t part) {
            const std::uint64_t begin = count * part / parts, end = count * (part + 1) / parts;
            std::vector<std::uint32_t> chunk(m_Sink ? 3 * SinkChunk : 0);
            std::uint64_t chunkBegin = begin;
            auto handOver = [&](std::uint64_t chunkEnd) {
                if (chunkEnd > chunkBegin)
                    m_Sink->putTriangles(std::size_t(chunkBegin), std::size_t(chunkEnd - chunkBegin), chunk.data());
                chunkBegin = chunkEnd;
            };
            const char *p = data + begin * 13;
            std::uint32_t *out = m_Sink ? chunk.data() : first + begin * 3;
            std::uint64_t i = begin;
            for (; i < end; ++i, p += 13, out += 3) {
                if (((i - begin) & (ProgressStep - 1)) == 0) {
                    if (part == 0 && !report(true, m_FacesDone + (i - begin) * parts))
                        aborted = true;
                    if (aborted.load(std::memory_order_relaxed))
                        break;
                }
                if (m_Sink && i - chunkBegin == SinkChunk) {
                    handOver(i);
                    out = chunk.data();
                }
                if (*p != 3)
                    break;
                std::memcpy(out, p + 1, 12);
                if (out[0] >= vertexTotal || out[1] >= vertexTotal || out[2] >= vertexTotal)
                    break; // the general loop reports it
            }
            if (m_Sink)
                handOver(i);
            stops[part] = i;
        });
        if (aborted) {
            if (!m_Sink)
                m_Mesh.faces.resize(before);
            return std::uint64_t(-1);
        }
        std::uint64_t i = count;
        for (std::size_t part = 0; part < parts; ++part) {
            if (stops[part] < count * (part + 1) / parts) {
                i = stops[part];
                break;
            }
        }
        if (m_Sink) {
            d.advance(std::size_t(i) * 13);
            return i;
        }
        m_Mesh.faces.resize(before + std::size_t(i) * 3);
        // Another face element of the file may carry colours (or other per-face values);
        // then every triangle has them, and these get the defaults.
        padFaceArrays(std::size_t(i));
        d.advance(std::size_t(i) * 13);
        return i;
    }
}

template <class Decoder>
bool DataParser::readVertices(Decoder &d, const PlyElement &element)
{
    std::vector<Role> roles;
    for (const PlyProperty &p : element.properties)
        roles.push_back(vertexRole(p));
    if constexpr (Decoder::IsBinary) {
        if (!element.hasLists())
            return readFixedVertices(d, element, roles);
    }
    const std::size_t propertyCount = element.properties.size();
    // Never with a sink: its files have fixed-size binary vertices.
    const VertexSlots into = meshSlots();
    for (std::uint64_t i = 0; i < element.count; ++i) {
        if (i % ProgressStep == 0 && !report(false, m_VerticesDone + i))
            return false;
        const std::size_t v = m_NextVertex + std::size_t(i);
        for (std::size_t j = 0; j < propertyCount; ++j) {
            const PlyProperty &p = element.properties[j];
            if (p.isList || roles[j] == Role::Skip) {
                if (!skipProperty(d, element, i, p))
                    return false;
            } else {
                double value;
                if (!d.scalar(p.type, value))
                    return entryFailure(element, i, d.problem());
                if (!setVertexValue(into, v, roles[j], value, p.type))
                    return entryFailure(element, i, QStringLiteral("the flags are not a 32-bit integer"));
            }
        }
        if (!checkVertex(element, i, v))
            return false;
    }
    m_NextVertex += std::size_t(element.count);
    m_VerticesDone += element.count;
    return true;
}

template <class Decoder>
bool DataParser::readFaces(Decoder &d, const PlyElement &element)
{
    std::vector<Role> roles;
    for (const PlyProperty &p : element.properties)
        roles.push_back(faceRole(p));
    const bool colors = m_Mesh.mask & PlyMask::FaceColor;
    const std::size_t propertyCount = element.properties.size();
    const std::uint32_t vertexTotal = std::uint32_t(m_VertexTotal);

    const std::uint64_t plain = readPlainTriangles(d, element);
    if (plain == std::uint64_t(-1))
        return false;
    if (m_Sink && plain < element.count) {
        // A polygon, a bad index or the end of the file: what the general loop finds, read
        // again without the sink.
        m_Error = QStringLiteral("element 'face' entry %1 leaves the sink's layout").arg(plain);
        return false;
    }
    for (std::uint64_t i = plain; i < element.count; ++i) {
        if (i % ProgressStep == 0 && !report(true, m_FacesDone + i))
            return false;
        std::uint8_t rgba[4] = {255, 255, 255, 255};
        std::uint32_t flags = 0;
        float quality = 0.0f;
        std::int16_t texIndex = 0;
        bool texCoords = false, wedgeColors = false;
        const std::size_t firstTriangle = m_Mesh.faces.size() / 3;
        std::size_t triangles = 0;
        std::size_t corners = 0;
        for (std::size_t j = 0; j < propertyCount; ++j) {
            const PlyProperty &p = element.properties[j];
            const Role role = roles[j];
            if (role == Role::Indices && triangles == 0) {
                if constexpr (Decoder::IsBinary) {
                    // The layout nearly every scanner writes: a uchar count of 3 and three
                    // 32-bit indices in the machine's byte order.
                    if (!Decoder::SwapBytes && p.countType == PlyScalarType::UInt8
                        && (p.type == PlyScalarType::Int32 || p.type == PlyScalarType::UInt32)
                        && d.remaining() >= 13 && *d.pos() == 3) {
                        std::uint32_t tri[3];
                        std::memcpy(tri, d.pos() + 1, 12);
                        for (int k = 0; k < 3; ++k) {
                            if (tri[k] >= vertexTotal) {
                                const std::int64_t index = p.type == PlyScalarType::Int32
                                                               ? std::int64_t(std::int32_t(tri[k]))
                                                               : std::int64_t(tri[k]);
                                return badVertexIndex(element, i, index);
                            }
                        }
                        m_Mesh.faces.insert(m_Mesh.faces.end(), tri, tri + 3);
                        d.advance(13);
                        triangles = 1;
                        corners = 3;
                        continue;
                    }
                }
                std::int64_t n;
                if (!d.integer(p.countType, n))
                    return entryFailure(element, i, d.problem());
                if (n < 3)
                    return entryFailure(element, i, QStringLiteral("a face needs at least 3 corners, this one has %1").arg(n));
                if (!d.canHold(p.type, std::uint64_t(n)))
                    return entryFailure(element, i, QStringLiteral("the file ends too early"));
                m_Polygon.clear();
                for (std::int64_t k = 0; k < n; ++k) {
                    std::int64_t index;
                    if (!d.integer(p.type, index))
                        return entryFailure(element, i, d.problem());
                    if (index < 0 || std::uint64_t(index) >= m_VertexTotal)
                        return badVertexIndex(element, i, index);
                    m_Polygon.push_back(std::uint32_t(index));
                }
                corners = m_Polygon.size();
                // Polygons become a fan of triangles around their first corner.
                for (std::size_t k = 1; k + 1 < m_Polygon.size(); ++k) {
                    m_Mesh.faces.push_back(m_Polygon[0]);
                    m_Mesh.faces.push_back(m_Polygon[k]);
                    m_Mesh.faces.push_back(m_Polygon[k + 1]);
                    ++triangles;
                }
            } else if (role == Role::TexCoords && !texCoords) {
                if (!readCornerList(d, element, i, p, corners, {2}, m_TexValues, floatValue))
                    return false;
                texCoords = true;
            } else if (role == Role::WedgeColors && !wedgeColors) {
                const PlyScalarType type = p.type;
                if (!readCornerList(d, element, i, p, corners, {3, 4}, m_ColorValues,
                                    [type](double value) { return colorByte(value, type); }))
                    return false;
                wedgeColors = true;
            } else if (p.isList || role == Role::Skip || role == Role::Indices || (!colors && role >= Role::Red && role <= Role::Alpha)) {
                if (!skipProperty(d, element, i, p))
                    return false;
            } else {
                double value;
                if (!d.scalar(p.type, value))
                    return entryFailure(element, i, d.problem());
                switch (role) {
                case Role::Flags:
                    if (!flagsValue(value, flags))
                        return entryFailure(element, i, QStringLiteral("the flags are not a 32-bit integer"));
                    break;
                case Role::Quality: quality = floatValue(value); break;
                case Role::TexIndex:
                    if (!(value >= -32768.0 && value <= 32767.0))
                        return entryFailure(element, i, QStringLiteral("texture number %1 is out of range").arg(value));
                    texIndex = std::int16_t(value);
                    break;
                default: {
                    const int channel = role == Role::Red ? 0 : role == Role::Green ? 1 : role == Role::Blue ? 2 : 3;
                    rgba[channel] = colorByte(value, p.type);
                    break;
                }
                }
            }
        }
        // A per-corner list is used when it holds one value set per corner; an empty list
        // (how writers mark a face without them) or one of another length leaves the
        // face's corners at the defaults.
        const bool useTex = texCoords && m_TexValues.size() == 2 * corners;
        const std::size_t channels = m_ColorValues.size() == 4 * corners ? 4 : 3;
        const bool useColors = wedgeColors && corners && m_ColorValues.size() == channels * corners;
        padFaceArrays(triangles);
        for (std::size_t t = 0; t < triangles; ++t) {
            const std::size_t triangle = firstTriangle + t;
            // Triangle t of the fan has the polygon's corners 0, t + 1 and t + 2.
            const std::size_t polygonCorner[3] = {0, t + 1, t + 2};
            if (colors)
                std::copy(rgba, rgba + 4, m_Mesh.faceColors.begin() + std::ptrdiff_t(4 * triangle));
            if (m_Mesh.mask & PlyMask::FaceFlags)
                m_Mesh.faceFlags[triangle] = flags;
            if (m_Mesh.mask & PlyMask::FaceQuality)
                m_Mesh.faceQuality[triangle] = quality;
            if (useTex) {
                float *uv = m_Mesh.wedgeTexCoords.data() + 6 * triangle;
                for (int k = 0; k < 3; ++k) {
                    uv[2 * k] = m_TexValues[2 * polygonCorner[k]];
                    uv[2 * k + 1] = m_TexValues[2 * polygonCorner[k] + 1];
                }
            }
            if (m_Mesh.mask & PlyMask::WedgeTexCoord)
                m_Mesh.wedgeTexIndex[triangle] = texIndex;
            if (useColors) {
                std::uint8_t *c = m_Mesh.wedgeColors.data() + 12 * triangle;
                for (int k = 0; k < 3; ++k) {
                    for (std::size_t channel = 0; channel < channels; ++channel)
                        c[4 * k + int(channel)] = m_ColorValues[channels * polygonCorner[k] + channel];
                }
            }
        }
    }
    m_FacesDone += element.count;
    return true;
}

template <class Decoder>
bool DataParser::readStrips(Decoder &d, const PlyElement &element)
{
    // Each entry is a list of strips separated by -1; strip triangle k is (v[k], v[k+1],
    // v[k+2]), every second one turned round to keep the winding. Triangles that repeat a
    // corner only turn the strip and are left out.
    const int indexList = element.indexOf("vertex_indices");
    for (std::uint64_t i = 0; i < element.count; ++i) {
        if (i % ProgressStep == 0 && m_Progress && !m_Progress(50, "Tristrip Face Loading"))
            return abortReading();
        for (std::size_t j = 0; j < element.properties.size(); ++j) {
            const PlyProperty &p = element.properties[j];
            if (int(j) != indexList) {
                if (!skipProperty(d, element, i, p))
                    return false;
                continue;
            }
            std::uint64_t n = 1;
            if (p.isList && !readListLength(d, element, i, p, n))
                return false;
            if (!d.canHold(p.type, n))
                return entryFailure(element, i, QStringLiteral("the file ends too early"));
            std::int64_t a = -1, b = -1;
            bool odd = false;
            for (std::uint64_t k = 0; k < n; ++k) {
                std::int64_t index;
                if (!d.integer(p.type, index))
                    return entryFailure(element, i, d.problem());
                if (index == -1) {
                    a = b = -1;
                    odd = false;
                    continue;
                }
                if (index < 0 || std::uint64_t(index) >= m_VertexTotal)
                    return badVertexIndex(element, i, index);
                if (a < 0) {
                    a = index;
                    continue;
                }
                if (b < 0) {
                    b = index;
                    continue;
                }
                const std::int64_t c = index;
                if (a != b && b != c && a != c) {
                    const std::uint32_t tri[3] = {std::uint32_t(odd ? b : a), std::uint32_t(odd ? a : b), std::uint32_t(c)};
                    m_Mesh.faces.insert(m_Mesh.faces.end(), tri, tri + 3);
                    padFaceArrays(1);
                }
                a = b;
                b = c;
                odd = !odd;
            }
        }
    }
    return true;
}

template <class Decoder>
bool DataParser::skipElement(Decoder &d, const PlyElement &element)
{
    if (element.properties.empty())
        return true;
    if constexpr (Decoder::IsBinary) {
        if (!element.hasLists()) {
            const std::size_t stride = element.fixedBinarySize();
            if (element.count > d.remaining() / stride)
                return entryFailure(element, d.remaining() / stride, QStringLiteral("the file ends too early"));
            d.advance(std::size_t(element.count) * stride);
            return true;
        }
    }
    for (std::uint64_t i = 0; i < element.count; ++i) {
        for (const PlyProperty &p : element.properties) {
            if (!skipProperty(d, element, i, p))
                return false;
        }
    }
    return true;
}

/// A file's bytes in memory. Read into a block of its own rather than mapped: faulting a
/// mapped file in page by page costs more than one read into huge pages, and a mapped file
/// that another program shortens kills the reader.
class FileImage
{
public:
    /// Reads the file, at most limit bytes of it where limit is not negative. onHead, when
    /// given, is called with the first HeadBytes (or the whole file, if smaller) and the
    /// file's size before the rest is read, so that work which needs only the header can
    /// run beside the reading.
    bool open(const QString &fileName, QString &error, qint64 limit = -1,
              const std::function<void(const char *, std::size_t, std::size_t)> &onHead = {})
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            error = file.errorString();
            return false;
        }
        qint64 size = file.size();
        if (limit >= 0 && size > limit)
            size = limit;
        if (size <= 0) {
            // Pipes and special files report no size.
            m_Fallback = limit >= 0 ? file.read(limit) : file.readAll();
            m_Data = m_Fallback.constData();
            m_Size = std::size_t(m_Fallback.size());
            if (onHead)
                onHead(m_Data, m_Size, m_Size);
            return true;
        }
        const std::size_t bytes = std::size_t(size);
        m_Buffer = std::make_unique<LargeBlock<char>>(bytes);
        m_Data = m_Buffer->get();
        const std::size_t head = std::min(bytes, HeadBytes);
        m_Size = readRange(file, 0, head);
        if (onHead)
            onHead(m_Data, m_Size, bytes);
        if (m_Size == head && head < bytes)
            m_Size = head + readRest(file, head, bytes);
        return true;
    }

    const char *data() const { return m_Data; }
    std::size_t size() const { return m_Size; }

    static constexpr std::size_t HeadBytes = std::size_t(64) << 10;

private:
    /// Reads [from, to) of the file into the buffer; returns how much of it arrived (less
    /// where the file ended early or could not be read).
    std::size_t readRange(QFile &file, std::size_t from, std::size_t to)
    {
        char *const buffer = m_Buffer->get();
        std::size_t done = from;
#if defined(Q_OS_UNIX)
        const int fd = file.handle();
        while (done < to) {
            const ssize_t n = ::pread(fd, buffer + done, to - done, off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
#else
        if (!file.seek(qint64(from)))
            return 0;
        while (done < to) {
            const qint64 n = file.read(buffer + done, qint64(to - done));
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
#endif
        return done - from;
    }

    /// Reads [from, size) of the file; returns the length of the part that arrived whole
    /// from from on. Large files are read in stretches side by side: each thread's reads
    /// keep the disk busy while the others wait, and each maps its own stretch of the
    /// fresh buffer in (whole huge pages, so no two threads fault the same one).
    std::size_t readRest(QFile &file, std::size_t from, std::size_t size)
    {
#if defined(Q_OS_UNIX)
        constexpr std::size_t Stretch = qel::util::HugePageBytes;
        const std::size_t bytes = size - from;
        const std::size_t parts = qel::util::partsFor(bytes, Stretch);
        if (parts > 1) {
            const std::size_t stretches = (bytes + Stretch - 1) / Stretch;
            std::vector<std::size_t> ends(parts), reached(parts);
            for (std::size_t part = 0; part < parts; ++part)
                ends[part] = std::min(size, from + stretches * (part + 1) / parts * Stretch);
            qel::util::runParts(parts, [&](std::size_t part) {
                const std::size_t begin = part == 0 ? from : ends[part - 1];
                reached[part] = begin + readRange(file, begin, ends[part]);
            });
            // A part that fell short (the file was shortened meanwhile) ends the image.
            for (std::size_t part = 0; part < parts; ++part) {
                if (reached[part] < ends[part])
                    return reached[part] - from;
            }
            return bytes;
        }
#endif
        return readRange(file, from, size);
    }

    std::unique_ptr<LargeBlock<char>> m_Buffer;
    QByteArray m_Fallback;
    const char *m_Data = nullptr;
    std::size_t m_Size = 0;
};

} // namespace

bool PlyReader::fail(Status status, const QString &label, const QString &message)
{
    m_Status = status;
    m_Error = QStringLiteral("%1: %2").arg(label, message);
    return false;
}

bool PlyReader::readHeader(const QString &fileName, PlyHeader &header)
{
    m_Status = Status::Ok;
    m_Error.clear();
    // Headers are small: read the first megabyte, and the whole file only for a header
    // longer than that.
    constexpr qint64 HeaderPart = 1 << 20;
    for (qint64 limit : {HeaderPart, qint64(-1)}) {
        FileImage image;
        QString error;
        if (!image.open(fileName, error, limit))
            return fail(Status::CannotOpen, fileName, QStringLiteral("cannot open the file (%1)").arg(error));
        if (parsePlyHeader(image.data(), image.size(), header, error))
            return true;
        if (limit < 0 || image.size() < std::size_t(limit))
            return fail(Status::BadHeader, fileName, error);
    }
    return false;
}

bool PlyReader::read(const QString &fileName, PlyMeshData &mesh, PlyMeshSink *sink)
{
    m_Status = Status::Ok;
    m_Error.clear();
    mesh.clear();
    FileImage image;
    QString error;
    // Once the header is in, a sink can get its memory ready beside the reading of the rest:
    // mapping in the fresh memory of a large mesh costs about as long as reading its file.
    // Joined before the sink is used again, also when reading throws.
    struct Ahead
    {
        std::thread thread;
        void join()
        {
            if (thread.joinable())
                thread.join();
        }
        ~Ahead() { join(); }
    } ahead;
    auto onHead = [&](const char *head, std::size_t headBytes, std::size_t fileBytes) {
        PlyHeader header;
        QString ignored;
        std::size_t vertices = 0, triangles = 0;
        if (!sink || !parsePlyHeader(head, headBytes, header, ignored) || header.dataOffset > fileBytes
            || !promisedSinkCounts(header, fileBytes - header.dataOffset, vertices, triangles))
            return;
        try {
            ahead.thread = std::thread([sink, vertices, triangles] { sink->expect(vertices, triangles); });
        } catch (const std::system_error &) {
            // No thread to be had: begin gets the memory ready itself.
        }
    };
    const bool opened = image.open(fileName, error, -1, onHead);
    ahead.join();
    if (!opened)
        return fail(Status::CannotOpen, fileName, QStringLiteral("cannot open the file (%1)").arg(error));
    return readBuffer(image.data(), image.size(), fileName, mesh, sink);
}

bool PlyReader::readBuffer(const char *data, std::size_t size, const QString &label, PlyMeshData &mesh,
                           PlyMeshSink *sink)
{
    m_Status = Status::Ok;
    m_Error.clear();
    mesh.clear();
    PlyHeader header;
    QString error;
    if (!parsePlyHeader(data, size, header, error))
        return fail(Status::BadHeader, label, error);

    bool ok = false;
    bool aborted = false;
    bool sinkTook = false;
    // Reads the data once, offering it to into; returns whether it succeeded.
    auto parse = [&](PlyMeshSink *into) {
        try {
            DataParser parser(header, mesh, m_Progress, into);
            const char *begin = data + header.dataOffset;
            const char *end = data + size;
            ok = parser.prepare(std::size_t(end - begin));
            sinkTook = parser.toSink();
            if (ok) {
                switch (header.format) {
                case PlyFormat::Ascii: {
                    AsciiDecoder decoder(begin, end);
                    ok = parser.run(decoder);
                    break;
                }
                case PlyFormat::BinaryLittleEndian:
                case PlyFormat::BinaryBigEndian: {
                    const bool fileIsBig = header.format == PlyFormat::BinaryBigEndian;
                    if (fileIsBig == (Q_BYTE_ORDER == Q_BIG_ENDIAN)) {
                        BinaryDecoder<false> decoder(begin, end);
                        ok = parser.run(decoder);
                    } else {
                        BinaryDecoder<true> decoder(begin, end);
                        ok = parser.run(decoder);
                    }
                    break;
                }
                }
            }
            aborted = parser.aborted();
            error = parser.error();
        } catch (const std::bad_alloc &) {
            ok = false;
            error = QStringLiteral("not enough memory for the mesh");
            // The sink may have taken part of it (its begin may be what failed).
            sinkTook = into != nullptr;
        }
    };
    parse(sink);
    if (!ok && sinkTook) {
        // The sink's part is dropped; a file that left the layout, or a broken one, is read
        // again into the arrays, which finds what reading in order finds (or its error).
        sink->cancel();
        sinkTook = false;
        mesh.clear();
        if (!aborted)
            parse(nullptr);
    }
    if (!ok) {
        mesh.clear();
        return fail(aborted ? Status::Aborted : Status::BadData, label, error);
    }
    if (m_Progress && !m_Progress(100, "Face Loading")) {
        if (sinkTook)
            sink->cancel();
        mesh.clear();
        return fail(Status::Aborted, label, QStringLiteral("reading was aborted"));
    }
    return true;
}

} // namespace ply
} // namespace io
} // namespace qel
