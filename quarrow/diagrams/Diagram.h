#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrPointer.h"
#include "quarrow/models/DiagramModel.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

#include <deque>
#include <list>
#include <typeinfo>

class QPainter;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace main {
class ParameterSet;
}
namespace diagram {
namespace diagrams {

/// The base of every diagram kind and decorator. A diagram draws the values of one data
/// model over a range of time steps in diagram coordinates: pixels, origin at the
/// lower-left corner of its area, y up. The plot area starts at the plot origin and is
/// surrounded by four margins. Options are a parameter set whose parameters are bound to
/// pointer slots; after options, range or model change the owner calls updateParameters
/// (or the range calls) and then calculatePaintBaseValues before painting.
///
/// Painted on one thread at a time (the application thread or a report's); no lock.
class QUARROW_EXPORT Diagram
{
public:
    using ModelPtr = qel::util::VyrPointer<qel::diagram::model::DiagramModel>;

    struct ValueEntry
    {
        double value;
        QString text;
        QColor color;
    };

    /// The largest decimal places and line width an option may set.
    static constexpr int MaxDecimalPlaces = 12;
    static constexpr double MaxLineWidth = 100.0;

    explicit Diagram(ModelPtr model);
    virtual ~Diagram();
    Diagram(const Diagram &) = delete;
    Diagram &operator=(const Diagram &) = delete;

    virtual double getPlotWidth() = 0;
    virtual double getPlotHeight() = 0;
    virtual double getMarginLeft() { return 0; }
    virtual double getMarginRight() { return 0; }
    virtual double getMarginTop() { return 0; }
    virtual double getMarginBottom() { return 0; }
    virtual double getStepWidth(int step) = 0;
    virtual void doThePainting(QPainter *painter) = 0;
    /// Marks the size for measuring again; kinds and decorators reset their caches.
    virtual void calculatePaintBaseValues();
    virtual int getValueOption() { return m_ValueOption; }
    /// Takes over the bound option values.
    virtual void updateParameters();
    virtual std::deque<qel::main::ParameterSet *> getParameterSets();
    virtual void setRangeLimit(quint64 from, quint64 to);
    /// Re-fits the range to the model's step count.
    virtual void updateRangeLimit();
    /// The texts' font (axis labels, value labels, the legend unless it has its own size);
    /// DefaultFontPixels tall until a caller sizes it for a page.
    virtual QFont &getFont() { return m_Font; }
    static constexpr int DefaultFontPixels = 10;
    virtual const std::type_info *getTypeInfo() { return mp_TypeInfo; }
    virtual bool isLastStepOnly() { return m_LastStepOnly; }
    virtual bool isSingleStepMode() { return m_SingleStepMode; }
    virtual bool isClickable() { return m_Clickable; }
    /// A click in diagram coordinates.
    virtual void clickedAt(int x, int y);
    /// The type identities of this object and every one it wraps, innermost first.
    virtual std::list<const std::type_info *> getTypeInfos();
    virtual bool loadSection(QXmlStreamReader &reader);
    virtual bool saveSection(QXmlStreamWriter *writer);

    /// Paints with the painter's origin at the lower-left corner of the diagram's area.
    void paint(QPainter *painter);
    /// The whole pixel size, cached until calculatePaintBaseValues.
    QSize getSize();
    ModelPtr getModel() const { return m_Model; }
    quint64 getRangeFrom() const { return m_RangeFrom; }
    quint64 getRangeTo() const { return m_RangeTo; }
    bool isRangeToEnd() const { return m_RangeToEnd; }
    void setRangeToEnd(bool toEnd) { m_RangeToEnd = toEnd; }
    /// Values, texts and colours of one step for value tables: the values the bars and
    /// labels stand for, never the heights they were scaled to.
    std::deque<ValueEntry> getValues(unsigned step);
    /// Writes the whole <diagram> element: range, model, then every section.
    bool save(QXmlStreamWriter *writer);

    double getPlotX() const { return m_PlotX; }
    double getPlotY() const { return m_PlotY; }
    void setPlotOrigin(double x, double y)
    {
        m_PlotX = x;
        m_PlotY = y;
    }
    int getDecimalPlaces() const { return m_DecimalPlaces; }
    double getLineWidth() const { return m_LineWidth; }
    qel::main::ParameterSet *getOptions() const { return mp_Options; }

    /// Replaces the model without notification (splitting a diagram per model).
    void replaceModel(ModelPtr model) { m_Model = model; }

protected:
    void addDecimalPlacesOption();
    void addLineWidthOption();
    /// The sum of the step widths over the shown range.
    double rangeWidth();

    ModelPtr m_Model;
    double m_PlotX = 0;
    double m_PlotY = 0;
    int m_ValueOption = 0;
    bool m_SizeDirty = false;
    QSize m_Size;
    qel::main::ParameterSet *mp_Options;
    quint64 m_RangeFrom = 0;
    quint64 m_RangeTo = 0;
    QFont m_Font;
    const std::type_info *mp_TypeInfo = nullptr;
    bool m_LastStepOnly = false;
    bool m_RangeToEnd = false;
    bool m_SingleStepMode = false;
    bool m_Clickable = false;
    int m_DecimalPlaces = 2;
    int *mp_DecimalPlaces = nullptr;
    double m_LineWidth = 4.0;
    double *mp_LineWidth = nullptr;
};

} // namespace diagrams
} // namespace diagram
} // namespace qel
