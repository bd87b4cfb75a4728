/*
 * Draws axes, scale labels, step numbers, titles and arrows around a wrapped diagram, in
 * coordinates whose y grows upwards. The constructor declares options, updateParameters takes them
 * into plain members, and calculatePaintBaseValues measures the texts and derives the plot origin,
 * which doThePainting hands to the wrapped diagram. That order matters: margins and painting read
 * what the last measuring left, and the unit texts are empty until the options are taken over.
 * Painting goes in layers, with cross beams below the wrapped diagram and axis lines and arrows
 * above it.
 */
#include "quarrow/diagrams/decorators/XYAxis.h"

#include "quarrow/diagrams/DiagramOptions.h"
#include "quarrow/diagrams/Visibility.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <climits>
#include <cmath>

namespace qel {
namespace diagram {
namespace diagrams {

namespace {
QPen solidPen(const QColor &color, double width)
{
    return QPen(QBrush(color, Qt::SolidPattern), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QString tr(const char *text)
{
    // The context is the fixed string "Diagram", not a class name, so translation files must list
    // these texts under it.
    return QCoreApplication::translate("Diagram", text);
}

/// Every how many ticks a label is written so that labels `needed` long stay apart along
/// an axis whose ticks stand `spacing` apart: 1 where every tick has room, more where a
/// page draws the texts large against the axis (labels would cover each other).
int labelStride(double needed, double spacing, int ticks)
{
    // Negated comparisons, so that a NaN spacing ends here with 1 just as a zero or negative one
    // does.
    if (!(spacing > 0.0) || !(needed > spacing))
        return 1;
    const double stride = std::ceil(needed / spacing);
    // Compared as double before the cast, since a tiny spacing can give a stride beyond int.
    // Labels needing 24 on ticks 10 apart give ceil(2.4) = 3; with only 2 ticks the result is
    // capped at 2. It is at least 1, so callers may use it as a modulus.
    return stride < double(ticks) ? int(stride) : std::max(ticks, 1);
}
} // namespace

QString XYAxis::getOptionsName()
{
    return tr("XY-axis options");
}

QString XYAxis::getXUnitName()
{
    return tr("X-axis unit");
}

QString XYAxis::getYUnitName()
{
    return tr("Y-axis unit");
}

// The three flags serve twice: they initialise the members and, as "1" or "0", the defaults of the
// matching options, so taking over unedited options keeps what the caller asked for.
XYAxis::XYAxis(Diagram *wrapped, bool showYAxis, bool crossBeams, bool axisArrows)
    : DiagramDecorator(wrapped), m_CrossBeams(crossBeams), m_ShowYAxis(showYAxis), m_AxisArrows(axisArrows)
{
    mp_TypeInfo = &typeid(XYAxis);
    // Provisional origin of 10 + 3 = 13; calculatePaintBaseValues replaces it once the texts are
    // measured.
    m_PlotX = m_OuterInset + m_XTickLength;
    m_PlotY = m_OuterInset + m_XTickLength;
    m_UnitFont.setPixelSize(DefaultUnitPixels);
    m_UnitFont.setItalic(true);

    mp_Options->setParameterSetName(getOptionsName());
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    addOption<bool>(mp_Options, tr("Show Y-axis"), tr("Show Y-axis"), flag(showYAxis), &mp_ShowYAxis);
    addOption<bool>(mp_Options, tr("Enable cross beams"), tr("Show cross beams in the diagram"), flag(crossBeams),
                    &mp_CrossBeams);
    addOption<bool>(mp_Options, tr("Enable axis arrows"), tr("Show axis arrows in the diagram"), flag(axisArrows),
                    &mp_AxisArrows);
    addOption<int>(mp_Options, tr("Cross beam count"), tr("The number of cross beams"), QStringLiteral("10"),
                   &mp_CrossBeamCount);
    addColorOption(mp_Options, tr("X-axis color"), tr("The color for the X-axis"), Qt::red, &mp_XAxisColor);
    addColorOption(mp_Options, tr("Y-axis color"), tr("The color for the Y-axis"), Qt::blue, &mp_YAxisColor);
    addColorOption(mp_Options, tr("X-unit color"), tr("The color for the X-unit text"), Qt::lightGray, &mp_XUnitColor);
    addColorOption(mp_Options, tr("Y-unit color"), tr("The color for the Y-unit text"), Qt::lightGray, &mp_YUnitColor);
    addOption<QString>(mp_Options, tr("X-axis inscription"), tr("X-axis inscription"), QString(), &mp_XInscription);
    addOption<QString>(mp_Options, tr("Y-axis inscription"), tr("Y-axis inscription"), QString(), &mp_YInscription);
    addOption<QString>(mp_Options, getXUnitName(), getXUnitName(), QStringLiteral("X"), &mp_XUnit);
    addOption<QString>(mp_Options, getYUnitName(), getYUnitName(), QStringLiteral("Y"), &mp_YUnit);
    addLineWidthOption();
}

QString XYAxis::scaleLabel(int i) const
{
    // Beam i stands for i / m_CrossBeamCount of the maximum, rounded to two decimals: beam 1 of 3
    // with a maximum of 1 gives floor(33.33 + 0.5) / 100 = 0.33. The cast to double keeps the
    // division from truncating.
    const double value = std::floor(double(i) / m_CrossBeamCount * m_YMaximum * 100 + 0.5) / 100;
    // Six significant digits at most, so 1234567 is written as 1.23457e+06.
    return QString::number(value, 'g', 6);
}

void XYAxis::calculatePaintBaseValues()
{
    DiagramDecorator::calculatePaintBaseValues();
    const QFontMetrics metrics(getFont());
    ModelPtr model = getModel();
    // Only cross beams carry scale labels; without them or without a model the maximum keeps its
    // former value.
    if (m_CrossBeams && model) {
        // The scale has to end at the same quantity as the wrapped diagram's plot height. The
        // kinds in BarDiagrams.cpp set m_ValueOption to 0 for bars, 1 for lines, 2 for stacked
        // bars and 3 for areas: single values for the first, step sums for the others.
        switch (getValueOption()) {
        case 1:
        case 2:
            m_YMaximum = model->isMulti() ? model->getMultiMaxBaseSum() : model->getMaxBaseSum();
            break;
        case 3:
            m_YMaximum = model->getMaxBaseSum();
            break;
        default:
            m_YMaximum = model->isMulti() ? model->getMultiMaxBaseValue() : model->getMaxBaseValue();
            break;
        }
        // The label width only grows: a lower maximum later keeps the plot where it was.
        for (int i = 0; i <= m_CrossBeamCount; ++i)
            m_YLabelWidth = std::max(m_YLabelWidth, double(metrics.horizontalAdvance(scaleLabel(i))));
        const QFontMetrics unitMetrics(m_UnitFont);
        const double unitWidth = unitMetrics.horizontalAdvance(m_YUnit);
        if (unitWidth + m_YUnitGap + m_ArrowWidth * 0.5 > m_YLabelWidth)
            m_YLabelWidth = unitWidth;
    }
    // A label width of 24 puts the plot at x = 24 + 10 + 10 = 44, a font height of 12 puts it at y
    // = 12 + 10 + 5 = 27. A title adds its line height and 2, here 14, giving 58 and 41.
    m_PlotX = m_YLabelWidth + m_OuterInset + m_YLabelGap;
    m_PlotY = metrics.height() + m_OuterInset + m_XLabelGap;
    if (!m_XInscription.isEmpty()) {
        m_XInscriptionInset = 2.0;
        m_XInscriptionHeight = metrics.height();
        m_PlotY += m_XInscriptionHeight + 2.0;
    } else {
        // Reset because a title present at the last measuring may have been removed since.
        m_XInscriptionInset = 0;
        m_XInscriptionHeight = 0;
    }
    if (!m_YInscription.isEmpty()) {
        m_YInscriptionInset = 2.0;
        m_YInscriptionHeight = metrics.height();
        m_PlotX += m_YInscriptionHeight + 2.0;
    } else {
        m_YInscriptionInset = 0;
        m_YInscriptionHeight = 0;
    }
    const QFontMetrics unitMetrics(m_UnitFont);
    m_XUnitWidth = unitMetrics.horizontalAdvance(m_XUnit);
    m_YUnitWidth = unitMetrics.horizontalAdvance(m_YUnit);
    // The y unit stands left of the arrow, above the top scale label (whose glyphs reach
    // up to its baseline, a sixth of a line below the plot's top, plus the ascent) with a
    // fifth of a line between them: large texts lift it above half the arrow.
    const double topLabel = -metrics.height() / 6.0 + metrics.ascent();
    // With a height of 12, an ascent of 10 and a unit descent of 2, the top label reaches -2 + 10
    // = 8 and the baseline becomes max(9, 8 + 2.4 + 2) = 12.4.
    m_YUnitBaseline = std::max(m_ArrowLength * 0.5, topLabel + metrics.height() * 0.2 + unitMetrics.descent());
    m_YUnitTop = m_YUnitBaseline + unitMetrics.ascent();
}

double XYAxis::getMarginLeft()
{
    double margin = mp_Wrapped->getMarginLeft() + m_PlotX;
    if (m_ShowYAxis) {
        margin += m_YLabelWidth;
        if (!m_YInscription.isEmpty())
            margin += 2 * m_YInscriptionInset + m_YInscriptionHeight + m_YUnitWidth;
    }
    return margin;
}

double XYAxis::getMarginRight()
{
    double margin = mp_Wrapped->getMarginRight() + m_OuterInset;
    // The x unit starts half an arrow, 9, right of the plot. The inset of 10 covers that offset,
    // so only the larger of text width and arrow length is added.
    if (m_AxisArrows)
        margin += std::max(m_XUnitWidth, m_ArrowLength);
    return margin;
}

double XYAxis::getMarginTop()
{
    // The arrow tip and the y unit stand side by side above the plot, so the higher one decides.
    return mp_Wrapped->getMarginTop() + m_OuterInset + (m_AxisArrows ? std::max(m_ArrowLength, m_YUnitTop) : 0.0);
}

double XYAxis::getMarginBottom()
{
    double margin = mp_Wrapped->getMarginBottom() + m_PlotY;
    if (!m_XInscription.isEmpty())
        margin += 2 * m_XInscriptionInset + m_XInscriptionHeight;
    return margin;
}

void XYAxis::doThePainting(QPainter *painter)
{
    // Has to come before the wrapped diagram paints, or its shapes would not line up with the axes
    // drawn here.
    mp_Wrapped->setPlotOrigin(m_PlotX, m_PlotY);
    const QFontMetrics metrics = painter->fontMetrics();
    const double plotHeight = mp_Wrapped->getPlotHeight();
    const double right = m_PlotX + mp_Wrapped->getPlotWidth();
    auto line = [painter](double x1, double y1, double x2, double y2) {
        painter->drawLine(QLine(int(x1), int(y1), int(x2), int(y2)));
    };

    painter->save();
    // Labels keep a fifth of a line between them (above one another) or half a character
    // (side by side).
    const double lineGap = metrics.height() * 0.2;
    const double sideGap = metrics.averageCharWidth() * 0.5;
    if (m_CrossBeams) {
        painter->setPen(solidPen(Qt::lightGray, m_LineWidth));
        // At a text height of 12 a label needs 14.4; 10 beams on a plot 100 high stand 10 apart,
        // so ceil(1.44) = 2 and every second beam is labelled. The ones between keep their line.
        const int every = labelStride(metrics.height() + lineGap, plotHeight / m_CrossBeamCount, m_CrossBeamCount);
        double y = m_PlotY;
        for (int i = 0; i <= m_CrossBeamCount; ++i, y += plotHeight / m_CrossBeamCount) {
            // Beam 0 coincides with the x axis drawn later, so it gets only its label.
            if (i > 0)
                line(m_PlotX - m_YTickLength, y, right, y);
            if (i % every != 0)
                continue;
            const QString label = scaleLabel(i);
            const double w = metrics.horizontalAdvance(label);
            const double h = metrics.height();
            painter->save();
            // The label ends m_OuterInset left of the plot. Its baseline lands h / 1.5 - h / 2 = h
            // / 6 below the beam, the sixth that calculatePaintBaseValues counts on for the y
            // unit, so the two places must change together.
            painter->translate(m_PlotX - w * 0.5 - m_OuterInset, y - h / 1.5);
            // Turns y back downwards for the text, which would otherwise appear mirrored.
            painter->scale(1, -1);
            painter->save();
            painter->setPen(solidPen(m_YUnitColor, m_LineWidth));
            painter->drawText(int(-w * 0.5), int(-h * 0.5), label);
            painter->restore();
            painter->restore();
        }
    }
    double x = m_PlotX;
    const quint64 from = mp_Wrapped->getRangeFrom();
    const quint64 to = mp_Wrapped->getRangeTo();
    int everyStep = 1;
    if (to > from) {
        // The widest step number against the narrowest step of the range.
        double narrowest = mp_Wrapped->getStepWidth(int(from));
        for (quint64 s = from + 1; s < to; ++s)
            narrowest = std::min(narrowest, mp_Wrapped->getStepWidth(int(s)));
        const double widest = std::max(metrics.horizontalAdvance(QString::number(from)),
                                       metrics.horizontalAdvance(QString::number(to - 1)));
        everyStep = labelStride(widest + sideGap, narrowest, int(std::min<quint64>(to - from, INT_MAX)));
    }
    for (quint64 s = from; s < to; ++s) {
        const double sw = mp_Wrapped->getStepWidth(int(s));
        // x moves to the step's right edge before anything can be skipped, so a step without a
        // number still takes its width. The tick marks that edge; the number is centred half a
        // step back.
        x += sw;
        line(x, m_PlotY, x, m_PlotY - m_XTickLength);
        // Counted from the start of the range, not from zero: from 5 with a stride of 3 the
        // numbers are 5, 8 and 11.
        if ((s - from) % quint64(everyStep) != 0)
            continue;
        const double h = metrics.height();
        if (outsideRaster(painter, QRectF(x - sw, m_PlotY - 2 * h - m_XLabelGap, sw, 2 * h)))
            continue;
        const QString label = QString::number(s);
        const double w = metrics.horizontalAdvance(label);
        painter->save();
        painter->translate(x - sw * 0.5, m_PlotY - h - m_XLabelGap);
        painter->scale(1, -1);
        painter->save();
        painter->setPen(solidPen(m_XUnitColor, m_LineWidth));
        painter->drawText(int(-w * 0.5), int(-h * 0.5), label);
        painter->restore();
        painter->restore();
    }
    painter->restore();

    mp_Wrapped->doThePainting(painter);

    if (m_ShowYAxis) {
        painter->setPen(solidPen(m_YAxisColor, m_LineWidth));
        line(m_PlotX, m_PlotY, m_PlotX, m_PlotY + plotHeight);
        line(right, m_PlotY, right, m_PlotY + plotHeight);
    }
    // This pen stays set below, so both titles are written in the x axis colour.
    painter->setPen(solidPen(m_XAxisColor, m_LineWidth));
    line(m_PlotX, m_PlotY, right, m_PlotY);

    if (!m_XInscription.isEmpty()) {
        const QSize s = mp_Wrapped->getSize();
        const double w = metrics.horizontalAdvance(m_XInscription);
        painter->save();
        painter->translate(m_PlotX + s.width() * 0.5, m_XInscriptionInset + m_XInscriptionHeight * 0.5);
        painter->scale(1, -1);
        painter->drawText(int(-w * 0.5), int(-m_XInscriptionHeight * 0.5), m_XInscription);
        painter->restore();
    }
    if (!m_YInscription.isEmpty()) {
        const QSize s = mp_Wrapped->getSize();
        const double w = metrics.horizontalAdvance(m_YInscription);
        painter->save();
        painter->translate(m_YInscriptionHeight * 0.5 + m_OuterInset, m_PlotY + s.height() * 0.5);
        // With y growing upwards, a turn by 90 degrees makes the title read from bottom to top.
        painter->rotate(90);
        painter->scale(1, -1);
        painter->drawText(int(-w * 0.5), int(-m_YInscriptionHeight * 0.5), m_YInscription);
        painter->restore();
    }

    if (m_AxisArrows) {
        painter->save();
        painter->setBrush(QBrush(Qt::black, Qt::SolidPattern));
        const QFontMetrics unitMetrics(m_UnitFont);
        const double h = metrics.height();
        // Centres the text on tx and puts its baseline h / 2 below ty. The y unit is passed with h
        // / 2 added, so its baseline lands at m_YUnitBaseline above the plot; the x unit's lands a
        // full line plus m_XUnitGap below the axis.
        auto unitText = [&](const QString &text, double tx, double ty) {
            const double w = unitMetrics.horizontalAdvance(text);
            painter->save();
            painter->setFont(m_UnitFont);
            painter->setPen(solidPen(Qt::black, m_LineWidth));
            painter->translate(tx, ty);
            painter->scale(1, -1);
            painter->drawText(int(-w * 0.5), int(h * 0.5), text);
            painter->restore();
        };
        if (m_ShowYAxis) {
            const double top = m_PlotY + plotHeight;
            line(m_PlotX, top, m_PlotX, top + m_ArrowLength);
            // The head takes the outer half of the shaft: for a length of 18 and a width of 5 it
            // runs from 9 to 18 above the plot, 2.5 to either side.
            const QPointF tri[3] = {QPointF(m_PlotX - m_ArrowWidth / 2, top + m_ArrowLength / 2),
                                    QPointF(m_PlotX, top + m_ArrowLength),
                                    QPointF(m_PlotX + m_ArrowWidth / 2, top + m_ArrowLength / 2)};
            painter->drawPolygon(tri, 3, Qt::OddEvenFill);
            const double w = unitMetrics.horizontalAdvance(m_YUnit);
            unitText(m_YUnit, m_PlotX - m_YUnitGap - m_ArrowWidth * 0.5 - w * 0.5, top + m_YUnitBaseline + h * 0.5);
        }
        line(right, m_PlotY, right + m_ArrowLength, m_PlotY);
        const QPointF tri[3] = {QPointF(right + m_ArrowLength / 2, m_PlotY + m_ArrowWidth / 2),
                                QPointF(right + m_ArrowLength, m_PlotY),
                                QPointF(right + m_ArrowLength / 2, m_PlotY - m_ArrowWidth / 2)};
        painter->drawPolygon(tri, 3, Qt::OddEvenFill);
        const double w = unitMetrics.horizontalAdvance(m_XUnit);
        unitText(m_XUnit, right + m_ArrowLength * 0.5 + w * 0.5, m_PlotY - m_XUnitGap - h * 0.5);
        painter->restore();
    }
}

// Measuring and painting read the members, not the options, so calculatePaintBaseValues has to
// follow before new texts fit the layout. A rejected beam count leaves the previous one in force,
// which also keeps zero out of the divisions by m_CrossBeamCount.
void XYAxis::updateParameters()
{
    DiagramDecorator::updateParameters();
    takeOption(mp_ShowYAxis, m_ShowYAxis);
    takeOption(mp_CrossBeams, m_CrossBeams);
    takeOption(mp_AxisArrows, m_AxisArrows);
    // A count from a template or project is taken only within 1..1000: every beam is a
    // label to measure and draw.
    if (mp_CrossBeamCount && *mp_CrossBeamCount > 0 && *mp_CrossBeamCount <= 1000)
        m_CrossBeamCount = *mp_CrossBeamCount;
    takeOption(mp_XAxisColor, m_XAxisColor);
    takeOption(mp_YAxisColor, m_YAxisColor);
    takeOption(mp_XUnitColor, m_XUnitColor);
    takeOption(mp_YUnitColor, m_YUnitColor);
    takeOption(mp_XInscription, m_XInscription);
    takeOption(mp_YInscription, m_YInscription);
    takeOption(mp_XUnit, m_XUnit);
    takeOption(mp_YUnit, m_YUnit);
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
