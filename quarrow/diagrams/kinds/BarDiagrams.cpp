/*
 * Lays out and paints a range of steps as bars side by side, stacked bars, lines or areas. Heights
 * come from the model's scaled values, while the printed labels show its base values.
 * calculatePaintBaseValues drops the cached plot sizes and, for the bar kinds, remeasures the
 * labels, so it has to run after a change of range or font and before sizes are read.
 * doThePainting then walks the half-open range from the plot origin, advancing by the widths
 * getStepWidth reports, which keeps the shapes over the step numbers XYAxis writes.
 */
#include "quarrow/diagrams/kinds/BarDiagrams.h"

#include "quarrow/diagrams/Visibility.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace qel {
namespace diagram {
namespace diagrams {

using qel::diagram::model::DiagramModel;

namespace {
/// The models drawn side by side: the sub-models of a multi model, else the model.
std::vector<DiagramModel *> barModels(DiagramModel *model)
{
    // Borrowed pointers that stay owned by the model. A null model gives an empty list, and the
    // loops of the callers then draw nothing.
    std::vector<DiagramModel *> models;
    if (!model)
        return models;
    if (model->isMulti())
        for (const auto &sub : model->getDiagramModels())
            models.push_back(sub.get());
    else
        models.push_back(model);
    return models;
}

void outlinedRect(QPainter *painter, const QRectF &rect, const QBrush &brush)
{
    // Filled first so that the outline stays on top. drawRects also fills with the painter's
    // current brush, so callers rely on none being set.
    painter->fillRect(rect, brush);
    painter->drawRects(&rect, 1);
}
} // namespace

double largestStepHeight(DiagramModel *model)
{
    // Starting at 0 means a null model, an empty one or one with only negative sums yields 0.
    double largest = 0;
    if (!model)
        return largest;
    const int steps = model->getStepCount();
    for (int s = 0; s < steps; ++s) {
        double sum = 0;
        const int n = model->getValueCountForStep(s);
        for (int j = 0; j < n; ++j)
            sum += model->getValue(s, j);
        largest = std::max(largest, sum);
    }
    return largest;
}

// Bar ----------------------------------------------------------------------------------------

BarDiagram::BarDiagram(ModelPtr model) : Diagram(model)
{
    mp_TypeInfo = &typeid(BarDiagram);
    // XYAxis scales this option to the largest single value, as getPlotHeight does here.
    m_ValueOption = 0;
    addDecimalPlacesOption();
}

double BarDiagram::getStepWidth(int step)
{
    const int n = m_Model ? m_Model->getValueCountForStep(step) : 0;
    // Three values take 3 * 30 - 10 + 40 = 120. A step without values still gets one slot, 20 + 40
    // = 60, and doThePainting has to leave the same room.
    return std::max(n, 1) * (m_BarWidth + m_BarGap) - m_BarGap + m_StepGap;
}

double BarDiagram::getPlotWidth()
{
    return rangeWidth();
}

double BarDiagram::getPlotHeight()
{
    // Unset is -1 here, because 0 is a valid height.
    if (m_PlotHeightCache >= 0)
        return m_PlotHeightCache;
    // The largest scaled value of all steps: the largest raw value times the rate.
    m_PlotHeightCache = m_Model ? std::max(0.0, double(m_Model->getMaxBaseValue()) * m_Model->getScaleRate()) : 0.0;
    return m_PlotHeightCache;
}

void BarDiagram::calculatePaintBaseValues()
{
    Diagram::calculatePaintBaseValues();
    m_PlotHeightCache = -1;
    // Measured in the font they are drawn in (a report page enlarges it).
    m_ShowLabels = ValueLabel::fitsBesideBars(getFont(), m_BarWidth + m_BarGap);
    // Depends on m_ShowLabels set just before. The text's width is reserved as height in
    // getMarginTop; hidden labels reserve nothing.
    m_LabelHeight = m_Model && m_ShowLabels ? ValueLabel::getWidth(getFont(), m_Model->getMaxBaseValue(), m_DecimalPlaces)
                                            : 0;
}

void BarDiagram::doThePainting(QPainter *painter)
{
    if (!m_Model)
        return;
    // Half the step gap goes before the first bar, which centres the bars of a step between its
    // ticks. With the plot at 0, two bars move x from 20 to 80, then -10 + 40 gives 110: 90
    // further, exactly getStepWidth.
    double x = m_PlotX + m_StepGap * 0.5;
    for (quint64 step = m_RangeFrom; step < m_RangeTo; ++step) {
        const int s = int(step);
        const int n = m_Model->getValueCountForStep(s);
        // A step wholly beside a raster device is only stepped over.
        const double width = std::max(n, 1) * (m_BarWidth + m_BarGap);
        // The rectangle is practically unbounded in y, so only the horizontal position decides.
        // Skipping must advance x just as drawing does, or the later steps would shift.
        if (outsideRaster(painter, QRectF(x, -1e7, width + m_LabelOffset + 20, 2e7))) {
            x += width - m_BarGap + m_StepGap;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const double v = m_Model->getValue(s, i);
            outlinedRect(painter, QRectF(x, m_PlotY, m_BarWidth, v), m_Model->getColor(s, i));
            if (m_ShowLabels)
                m_ValueLabel.drawValueLabel(painter, m_Model->getBaseValue(s, i), v + m_PlotY + m_LabelOffset, x,
                                            m_BarWidth, m_DecimalPlaces);
            x += m_BarWidth + m_BarGap;
        }
        if (n == 0)
            x += m_BarWidth + m_BarGap;
        x -= m_BarGap;
        x += m_StepGap;
    }
}

// Stacked bar --------------------------------------------------------------------------------

StackedBarDiagram::StackedBarDiagram(ModelPtr model) : Diagram(model)
{
    mp_TypeInfo = &typeid(StackedBarDiagram);
    // XYAxis scales this option to step sums, which is what a stacked bar's height shows.
    m_ValueOption = 2;
    addDecimalPlacesOption();
}

double StackedBarDiagram::getStepWidth(int)
{
    // Every step is equally wide, so one cached number serves them all: three sub-models give 3 *
    // 30 - 10 + 40 = 120, a single model 20 + 40 = 60.
    if (m_StepWidthCache <= 0) {
        if (m_Model && m_Model->isMulti()) {
            const double m = double(m_Model->getDiagramModels().size());
            m_StepWidthCache = m * (m_BarGap + m_BarWidth) - m_BarGap + m_StepGap;
        } else {
            m_StepWidthCache = m_BarWidth + m_StepGap;
        }
    }
    return m_StepWidthCache;
}

double StackedBarDiagram::getPlotWidth()
{
    if (m_PlotWidthCache <= 0)
        m_PlotWidthCache = rangeWidth();
    return m_PlotWidthCache;
}

double StackedBarDiagram::getPlotHeight()
{
    if (m_PlotHeightCache <= 0 && m_Model)
        m_PlotHeightCache = m_Model->isMulti() ? m_Model->getMultiMaxSum() : largestStepHeight(m_Model.get());
    return m_PlotHeightCache;
}

void StackedBarDiagram::calculatePaintBaseValues()
{
    Diagram::calculatePaintBaseValues();
    m_PlotWidthCache = 0;
    m_PlotHeightCache = 0;
    // Measured in the font they are drawn in (a report page enlarges it).
    m_ShowLabels = ValueLabel::fitsBesideBars(getFont(), m_BarWidth + m_BarGap);
    // A label shows the sum of its bar, so the largest sum is measured, not the largest value.
    if (m_Model)
        m_LabelHeight = m_ShowLabels ? ValueLabel::getWidth(getFont(),
                                                            m_Model->isMulti() ? m_Model->getMultiMaxBaseSum()
                                                                               : m_Model->getMaxBaseSum(),
                                                            m_DecimalPlaces)
                                     : 0;
}

void StackedBarDiagram::doThePainting(QPainter *painter)
{
    const std::vector<DiagramModel *> bars = barModels(m_Model.get());
    double start = m_PlotX + m_StepGap * 0.5;
    for (quint64 step = m_RangeFrom; step < m_RangeTo; ++step) {
        const int s = int(step);
        double x = start;
        if (outsideRaster(painter, QRectF(x, -1e7, getStepWidth(s) + 20, 2e7))) {
            start += getStepWidth(s);
            continue;
        }
        // Each bar starts again at m_PlotY. Values 30 and 20 over an origin of 27 give pieces at
        // 27 and 57 and a label at 50 + 27 + 4 = 81.
        for (DiagramModel *bar : bars) {
            double y = m_PlotY;
            double scaled = 0;
            double raw = 0;
            const int n = bar->getValueCountForStep(s);
            for (int j = 0; j < n; ++j) {
                const double v = bar->getValue(s, j);
                outlinedRect(painter, QRectF(x, y, m_BarWidth, v), bar->getColor(s, j));
                y += v;
                scaled += v;
                raw += bar->getBaseValue(s, j);
            }
            // A bar whose base values add up to zero or less gets no label.
            if (raw > 0 && m_ShowLabels)
                m_ValueLabel.drawValueLabel(painter, raw, scaled + m_PlotY + m_LabelOffset, x, m_BarWidth,
                                            m_DecimalPlaces);
            x += m_BarWidth + m_BarGap;
        }
        start += getStepWidth(s);
    }
}

// Line -----------------------------------------------------------------------------------------

LineDiagram::LineDiagram(ModelPtr model) : Diagram(model)
{
    mp_TypeInfo = &typeid(LineDiagram);
    m_ValueOption = 1;
    addLineWidthOption();
}

double LineDiagram::getPlotWidth()
{
    // The comparison guards the unsigned subtraction, which would wrap to a huge width for a
    // reversed range. Seven steps give 7 * 60 = 420.
    if (m_PlotWidthCache <= 0)
        m_PlotWidthCache = double(m_RangeTo > m_RangeFrom ? m_RangeTo - m_RangeFrom : 0) * getStepWidth(0);
    return m_PlotWidthCache;
}

double LineDiagram::getPlotHeight()
{
    if (m_PlotHeightCache <= 0 && m_Model)
        m_PlotHeightCache = m_Model->isMulti() ? m_Model->getMultiMaxSum() : largestStepHeight(m_Model.get());
    return m_PlotHeightCache;
}

void LineDiagram::calculatePaintBaseValues()
{
    Diagram::calculatePaintBaseValues();
    m_PlotWidthCache = 0;
    m_PlotHeightCache = 0;
}

void LineDiagram::doThePainting(QPainter *painter)
{
    if (m_RangeTo <= m_RangeFrom)
        return;
    const std::vector<DiagramModel *> lines = barModels(m_Model.get());
    painter->save();
    // Points lie in the middle of their steps. The loop begins at the second step and joins it to
    // the one before, so a range of one step draws nothing.
    double x = m_PlotX + getStepWidth(int(m_RangeFrom)) * 0.5;
    for (quint64 step = m_RangeFrom + 1; step < m_RangeTo; ++step) {
        const int s = int(step);
        const double sw = getStepWidth(s);
        for (DiagramModel *line : lines) {
            // Only the colour of the first value's brush is taken, so a line keeps one solid
            // colour across all steps.
            painter->setPen(QPen(QBrush(line->getColor(0, 0).color(), Qt::SolidPattern), m_LineWidth, Qt::SolidLine,
                                 Qt::RoundCap, Qt::RoundJoin));
            painter->drawLine(QLine(int(x), int(m_PlotY + line->getSum(s - 1)), int(x + sw),
                                    int(m_PlotY + line->getSum(s))));
        }
        x += sw;
    }
    painter->restore();
}

// Area -----------------------------------------------------------------------------------------

AreaDiagram::AreaDiagram(ModelPtr model) : Diagram(model)
{
    mp_TypeInfo = &typeid(AreaDiagram);
    m_ValueOption = 3;
}

double AreaDiagram::getPlotWidth()
{
    if (m_PlotWidthCache <= 0)
        m_PlotWidthCache = double(m_RangeTo > m_RangeFrom ? m_RangeTo - m_RangeFrom : 0) * getStepWidth(0);
    return m_PlotWidthCache;
}

double AreaDiagram::getPlotHeight()
{
    if (m_PlotHeightCache <= 0 && m_Model)
        m_PlotHeightCache = m_Model->getMaxSum();
    return m_PlotHeightCache;
}

void AreaDiagram::calculatePaintBaseValues()
{
    // Unlike the other kinds, this does not call Diagram::calculatePaintBaseValues but raises
    // m_SizeDirty itself, so work added to the base method does not reach area diagrams.
    m_PlotWidthCache = 0;
    m_PlotHeightCache = 0;
    m_SizeDirty = true;
}

void AreaDiagram::doThePainting(QPainter *painter)
{
    // An empty range has to leave here, since the unsigned m_RangeTo - m_RangeFrom - 1 below would
    // wrap.
    if (!m_Model || m_RangeTo <= m_RangeFrom)
        return;
    const double sw = getStepWidth(0);
    const double first = m_PlotX + sw * 0.5;
    // Four steps of 60 with the first centre at 30 end at 30 + 3 * 60 = 210.
    const double last = first + double(m_RangeTo - m_RangeFrom - 1) * sw;
    painter->save();
    if (m_Model->isMulti()) {
        const auto &subs = m_Model->getDiagramModels();
        std::vector<QPainterPath> paths(subs.size());
        for (QPainterPath &path : paths)
            path.moveTo(first, m_PlotY);
        double x = first;
        for (quint64 step = m_RangeFrom; step < m_RangeTo; ++step, x += sw) {
            // Path j follows the sum of sub-models 0 to j: step sums of 5, 3 and 2 give heights of
            // 5, 8 and 10.
            double cumulative = 0;
            for (size_t j = 0; j < subs.size(); ++j) {
                cumulative += subs[j]->getSum(int(step));
                paths[j].lineTo(x, m_PlotY + cumulative);
            }
        }
        // Painted from the last path to the first: with sums that are not negative the highest
        // area comes first, and each lower one covers it down to its own band. The index is
        // unsigned, hence the test before the decrement.
        for (size_t j = paths.size(); j-- > 0;) {
            paths[j].lineTo(last, m_PlotY);
            paths[j].closeSubpath();
            painter->drawPath(paths[j]);
            painter->fillPath(paths[j], QBrush(subs[j]->getColor(0, 0).color(), Qt::SolidPattern));
        }
    } else {
        QPainterPath path;
        path.moveTo(first, m_PlotY);
        double x = first;
        for (quint64 step = m_RangeFrom; step < m_RangeTo; ++step, x += sw) {
            double sum = 0;
            const int n = m_Model->getValueCountForStep(int(step));
            for (int j = 0; j < n; ++j)
                sum += m_Model->getValue(int(step), j);
            path.lineTo(x, m_PlotY + sum);
        }
        // Drops from the last point to the base line; closing the path then runs back along it to
        // the start.
        path.lineTo(last, m_PlotY);
        path.closeSubpath();
        painter->drawPath(path);
        painter->fillPath(path, QBrush(Qt::red, Qt::SolidPattern));
    }
    painter->restore();
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
