#include "kestovar/io/PreReadLists.h"

#include <QXmlStreamReader>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

// The scan walks the markup of the document: every "<" outside an attribute value starts
// a tag, as the XML reader sees it once comments, CDATA sections, document types and
// processing instructions are refused. A tag the scan cannot follow refuses the whole
// document; what the scan lets through unread (names, attribute values, text) stays in
// the taken document for the XML reader to check.

namespace qel {
namespace collision {
namespace xml {

const char PreReadLists::MarkerAttribute[] = "qel-prereadlist";

namespace {

thread_local const PreReadLists *t_Current = nullptr;

const char Declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
/// The writer's indices are mesh indices; 18 digits never overflow a long.
constexpr std::ptrdiff_t MaxIndexDigits = 18;
/// Longer numbers than the writer's 18 significant digits with a sign and an exponent.
constexpr std::ptrdiff_t MaxNumberLength = 40;

enum class Kind { Other, Faces, DistanceField, VertexAdjacency };

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// Whether c may continue a name as far as finding its end goes (the reader checks names).
bool isNameByte(char c)
{
    return !isSpace(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// A cursor over the document's bytes; every step checks the end.
struct Scan
{
    const char *p;
    const char *end;

    bool literal(const char *text, std::size_t size)
    {
        if (std::size_t(end - p) < size || std::memcmp(p, text, size) != 0)
            return false;
        p += size;
        return true;
    }
    template <std::size_t N>
    bool literal(const char (&text)[N])
    {
        return literal(text, N - 1);
    }
    bool spaces()
    {
        const char *start = p;
        while (p < end && isSpace(*p))
            ++p;
        return p != start;
    }
    /// A name's bytes; false when there are none.
    bool name(const char **begin)
    {
        *begin = p;
        while (p < end && isNameByte(*p))
            ++p;
        return p != *begin;
    }
};

struct StartTag
{
    const char *name = nullptr;
    std::size_t nameSize = 0;
    const char *close = nullptr; ///< its ">", or the "/" of "/>"
    bool empty = false;
};

/// A start or empty-element tag from its "<" on; false when it is not in the plain form.
bool startTag(Scan &scan, StartTag *tag)
{
    ++scan.p; // "<"
    if (!scan.name(&tag->name))
        return false;
    tag->nameSize = std::size_t(scan.p - tag->name);
    for (;;) {
        const bool spaced = scan.spaces();
        if (scan.p == scan.end)
            return false;
        if (*scan.p == '>' || *scan.p == '/') {
            tag->close = scan.p;
            tag->empty = *scan.p == '/';
            return scan.literal(tag->empty ? "/>" : ">", tag->empty ? 2 : 1);
        }
        const char *attribute = nullptr;
        if (!spaced || !scan.name(&attribute))
            return false;
        // A document may not mark a list itself.
        const std::size_t size = std::size_t(scan.p - attribute);
        if (size == sizeof(PreReadLists::MarkerAttribute) - 1
            && std::memcmp(attribute, PreReadLists::MarkerAttribute, size) == 0)
            return false;
        scan.spaces();
        if (!scan.literal("="))
            return false;
        scan.spaces();
        if (scan.p == scan.end || (*scan.p != '"' && *scan.p != '\''))
            return false;
        const char quote = *scan.p++;
        const auto *closing = static_cast<const char *>(std::memchr(scan.p, quote, std::size_t(scan.end - scan.p)));
        if (!closing || std::memchr(scan.p, '<', std::size_t(closing - scan.p)))
            return false;
        scan.p = closing + 1;
    }
}

/// An end tag from its "<" on.
bool endTag(Scan &scan)
{
    scan.p += 2; // "</"
    const char *name = nullptr;
    if (!scan.name(&name))
        return false;
    scan.spaces();
    return scan.literal(">");
}

Kind kindOf(const StartTag &tag)
{
    const QByteArray name = QByteArray::fromRawData(tag.name, int(tag.nameSize));
    if (name == "faces")
        return Kind::Faces;
    if (name == "distancefield")
        return Kind::DistanceField;
    if (name == "vertexadjacency")
        return Kind::VertexAdjacency;
    return Kind::Other;
}

/// An index as written, up to its closing quote (taken).
bool index(Scan &scan, long *value)
{
    const char *start = scan.p;
    long read = 0;
    while (scan.p < scan.end && isDigit(*scan.p) && scan.p - start < MaxIndexDigits)
        read = 10 * read + (*scan.p++ - '0');
    if (scan.p == start || !scan.literal("\""))
        return false;
    *value = read;
    return true;
}

/// A distance as written ("-"? digits ("." digits)? (e sign? digits)?), up to its closing
/// quote (taken); false for any other form and for numbers that do not read as a normal
/// finite double or zero.
bool distance(Scan &scan, double *value)
{
    const char *start = scan.p;
    const char *p = start;
    const auto digits = [&p, &scan] {
        const char *first = p;
        while (p < scan.end && isDigit(*p))
            ++p;
        return p != first;
    };
    if (p < scan.end && *p == '-')
        ++p;
    if (!digits())
        return false;
    if (p < scan.end && *p == '.') {
        ++p;
        if (!digits())
            return false;
    }
    if (p < scan.end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < scan.end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return false;
    }
    if (p - start > MaxNumberLength || p == scan.end || *p != '"')
        return false;
    double read = 0.0;
    const std::from_chars_result result = std::from_chars(start, p, read);
    if (result.ec != std::errc() || result.ptr != p || !std::isfinite(read)
        || (read != 0.0 && std::fabs(read) < DBL_MIN))
        return false;
    *value = read;
    scan.p = p + 1;
    return true;
}

/// The items of a list from after its start tag to its end tag (left for the caller),
/// appended; false when anything else stands there.
bool items(Scan &scan, Kind kind, std::vector<long> *indices, std::vector<double> *distances)
{
    const char *const closing = kind == Kind::Faces           ? "</faces>"
                                : kind == Kind::DistanceField ? "</distancefield>"
                                                              : "</vertexadjacency>";
    const std::size_t closingSize = std::strlen(closing);
    for (;;) {
        if (std::size_t(scan.end - scan.p) >= closingSize && std::memcmp(scan.p, closing, closingSize) == 0)
            return true;
        long idx = 0;
        if (kind == Kind::Faces) {
            if (!scan.literal("<face idx=\"") || !index(scan, &idx) || !scan.literal("/>"))
                return false;
        } else {
            if (!scan.literal("<vertex idx=\"") || !index(scan, &idx))
                return false;
            if (kind == Kind::DistanceField) {
                double d = 0.0;
                if (!scan.literal(" distance=\"") || !distance(scan, &d))
                    return false;
                distances->push_back(d);
            }
            if (!scan.literal("/>"))
                return false;
        }
        indices->push_back(idx);
    }
}

} // namespace

QByteArray PreReadLists::take(const QByteArray &document)
{
    const auto refuse = [this] {
        m_Lists.clear();
        m_Indices.clear();
        m_Distances.clear();
        return QByteArray();
    };
    refuse();
    if (!document.startsWith(Declaration))
        return QByteArray();
    Scan scan{document.constData() + sizeof(Declaration) - 1, document.constData() + document.size()};
    QByteArray taken;
    taken.reserve(document.size());
    const char *copied = document.constData(); // the bytes before it are in taken
    for (;;) {
        const auto *open = static_cast<const char *>(std::memchr(scan.p, '<', std::size_t(scan.end - scan.p)));
        if (!open)
            break;
        scan.p = open;
        if (scan.end - open < 2 || open[1] == '!' || open[1] == '?')
            return refuse();
        if (open[1] == '/') {
            if (!endTag(scan))
                return refuse();
            continue;
        }
        StartTag tag;
        if (!startTag(scan, &tag))
            return refuse();
        const Kind kind = tag.empty ? Kind::Other : kindOf(tag);
        if (kind == Kind::Other)
            continue;
        const Span span{m_Indices.size(), 0, m_Distances.size(), kind == Kind::DistanceField};
        if (!items(scan, kind, &m_Indices, &m_Distances))
            return refuse();
        if (m_Indices.size() == span.first)
            continue; // "<faces ...></faces>": nothing to take
        taken.append(copied, int(tag.close - copied));
        taken.append(' ').append(MarkerAttribute).append("=\"").append(QByteArray::number(qulonglong(m_Lists.size())));
        taken.append("\">");
        copied = scan.p; // the end tag, kept
        m_Lists.push_back(Span{span.first, m_Indices.size() - span.first, span.firstDistance, span.distances});
    }
    if (m_Lists.empty())
        return refuse();
    taken.append(copied, int(scan.end - copied));
    return taken;
}

PreReadLists::List PreReadLists::list(std::size_t n) const
{
    const Span &span = m_Lists[n];
    List list;
    list.indices = m_Indices.data() + span.first;
    list.distances = span.distances ? m_Distances.data() + span.firstDistance : nullptr;
    list.size = span.size;
    return list;
}

PreReadLists::Use::Use(const PreReadLists &lists) : mp_Previous(t_Current)
{
    t_Current = &lists;
}

PreReadLists::Use::~Use()
{
    t_Current = mp_Previous;
}

PreReadLists::List PreReadLists::marked(const QXmlStreamReader *reader)
{
    const PreReadLists *lists = t_Current;
    if (!lists)
        return List();
    bool ok = false;
    const uint number = reader->attributes().value(QLatin1String(MarkerAttribute)).toUInt(&ok);
    return ok && number < lists->m_Lists.size() ? lists->list(number) : List();
}

} // namespace xml
} // namespace collision
} // namespace qel
