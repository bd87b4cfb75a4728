#pragma once

#include "quarrow/diagrams/Diagram.h"
#include "quarrow/diagrams/kinds/ValueLabel.h"

namespace qel {
namespace diagram {
namespace diagrams {

/// One bar per value, the steps of the range from left to right; the y extent covers
/// every step of the model, so each page of a report uses one scale.
class QUARROW_EXPORT BarDiagram : public Diagram
{
public:
    explicit BarDiagram(ModelPtr model);
    double getPlotWidth() override;
    double getPlotHeight() override;
    double getMarginTop() override { return m_LabelOffset + m_TopMarginBase + m_LabelHeight; }
    double getMarginBottom() override { return m_BottomMargin; }
    double getStepWidth(int step) override;
    void calculatePaintBaseValues() override;
    void doThePainting(QPainter *painter) override;

private:
    double m_BarWidth = 20, m_BarGap = 10, m_StepGap = 40;
    double m_TopMarginBase = 2, m_BottomMargin = 2, m_LabelOffset = 4, m_LabelHeight = 0;
    double m_PlotHeightCache = -1;
    ValueLabel m_ValueLabel;
    /// Whether the value labels have room beside the bars in the diagram's font.
    bool m_ShowLabels = true;
};

/// The values of a step stacked into one bar, one bar per sub-model of a multi model.
class QUARROW_EXPORT StackedBarDiagram : public Diagram
{
public:
    explicit StackedBarDiagram(ModelPtr model);
    double getPlotWidth() override;
    double getPlotHeight() override;
    double getMarginTop() override { return m_LabelOffset + m_TopMarginBase + m_LabelHeight; }
    double getMarginBottom() override { return m_BottomMargin; }
    double getStepWidth(int step) override;
    void calculatePaintBaseValues() override;
    void doThePainting(QPainter *painter) override;

private:
    double m_BarWidth = 20, m_BarGap = 10, m_StepGap = 40;
    double m_TopMarginBase = 2, m_BottomMargin = 2, m_LabelOffset = 4, m_LabelHeight = 0;
    double m_StepWidthCache = 0, m_PlotWidthCache = 0, m_PlotHeightCache = 0;
    ValueLabel m_ValueLabel;
    /// Whether the value labels have room beside the bars in the diagram's font.
    bool m_ShowLabels = true;
};

/// Lines between the step sums of neighbouring steps, one per sub-model, each in the
/// colour of its model's first value.
class QUARROW_EXPORT LineDiagram : public Diagram
{
public:
    explicit LineDiagram(ModelPtr model);
    double getPlotWidth() override;
    double getPlotHeight() override;
    double getMarginTop() override { return 10; }
    double getMarginBottom() override { return 10; }
    double getStepWidth(int) override { return m_StepGap + m_BarWidth; }
    void calculatePaintBaseValues() override;
    void doThePainting(QPainter *painter) override;

private:
    double m_BarWidth = 20, m_StepGap = 40;
    double m_PlotWidthCache = 0, m_PlotHeightCache = 0;
};

/// Filled areas over the step sums, stacked by sub-model; a single model's area is red.
class QUARROW_EXPORT AreaDiagram : public Diagram
{
public:
    explicit AreaDiagram(ModelPtr model);
    double getPlotWidth() override;
    double getPlotHeight() override;
    double getMarginTop() override { return 10; }
    double getMarginBottom() override { return 10; }
    double getStepWidth(int) override { return m_StepGap + m_BarWidth; }
    void calculatePaintBaseValues() override;
    void doThePainting(QPainter *painter) override;

private:
    double m_BarWidth = 20, m_StepGap = 40;
    double m_PlotWidthCache = 0, m_PlotHeightCache = 0;
};

/// The largest stacked height of one model over all its steps (scaled values).
double largestStepHeight(qel::diagram::model::DiagramModel *model);

} // namespace diagrams
} // namespace diagram
} // namespace qel
