/*
 * Carries arbitrary UTF-16 text through XML, including characters XML 1.0 forbids and carriage
 * returns that parsing would change. Writers put text in as it stands where it survives and
 * otherwise escape it with backslashes, leaving an "escaped" marker that the matching reader
 * checks before undoing it. Text written by one of the exact writers must therefore be read by its
 * counterpart, or the backslashes stay in it. Two further functions are lossy instead: they put
 * U+FFFD in place of what XML cannot hold and leave no marker.
 */
#include "kernel/util/io/XmlExactText.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace io {

namespace {

// Whether XML 1.0 can hold the UTF-16 unit at index i of text (a surrogate only in a pair).
bool xmlHolds(const QString &text, int i)
{
    const ushort c = text.at(i).unicode();
    if (c == 0x9 || c == 0xA || c == 0xD)
        return true;
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
        return false;
    if (QChar::isHighSurrogate(c))
        return i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode());
    if (QChar::isLowSurrogate(c))
        return i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode());
    return true;
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Undoes escape() in one pass from left to right. A backslash that starts no complete escape is
// kept as it is, so malformed input loses nothing.
QString unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        if (next == QLatin1Char('\\')) {
            out += next;
            ++i;
            continue;
        }
        if (next == QLatin1Char('u') && i + 5 < text.size()) {
            int value = 0;
            bool ok = true;
            for (int k = 2; k < 6 && ok; ++k) {
                const int digit = hexValue(text.at(i + k));
                ok = digit >= 0;
                value = value * 16 + digit;
            }
            if (ok) {
                out += QChar(ushort(value));
                // With the loop's own increment this passes all six characters. A surrogate pair
                // needs no special case, as each half is a unit of its own.
                i += 5;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Backslashes doubled; carriage returns and every character XML cannot hold as \uHHHH.
QString escape(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('\r') || !xmlHolds(text, i))
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

// A carriage return counts as not carried because XML parsers turn a raw one into a line feed.
bool xmlCarriesExactly(const QString &text)
{
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('\r') || !xmlHolds(text, i))
            return false;
    return true;
}

void writeExactTextElement(QXmlStreamWriter &writer, const QString &tag, const QString &text)
{
    if (xmlCarriesExactly(text)) {
        writer.writeTextElement(tag, text);
        return;
    }
    writer.writeStartElement(tag);
    writer.writeAttribute(QStringLiteral("escaped"), QStringLiteral("1"));
    writer.writeCharacters(escape(text));
    writer.writeEndElement();
}

QString readExactText(QXmlStreamReader &reader)
{
    const bool escaped = reader.attributes().value(QLatin1String("escaped")) == QLatin1String("1");
    // This moves the reader on to the end tag, so the marker has to be taken from the start tag's
    // attributes before it.
    const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
    return escaped ? unescape(text) : text;
}

// Carriage returns do not force escaping here, unlike in element text: the stream writer puts them
// into attributes as character references, which parsing keeps.
void writeExactAttribute(QXmlStreamWriter &writer, const QString &name, const QString &text)
{
    bool plain = true;
    for (int i = 0; i < text.size() && plain; ++i)
        plain = xmlHolds(text, i);
    if (plain) {
        writer.writeAttribute(name, text);
        return;
    }
    writer.writeAttribute(name, escape(text));
    // The marker's name is derived, "title" giving "titleescaped", so the element must not have
    // another attribute of that name.
    writer.writeAttribute(name + QStringLiteral("escaped"), QStringLiteral("1"));
}

QString readExactAttribute(const QXmlStreamAttributes &attributes, const QString &name)
{
    const QString text = attributes.value(name).toString();
    return attributes.value(name + QStringLiteral("escaped")) == QLatin1String("1") ? unescape(text) : text;
}

QString xmlAttributeText(const QString &text)
{
    QString out = text;
    for (int i = 0; i < out.size(); ++i)
        if (!xmlHolds(text, i))
            out[i] = QChar(QChar::ReplacementCharacter);
    return out;
}

// Works on bytes without decoding: in UTF-8 every byte of a multi-byte character is 0x80 or above,
// so a byte below 0x20 is a control character itself.
QByteArray xmlHoldableUtf8(const QByteArray &xml)
{
    static const QByteArray Replacement("\xEF\xBF\xBD");
    QByteArray out;
    int from = 0;
    for (int i = 0; i < xml.size(); ++i) {
        const uchar c = uchar(xml.at(i));
        if (c >= 0x20 || c == 0x9 || c == 0xA || c == 0xD)
            continue;
        if (out.isEmpty())
            out.reserve(xml.size() + 16);
        // Copies the unchanged run since the last replacement. For a, 0x01, b this appends a and
        // the three replacement bytes, then from = 2 leaves b for the final append.
        out.append(xml.constData() + from, i - from).append(Replacement);
        from = i + 1;
    }
    // Any replacement sets from to at least 1, so 0 means that nothing was replaced.
    if (from == 0)
        return xml;
    return out.append(xml.constData() + from, xml.size() - from);
}

} // namespace io
} // namespace qel
