#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"

#include <QPointF>

namespace qel {
namespace diagram {
namespace report {

/// Tag "triangle": a triangle through three corners; the frame is their bounding box
/// widened by half the line width. Moving the frame moves the corners; resizing moves the
/// third corner and the larger of the other two in that direction.
class QUARROW_EXPORT ElementTriangle : public Element
{
public:
    ElementTriangle();
    ElementTriangle(const ElementTriangle &other);
    ~ElementTriangle() override;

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

    QPointF getP1() const { return QPointF(*mp_X[0], *mp_Y[0]); }
    QPointF getP2() const { return QPointF(*mp_X[1], *mp_Y[1]); }
    QPointF getP3() const { return QPointF(*mp_X[2], *mp_Y[2]); }
    void setP1(const QPointF &point) { setPoint(0, point); }
    void setP2(const QPointF &point) { setPoint(1, point); }
    void setP3(const QPointF &point) { setPoint(2, point); }
    QColor getLineColor() const { return *mp_LineColor; }
    void setLineColor(const QColor &color);
    QColor getFillColor() const { return *mp_FillColor; }
    void setFillColor(const QColor &color);
    float getLineWidth() const { return *mp_LineWidth; }
    void setLineWidth(float width);

    bool loadInternal(QXmlStreamReader &reader) override;
    bool saveInternal(QXmlStreamWriter &writer) const override;

private:
    void createParameters(const ElementTriangle *source);
    void setPoint(int index, const QPointF &point);
    /// Adds the change to the third coordinate and to the larger of the first two (the
    /// second when they are equal).
    static void resize(float *coordinates[3], float delta);

    QColor *mp_LineColor = nullptr;
    QColor *mp_FillColor = nullptr;
    float *mp_LineWidth = nullptr;
    float *mp_X[3] = {nullptr, nullptr, nullptr};
    float *mp_Y[3] = {nullptr, nullptr, nullptr};
};

} // namespace report
} // namespace diagram
} // namespace qel
