#pragma once

#include "quarrow/diagrams/Diagram.h"

#include <QRectF>

namespace qel {
namespace collision {
class CollisionGroup;
}
namespace diagram {
namespace diagrams {

/// The values of the last step of the range as the slices of a pie, with value labels
/// around it that never overlap (a label that would is left out). 600 x 600 pixels.
class QUARROW_EXPORT CircleDiagram : public Diagram
{
public:
    explicit CircleDiagram(ModelPtr model);
    double getPlotWidth() override { return 2 * m_Radius; }
    double getPlotHeight() override { return 2 * m_Radius; }
    double getMarginLeft() override { return m_Margin; }
    double getMarginRight() override { return m_Margin; }
    double getMarginTop() override { return m_Margin; }
    double getMarginBottom() override { return m_Margin; }
    double getStepWidth(int) override { return 2 * m_Radius; }
    void doThePainting(QPainter *painter) override;

    const std::deque<QRectF> &getLabelRects() const { return m_LabelRects; }

private:
    std::deque<QRectF> m_LabelRects;
    double m_Margin = 150.0;
    double m_Radius = 150.0;
    double m_LabelDistance = 2.0;
};

/// Per step of the range one column of circles, one per collision group in descending
/// name order, each joined to its precursors in earlier columns. Needs a collision-group
/// model; a click inside a circle fires "SHOW_COLLISIONGROUP" with its group.
class QUARROW_EXPORT HierarchyDiagram : public Diagram
{
public:
    struct ClickTarget
    {
        float x;
        float y;
        /// Compared only (it may be gone): the step's list is searched for it.
        qel::collision::CollisionGroup *group;
        quint64 step;
    };

    explicit HierarchyDiagram(ModelPtr model);
    double getPlotWidth() override;
    double getPlotHeight() override;
    double getMarginTop() override { return m_TopMargin; }
    double getMarginBottom() override { return m_BottomMargin; }
    double getStepWidth(int) override { return 2 * m_Radius + m_StepGap; }
    void calculatePaintBaseValues() override;
    void updateParameters() override;
    void doThePainting(QPainter *painter) override;
    void clickedAt(int x, int y) override;

    double getRadius() const { return m_Radius; }
    const std::deque<ClickTarget> &getClickTargets() const { return m_ClickTargets; }

private:
    double m_Radius = 50.0;
    double m_TopMargin = 2.0;
    double m_BottomMargin = 2.0;
    double m_StepGap = 60.0;
    double m_PlotHeightCache = 0;
    double m_PlotWidthCache = 0;
    double m_Gap = 4.0;
    QColor m_TextColor = Qt::black;
    QColor *mp_TextColor = nullptr;
    std::deque<ClickTarget> m_ClickTargets;
};

} // namespace diagrams
} // namespace diagram
} // namespace qel
