/*
 * Holds what diagram kinds and decorators build on: a model, a half-open range of steps, a cached
 * pixel size and one owned option set. Option values arrive through pointer slots;
 * updateParameters copies them into working fields, and calculatePaintBaseValues then marks the
 * size stale so that getSize measures again from the virtual margins and plot size. Painting flips
 * the y axis and hands over to doThePainting. Saving nests the model and the option sections in
 * one element, while getValues reads the model directly and needs no painting first.
 */
#include "quarrow/diagrams/Diagram.h"

#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/util/Logger.h"
#include "quarrow/DiagramHandler.h"

#include <QCoreApplication>
#include <QPainter>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <utility>

namespace qel {
namespace diagram {
namespace diagrams {

Diagram::Diagram(ModelPtr model)
    : m_Model(model),
      mp_Options(new qel::main::ParameterSet(0, QCoreApplication::translate("Diagram", "Global options")))
{
    // The range is half-open, so ten steps give 0..10. The clamp comes before the unsigned cast,
    // because a count of -1 would otherwise turn into the largest quint64.
    m_RangeTo = m_Model ? quint64(std::max(0, m_Model->getStepCount())) : 0;
    m_Font.setPixelSize(DefaultFontPixels);
}

Diagram::~Diagram()
{
    mp_Options->recycle();
    delete mp_Options;
    m_Model = nullptr;
}

void Diagram::calculatePaintBaseValues()
{
    m_SizeDirty = true;
}

// Values from a template or a project are taken only within sound bounds: every value
// label is as long as its decimals, and a pen must have a finite width.
void Diagram::updateParameters()
{
    // A null slot or a refused value leaves the field as it was instead of clamping: 13 decimal
    // places are ignored and an earlier 2 stays.
    if (mp_DecimalPlaces && *mp_DecimalPlaces >= 0 && *mp_DecimalPlaces <= MaxDecimalPlaces)
        m_DecimalPlaces = *mp_DecimalPlaces;
    if (mp_LineWidth && std::isfinite(*mp_LineWidth) && *mp_LineWidth >= 0 && *mp_LineWidth <= MaxLineWidth)
        m_LineWidth = *mp_LineWidth;
}

std::deque<qel::main::ParameterSet *> Diagram::getParameterSets()
{
    return std::deque<qel::main::ParameterSet *>{mp_Options};
}

void Diagram::setRangeLimit(quint64 from, quint64 to)
{
    if (to < from) {
        QEL_LOG(2000, "Diagram", "Diagram::setRangeLimit: wrong range set - swapping");
        std::swap(from, to);
    }
    m_RangeFrom = from;
    m_RangeTo = to;
    // With 10 steps, 3..25 becomes 3..10 and is pinned to the end, 3..10 is pinned too, and 3..8
    // is not. A request for 15..20 ends as 9..10. Without a model the range collapses to 0..0.
    const quint64 n = m_Model ? quint64(std::max(0, m_Model->getStepCount())) : 0;
    if (m_RangeTo > n) {
        m_RangeTo = n;
        m_RangeToEnd = true;
    } else {
        m_RangeToEnd = (m_RangeTo == n);
    }
    // A range that begins past the last step keeps its last step, as a model that shrank
    // does: an inverted range would be read back as another one.
    if (m_RangeFrom > m_RangeTo)
        m_RangeFrom = m_RangeTo > 0 ? m_RangeTo - 1 : 0;
}

// With no step at all the range stays 0..0: taking one off an empty end would wrap to
// the largest step number.
void Diagram::updateRangeLimit()
{
    const quint64 n = m_Model ? quint64(std::max(0, m_Model->getStepCount())) : 0;
    // A pinned end follows a growing model: 3..10 becomes 3..12 when two steps are added, while an
    // unpinned 3..8 stays.
    if (m_RangeTo >= n || m_RangeToEnd) {
        m_RangeTo = n;
        if (m_RangeFrom > m_RangeTo)
            m_RangeFrom = m_RangeTo > 0 ? m_RangeTo - 1 : 0;
    }
    // A decorator answers isLastStepOnly with the wrapped diagram's flag, so both layers cut their
    // range the same way, 0..12 to 11..12.
    if (isLastStepOnly())
        m_RangeFrom = m_RangeTo > 0 ? m_RangeTo - 1 : 0;
}

double Diagram::rangeWidth()
{
    double width = 0;
    for (quint64 s = m_RangeFrom; s < m_RangeTo; ++s)
        width += getStepWidth(int(s));
    return width;
}

void Diagram::clickedAt(int, int)
{
}

std::list<const std::type_info *> Diagram::getTypeInfos()
{
    return std::list<const std::type_info *>{mp_TypeInfo};
}

bool Diagram::loadSection(QXmlStreamReader &reader)
{
    return mp_Options->update(reader);
}

bool Diagram::saveSection(QXmlStreamWriter *writer)
{
    writer->writeStartElement(QStringLiteral("diagramsection"));
    if (mp_TypeInfo)
        writer->writeAttribute(QStringLiteral("name"), DiagramHandler::getTypeName(mp_TypeInfo));
    const bool ok = mp_Options ? mp_Options->save(*writer) : true;
    writer->writeEndElement();
    return ok;
}

void Diagram::paint(QPainter *painter)
{
    painter->save();
    // From here y grows upwards, so code that draws text must flip the axis back locally or the
    // letters come out mirrored.
    painter->scale(1, -1);
    painter->setFont(getFont());
    painter->save();
    const QSize size = getSize();
    painter->fillRect(0, 0, size.width(), size.height(), QColor(255, 0, 0, 0));
    painter->restore();
    doThePainting(painter);
    painter->restore();
}

QSize Diagram::getSize()
{
    // An empty size is never taken from the cache, so a diagram without width or height is
    // measured on each call.
    if (!m_Size.isEmpty() && !m_SizeDirty)
        return m_Size;
    // The parts are summed before the fraction is cut off: 10.5 + 100.7 + 0 gives 111. The getters
    // are virtual, so a decorator's size includes the margins it adds.
    const int width = int(getMarginLeft() + getPlotWidth() + getMarginRight());
    const int height = int(getMarginBottom() + getPlotHeight() + getMarginTop());
    m_Size = QSize(width, height);
    m_SizeDirty = false;
    return m_Size;
}

std::deque<Diagram::ValueEntry> Diagram::getValues(unsigned step)
{
    std::deque<ValueEntry> values;
    if (!m_Model)
        return values;
    using qel::diagram::model::DiagramModel;
    const int s = int(step);
    auto colorOf = [s](DiagramModel *model, int index) {
        qel::util::VyrPointer<qel::diagram::model::ModelColor> color = model->getModelColor();
        return color ? color->getColor(s, index).color() : QColor(Qt::black);
    };
    std::deque<DiagramModel *> models;
    if (m_Model->isMulti())
        for (const auto &sub : m_Model->getDiagramModels())
            models.push_back(sub.get());
    else
        models.push_back(m_Model.get());

    // For two sub-models with 3 and 2 values at this step, option 0 yields five entries, 1 and 2
    // yield two sums, and 3 yields one sum taken from the outer model. Any other option logs and
    // returns an empty list.
    switch (getValueOption()) {
    case 0:
        for (DiagramModel *model : models) {
            const int n = model->getValueCountForStep(s);
            for (int j = 0; j < n; ++j)
                values.push_back({double(model->getBaseValue(s, j)), model->getText(s, j), colorOf(model, j)});
        }
        break;
    case 1:
    case 2:
        for (DiagramModel *model : models)
            values.push_back({double(model->getBaseSum(s)), model->getText(s, 0), colorOf(model, 0)});
        break;
    case 3:
        values.push_back({double(m_Model->getBaseSum(s)), m_Model->getText(s, 0), colorOf(m_Model.get(), 0)});
        break;
    default:
        QEL_LOG(2000, "Diagram", "Option not yet implemented!");
        break;
    }
    return values;
}

bool Diagram::save(QXmlStreamWriter *writer)
{
    writer->writeStartElement(QStringLiteral("diagram"));
    writer->writeAttribute(QStringLiteral("version"), QStringLiteral("0.1"));
    writer->writeAttribute(QStringLiteral("from"), QString::number(m_RangeFrom));
    writer->writeAttribute(QStringLiteral("to"), QString::number(m_RangeTo));
    bool ok = true;
    if (m_Model)
        ok = m_Model->save(writer);
    // Runs even after the model failed to save, so the options are still written. The call is
    // virtual: a decorator writes the wrapped layers' sections as well as its own.
    const bool sections = saveSection(writer);
    writer->writeEndElement();
    return ok && sections;
}

// Without this call mp_DecimalPlaces stays null and updateParameters keeps the initial 2.
void Diagram::addDecimalPlacesOption()
{
    auto *parameter = new qel::main::Parameter<int>(QCoreApplication::translate("Diagram", "Decimal places"),
                                                    QCoreApplication::translate("Diagram", "Decimal places"), QString(),
                                                    true);
    parameter->setDefaultParameterForDefaultGUI(QStringLiteral("2"));
    parameter->bindNativeValue(&mp_DecimalPlaces);
    mp_Options->addParameter(parameter);
}

void Diagram::addLineWidthOption()
{
    auto *parameter = new qel::main::Parameter<double>(QCoreApplication::translate("Diagram", "Line width"),
                                                       QCoreApplication::translate("Diagram", "Line width"), QString(),
                                                       true);
    parameter->setDefaultParameterForDefaultGUI(QStringLiteral("1"));
    parameter->bindNativeValue(&mp_LineWidth);
    mp_Options->addParameter(parameter);
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
