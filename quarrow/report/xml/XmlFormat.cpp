/*
 * Converts numbers and colours between values and the text used in the report XML, sets limits on
 * stream readers and tracks the read running on the current thread. Contexts form a stack through
 * t_Current: a new one puts itself on top and remembers the one below. The static calls look at
 * the top context, or at a fallback depth kept for the thread when none is open.
 */
#include "quarrow/report/xml/XmlFormat.h"

#include <QIODevice>
#include <QXmlStreamReader>

#include <cmath>

namespace qel {
namespace diagram {
namespace report {
namespace xml {

namespace {
thread_local ReadContext *t_Current = nullptr;
// Group depth of reads without a context (an element read on its own).
thread_local int t_FallbackDepth = 0;
}

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

float toFloat(const QString &text, bool *ok)
{
    bool parsed = false;
    const float value = text.toFloat(&parsed);
    // Qt parses "nan" and "inf" successfully, so parsing alone does not prove a usable number.
    const bool good = parsed && std::isfinite(value);
    if (ok)
        *ok = good;
    return good ? value : 0.0f;
}

bool readColor(const QString &text, QColor *color)
{
    bool any = false;
    if (QColor::isValidColor(text)) {
        color->setNamedColor(text);
        any = true;
    }
    bool isNumber = false;
    // This reads back the decimal form of colorText: 2147483903 is 0x800000FF, blue with alpha
    // 128.
    const uint argb = text.toUInt(&isNumber, 10);
    if (isNumber) {
        *color = QColor::fromRgba(argb);
        any = true;
    }
    return any;
}

bool isWrittenColor(const QColor &color)
{
    return color.isValid() && color != QColor(Qt::transparent) && color.alpha() > 0;
}

QString colorText(const QColor &color)
{
    if (color.alpha() == 255)
        return color.name();
    return QString::number(color.rgba());
}

QString lineColorText(const QColor &color)
{
    return color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

void prepareReader(QXmlStreamReader &reader)
{
    reader.setEntityExpansionLimit(EntityExpansionLimit);
}

bool declaresEntities(const QXmlStreamReader &reader)
{
    return reader.tokenType() == QXmlStreamReader::DTD &&
           (!reader.entityDeclarations().isEmpty() || !reader.notationDeclarations().isEmpty() ||
            reader.text().contains(QLatin1String("<!ENTITY")));
}

qint64 remainingBytes(const QIODevice *device)
{
    if (!device || device->isSequential())
        return -1;
    return device->size() - device->pos();
}

ReadContext::ReadContext(const QString &folder) : mp_Outer(t_Current), m_Folder(folder)
{
    t_Current = this;
}

ReadContext::~ReadContext()
{
    // Contexts must end in reverse order of opening and on the same thread, or t_Current would
    // point at the wrong one.
    t_Current = mp_Outer;
}

QString ReadContext::currentFolder()
{
    return t_Current ? t_Current->m_Folder : QString();
}

bool ReadContext::enterGroup()
{
    int &depth = t_Current ? t_Current->m_GroupDepth : t_FallbackDepth;
    // A refused entry leaves the depth as it was, so call leaveGroup only after enterGroup
    // returned true.
    if (depth >= MaxGroupDepth)
        return false;
    ++depth;
    return true;
}

void ReadContext::leaveGroup()
{
    int &depth = t_Current ? t_Current->m_GroupDepth : t_FallbackDepth;
    if (depth > 0)
        --depth;
}

} // namespace xml
} // namespace report
} // namespace diagram
} // namespace qel
