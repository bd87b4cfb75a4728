#pragma once

#include "quarrow/diagrams/decorators/DiagramDecorator.h"

#include <utility>

namespace qel {
namespace diagram {
namespace diagrams {

/// Axes around a diagram: the y scale with cross beams and labels, step numbers under
/// the x axis, axis titles, unit texts and arrows. It places the wrapped diagram's plot
/// origin before painting it.
class QUARROW_EXPORT XYAxis : public DiagramDecorator
{
public:
    XYAxis(Diagram *wrapped, bool showYAxis, bool crossBeams, bool axisArrows);

    double getMarginLeft() override;
    double getMarginRight() override;
    double getMarginTop() override;
    double getMarginBottom() override;
    void calculatePaintBaseValues() override;
    void doThePainting(QPainter *painter) override;
    void updateParameters() override;

    static QString getOptionsName();
    static QString getXUnitName();
    static QString getYUnitName();

    double getYMaximum() const { return m_YMaximum; }
    double getYLabelWidth() const { return m_YLabelWidth; }
    int getCrossBeamCount() const { return m_CrossBeamCount; }
    /// The unit texts' height in diagram units (DefaultUnitPixels until set); takes effect
    /// with the next calculatePaintBaseValues.
    void setUnitPixelSize(int pixels) { m_UnitFont.setPixelSize(pixels); }
    int getUnitPixelSize() const { return m_UnitFont.pixelSize(); }
    static constexpr int DefaultUnitPixels = 8;
    /// The colours of the step numbers under the x axis and of the y scale labels ("X-unit
    /// color", "Y-unit color"); set until the options are taken over again.
    std::pair<QColor, QColor> getLabelColors() const { return {m_XUnitColor, m_YUnitColor}; }
    void setLabelColors(const QColor &x, const QColor &y)
    {
        m_XUnitColor = x;
        m_YUnitColor = y;
    }

private:
    QString scaleLabel(int i) const;

    int m_CrossBeamCount = 10;
    double m_YTickLength = 3.0;
    double m_XTickLength = 3.0;
    bool m_CrossBeams;
    bool m_ShowYAxis;
    bool m_AxisArrows;
    double m_OuterInset = 10.0;
    double m_YMaximum = 0;
    double m_YLabelWidth = 0;
    QColor m_XAxisColor = Qt::red;
    QColor m_YAxisColor = Qt::blue;
    QColor m_XUnitColor = Qt::lightGray;
    QColor m_YUnitColor = Qt::lightGray;
    QString m_XInscription;
    QString m_YInscription;
    QString m_XUnit;
    QString m_YUnit;
    double m_XInscriptionInset = 2.0;
    double m_YInscriptionInset = 2.0;
    double m_XInscriptionHeight = 0;
    double m_YInscriptionHeight = 0;
    double m_YLabelGap = 10.0;
    double m_XLabelGap = 5.0;
    double m_ArrowLength = 18.0;
    double m_ArrowWidth = 5.0;
    double m_XUnitGap = 2.0;
    double m_YUnitGap = 6.0;
    double m_XUnitWidth = 0;
    double m_YUnitWidth = 0;
    /// The y unit's baseline and top above the plot's top.
    double m_YUnitBaseline = 9.0;
    double m_YUnitTop = 18.0;
    QFont m_UnitFont;

    bool *mp_ShowYAxis = nullptr;
    bool *mp_CrossBeams = nullptr;
    bool *mp_AxisArrows = nullptr;
    int *mp_CrossBeamCount = nullptr;
    QColor *mp_XAxisColor = nullptr;
    QColor *mp_YAxisColor = nullptr;
    QColor *mp_XUnitColor = nullptr;
    QColor *mp_YUnitColor = nullptr;
    QString *mp_XInscription = nullptr;
    QString *mp_YInscription = nullptr;
    QString *mp_XUnit = nullptr;
    QString *mp_YUnit = nullptr;
};

} // namespace diagrams
} // namespace diagram
} // namespace qel
