#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"

namespace qel {
namespace diagram {
namespace report {

/// Tags "rect" and "ellipse": a rectangle or an ellipse filling the frame, with a line
/// colour, a fill colour and a line width (millimetres), edited in the set "View".
class QUARROW_EXPORT ElementDrawing : public Element
{
public:
    enum TYPE { RECTANGLE = 0, ELLIPSE = 1 };

    ElementDrawing(TYPE type, const QString &name);
    ElementDrawing(const ElementDrawing &other);
    ~ElementDrawing() override;

    static Element *createRectangle();
    static Element *createEllipse();
    static bool m_Registered;

    Element *clone() const override;

    graphics::GraphicsItem *createGraphics() override;

    TYPE getDrawingType() const { return m_Type; }
    QColor getLineColor() const { return *mp_LineColor; }
    void setLineColor(const QColor &color);
    QColor getFillColor() const { return *mp_FillColor; }
    void setFillColor(const QColor &color);
    float getLineWidth() const { return *mp_LineWidth; }
    void setLineWidth(float width);

    bool loadInternal(QXmlStreamReader &reader) override;
    bool saveInternal(QXmlStreamWriter &writer) const override;
    void loadDefaultAttributes(QXmlStreamReader &reader) override;
    void saveDefaultAttributes(QXmlStreamWriter &writer) const override;

private:
    void createParameters(float lineWidth, const QColor &line, const QColor &fill);
    QString tag() const;

    TYPE m_Type;
    QColor *mp_FillColor = nullptr;
    QColor *mp_LineColor = nullptr;
    float *mp_LineWidth = nullptr;
};

} // namespace report
} // namespace diagram
} // namespace qel
