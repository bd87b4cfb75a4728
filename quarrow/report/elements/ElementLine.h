#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"

#include <QPointF>

namespace qel {
namespace diagram {
namespace report {

/// Tag "line": a straight line between two end points, each plain or with an arrow head.
/// The frame is the points' bounding box widened by half of (arrow size + line width);
/// moving the frame moves both points, resizing it moves the second point.
class QUARROW_EXPORT ElementLine : public Element
{
public:
    enum LINEENDS { NONE = 0, ARROW = 1 };

    ElementLine();
    ElementLine(const ElementLine &other);
    ~ElementLine() override;

    static Element *create();
    static bool m_Registered;

    Element *clone() const override;

    graphics::GraphicsItem *createGraphics() override;

    void setX(float x) override;
    void setY(float y) override;
    void setPosition(float x, float y) override;
    void setWidth(float width) override;
    void setHeight(float height) override;
    void setSize(float width, float height) override;
    void adjustSize() override;
    using Element::setPosition;
    using Element::setSize;

    QPointF getP1() const { return QPointF(*mp_X1, *mp_Y1); }
    void setP1(const QPointF &point);
    QPointF getP2() const { return QPointF(*mp_X2, *mp_Y2); }
    void setP2(const QPointF &point);
    QColor getLineColor() const { return *mp_LineColor; }
    void setLineColor(const QColor &color);
    float getLineWidth() const { return *mp_LineWidth; }
    void setLineWidth(float width);
    float getArrowSize() const { return *mp_ArrowSize; }
    void setArrowSize(float size);
    LINEENDS getLineEndP1() const { return LINEENDS(*mp_LineEnd1); }
    void setLineEndP1(LINEENDS end);
    LINEENDS getLineEndP2() const { return LINEENDS(*mp_LineEnd2); }
    void setLineEndP2(LINEENDS end);

    bool loadInternal(QXmlStreamReader &reader) override;
    bool saveInternal(QXmlStreamWriter &writer) const override;

private:
    void createParameters(const ElementLine *source);
    void movePoints(float dx, float dy);

    QColor *mp_LineColor = nullptr;
    float *mp_LineWidth = nullptr;
    float *mp_X1 = nullptr;
    float *mp_Y1 = nullptr;
    float *mp_X2 = nullptr;
    float *mp_Y2 = nullptr;
    float *mp_ArrowSize = nullptr;
    int *mp_LineEnd1 = nullptr;
    int *mp_LineEnd2 = nullptr;
    std::unique_ptr<qel::main::ParameterPanelFactory> mp_LineEndFactory;
};

} // namespace report
} // namespace diagram
} // namespace qel
