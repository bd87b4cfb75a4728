/*
 * Turns the text at the start of a PLY buffer into a PlyHeader and answers size and lookup
 * questions about the declared elements. parsePlyHeader goes line by line: an element line opens a
 * new entry and the property lines after it attach to the latest one, so the order of the text
 * becomes the order in which the data is decoded. The first problem ends the parse with a message.
 * The size methods let the reader compare the declared counts with the bytes present before it
 * allocates.
 */
#include "vannet/ply/PlyHeader.h"

#include <charconv>
#include <cstring>

namespace qel {
namespace io {
namespace ply {

// The match is exact and case-sensitive; of two properties with the same name the first one is
// found.
int PlyElement::indexOf(const char *propertyName) const
{
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (properties[i].name == propertyName)
            return int(i);
    }
    return -1;
}

bool PlyElement::hasLists() const
{
    for (const PlyProperty &p : properties) {
        if (p.isList)
            return true;
    }
    return false;
}

// A list adds only its count field, as if it were empty, so with lists this is a lower bound and
// not a stride. Three floats and a uchar give 13 bytes; a list with a uchar count adds 1.
std::size_t PlyElement::fixedBinarySize() const
{
    std::size_t size = 0;
    for (const PlyProperty &p : properties)
        size += p.isList ? plyScalarSize(p.countType) : plyScalarSize(p.type);
    return size;
}

std::size_t PlyElement::minimalSize(PlyFormat format) const
{
    // For ASCII, three properties give 6 bytes. The last value of a file may lack its separator,
    // which is why DataParser::prepare grants ASCII data one extra byte.
    if (format != PlyFormat::Ascii)
        return fixedBinarySize();
    // Every value is at least one character and one separator.
    return properties.size() * 2;
}

std::uint64_t PlyHeader::totalCount(const char *elementName) const
{
    std::uint64_t sum = 0;
    for (const PlyElement &e : elements) {
        if (e.name == elementName)
            sum += e.count;
    }
    return sum;
}

namespace {

// simplified() turns tabs and runs of blanks into single spaces; a blank line still splits into
// one empty piece, which is dropped so that the caller sees an empty list.
QList<QByteArray> splitWords(const QByteArray &line)
{
    QList<QByteArray> words;
    for (const QByteArray &w : line.simplified().split(' ')) {
        if (!w.isEmpty())
            words.append(w);
    }
    return words;
}

bool parseCount(const QByteArray &text, std::uint64_t &value)
{
    const char *begin = text.constData();
    const char *end = begin + text.size();
    if (begin == end || *begin == '-' || *begin == '+')
        return false;
    const auto result = std::from_chars(begin, end, value);
    // The whole word has to be digits: "12x" stops at the x and is refused, and a number beyond 64
    // bits comes back as an error.
    return result.ec == std::errc() && result.ptr == end;
}

QString quoted(const QByteArray &text)
{
    return QLatin1Char('\'') + QString::fromLatin1(text) + QLatin1Char('\'');
}

} // namespace

bool parsePlyHeader(const char *data, std::size_t size, PlyHeader &header, QString &error)
{
    // A reused header carries nothing over; after a failure it holds whatever was parsed up to
    // that point.
    header = PlyHeader();
    std::size_t pos = 0;
    int lineNo = 0;
    bool formatSeen = false;

    // Captures lineNo by reference, so the message names the line being parsed at the time of the
    // call.
    auto fail = [&](const QString &message) {
        error = QStringLiteral("header line %1: %2").arg(lineNo).arg(message);
        return false;
    };

    while (true) {
        if (pos >= size) {
            error = lineNo == 0 ? QStringLiteral("the file is empty")
                                : QStringLiteral("the header has no 'end_header' line");
            return false;
        }
        const void *nl = std::memchr(data + pos, '\n', size - pos);
        // An unfinished last line is an error even if it reads "end_header". PlyReader::readHeader
        // relies on a cut-off header failing here: it then tries again with the whole file.
        if (!nl) {
            ++lineNo;
            return fail(QStringLiteral("the header has no 'end_header' line"));
        }
        const std::size_t lineEnd = std::size_t(static_cast<const char *>(nl) - data);
        std::size_t contentEnd = lineEnd;
        // Headers written on Windows end their lines with CR LF; the CR belongs to the line
        // end, never to the binary data behind "end_header".
        if (contentEnd > pos && data[contentEnd - 1] == '\r')
            --contentEnd;
        const QByteArray line(data + pos, int(contentEnd - pos));
        pos = lineEnd + 1;
        ++lineNo;

        if (lineNo == 1) {
            if (line.trimmed() != "ply") {
                error = QStringLiteral("not a PLY file (it does not start with 'ply')");
                return false;
            }
            continue;
        }

        const QList<QByteArray> words = splitWords(line);
        if (words.isEmpty())
            continue;
        const QByteArray &keyword = words.first();

        if (keyword == "comment") {
            // 7 is the length of "comment", as 8 is that of "obj_info" below. The text is cut from
            // the line and not from the words, so its inner spacing survives.
            header.comments.append(line.trimmed().mid(7).trimmed());
        } else if (keyword == "obj_info") {
            header.objInfos.append(line.trimmed().mid(8).trimmed());
        } else if (keyword == "format") {
            if (formatSeen)
                return fail(QStringLiteral("a second 'format' line"));
            if (words.size() < 2)
                return fail(QStringLiteral("the format line names no format"));
            if (words[1] == "ascii")
                header.format = PlyFormat::Ascii;
            else if (words[1] == "binary_little_endian")
                header.format = PlyFormat::BinaryLittleEndian;
            else if (words[1] == "binary_big_endian")
                header.format = PlyFormat::BinaryBigEndian;
            else
                return fail(QStringLiteral("unknown format %1").arg(quoted(words[1])));
            // The version may be missing; where present, only its first character is checked.
            if (words.size() >= 3 && !words[2].startsWith("1"))
                return fail(QStringLiteral("unsupported format version %1").arg(quoted(words[2])));
            formatSeen = true;
        } else if (keyword == "element") {
            if (words.size() != 3)
                return fail(QStringLiteral("an element line needs a name and a count"));
            PlyElement element;
            element.name = words[1];
            element.headerLine = lineNo;
            if (!parseCount(words[2], element.count))
                return fail(QStringLiteral("element %1 has an invalid count %2")
                                .arg(quoted(words[1]), quoted(words[2])));
            // Stored without properties; the property lines that follow are added to this last
            // entry.
            header.elements.push_back(element);
        } else if (keyword == "property") {
            if (header.elements.empty())
                return fail(QStringLiteral("a property before any element"));
            PlyProperty property;
            // "property list uchar int vertex_indices" makes five words, with the count type, item
            // type and name at 2, 3 and 4; a scalar makes three.
            if (words.size() >= 2 && words[1] == "list") {
                if (words.size() != 5)
                    return fail(QStringLiteral("a list property needs a count type, an item type and a name"));
                property.isList = true;
                property.countType = plyScalarTypeFromName(words[2]);
                if (!plyIsIntegerType(property.countType))
                    return fail(QStringLiteral("unknown list count type %1").arg(quoted(words[2])));
                property.type = plyScalarTypeFromName(words[3]);
                if (property.type == PlyScalarType::Invalid)
                    return fail(QStringLiteral("unknown list item type %1").arg(quoted(words[3])));
                property.name = words[4];
            } else {
                if (words.size() != 3)
                    return fail(QStringLiteral("a property needs a type and a name"));
                property.type = plyScalarTypeFromName(words[1]);
                if (property.type == PlyScalarType::Invalid)
                    return fail(QStringLiteral("unknown property type %1").arg(quoted(words[1])));
                property.name = words[2];
            }
            header.elements.back().properties.push_back(property);
        } else if (keyword == "end_header") {
            // The format line may stand anywhere before this one, so only here is it certain to be
            // absent.
            if (!formatSeen)
                return fail(QStringLiteral("the header has no 'format' line"));
            // pos is already past this line's newline, so binary data that begins with a byte like
            // a line break is not eaten.
            header.dataOffset = pos;
            header.lineCount = lineNo;
            return true;
        } else {
            return fail(QStringLiteral("unknown header keyword %1").arg(quoted(keyword)));
        }
    }
}

} // namespace ply
} // namespace io
} // namespace qel
