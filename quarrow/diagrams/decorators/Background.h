#pragma once

#include "quarrow/diagrams/decorators/DiagramDecorator.h"

namespace qel {
namespace diagram {
namespace diagrams {

/// Fills the whole area of the diagram with one colour (nothing when it is transparent).
class QUARROW_EXPORT Background : public DiagramDecorator
{
public:
    explicit Background(Diagram *wrapped);
    void doThePainting(QPainter *painter) override;
    void updateParameters() override;
    QColor getBackgroundColor() const { return m_Color; }

private:
    QColor m_Color = Qt::white;
    QColor *mp_Color = nullptr;
};

/// A line of text centred above the diagram.
class QUARROW_EXPORT HeadLine : public DiagramDecorator
{
public:
    explicit HeadLine(Diagram *wrapped);
    double getMarginTop() override;
    void calculatePaintBaseValues() override;
    void doThePainting(QPainter *painter) override;
    void updateParameters() override;
    QString getText() const { return m_Text; }

private:
    double m_TextHeight = 0;
    double m_Inset = 2.0;
    QString m_Text;
    QString *mp_Text = nullptr;
    QColor m_TextColor = Qt::black;
    QColor *mp_TextColor = nullptr;
};

} // namespace diagrams
} // namespace diagram
} // namespace qel
