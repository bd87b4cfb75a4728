/*
 * Small helpers through which the XML readers and writers share one treatment of numbers,
 * positions and refusals.
 */
#include "dunmire/grid/XmlReading.h"

#include <QXmlStreamReader>

#include <cmath>
#include <limits>

namespace qel {
namespace indentation {
namespace xml {

bool readFinite(const QStringRef &text, double *value)
{
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (!ok) {
        *value = 0.0;
        // Still a success: the caller sees 0 and cannot tell it from a written 0.
        return true;
    }
    *value = parsed;
    return std::isfinite(parsed);
}

bool readFinite(const QString &text, double *value)
{
    return readFinite(QStringRef(&text), value);
}

quint64 readIndex(const QString &text)
{
    bool ok = false;
    const quint64 index = text.trimmed().toULongLong(&ok, 10);
    // The largest value doubles as "unknown", so a document that spells out that very number reads
    // as unknown too.
    return ok ? index : std::numeric_limits<quint64>::max();
}

QString number(double value)
{
    // Negative zero compares equal to 0.0, so only signbit tells them apart.
    if (value == 0.0 && std::signbit(value))
        return QStringLiteral("-0");
    return QString::number(value, 'g', 18);
}

QString where(const QXmlStreamReader *reader)
{
    return QStringLiteral("line %1, column %2").arg(reader->lineNumber()).arg(reader->columnNumber());
}

QString elementText(QXmlStreamReader *reader)
{
    // Text inside child elements is dropped, not joined in.
    return reader->readElementText(QXmlStreamReader::SkipChildElements);
}

bool declaresEntities(const QXmlStreamReader *reader)
{
    return reader->tokenType() == QXmlStreamReader::DTD && !reader->entityDeclarations().isEmpty();
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace xml
} // namespace indentation
} // namespace qel
