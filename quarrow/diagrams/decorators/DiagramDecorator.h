#pragma once

#include "quarrow/diagrams/Diagram.h"

namespace qel {
namespace diagram {
namespace diagrams {

/// A diagram around another one: it owns the wrapped diagram, shares its model,
/// forwards geometry and flags to it and adds its own option set and drawing.
class QUARROW_EXPORT DiagramDecorator : public Diagram
{
public:
    explicit DiagramDecorator(Diagram *wrapped);
    ~DiagramDecorator() override;

    double getPlotWidth() override { return mp_Wrapped->getPlotWidth(); }
    double getPlotHeight() override { return mp_Wrapped->getPlotHeight(); }
    double getMarginLeft() override { return mp_Wrapped->getMarginLeft(); }
    double getMarginRight() override { return mp_Wrapped->getMarginRight(); }
    double getMarginTop() override { return mp_Wrapped->getMarginTop(); }
    double getMarginBottom() override { return mp_Wrapped->getMarginBottom(); }
    double getStepWidth(int step) override { return mp_Wrapped->getStepWidth(step); }
    int getValueOption() override { return mp_Wrapped->getValueOption(); }
    QFont &getFont() override { return mp_Wrapped->getFont(); }
    const std::type_info *getTypeInfo() override { return mp_Wrapped->getTypeInfo(); }
    bool isLastStepOnly() override { return mp_Wrapped->isLastStepOnly(); }
    bool isSingleStepMode() override { return mp_Wrapped->isSingleStepMode(); }
    bool isClickable() override { return mp_Wrapped->isClickable(); }
    void clickedAt(int x, int y) override { mp_Wrapped->clickedAt(x, y); }

    void calculatePaintBaseValues() override;
    void setRangeLimit(quint64 from, quint64 to) override;
    void updateRangeLimit() override;
    void updateParameters() override;
    std::deque<qel::main::ParameterSet *> getParameterSets() override;
    std::list<const std::type_info *> getTypeInfos() override;
    bool loadSection(QXmlStreamReader &reader) override;
    bool saveSection(QXmlStreamWriter *writer) override;

    Diagram *getWrapped() const { return mp_Wrapped; }
    /// This decorator's own type identity (getTypeInfo answers the wrapped kind's).
    const std::type_info *getOwnTypeInfo() const { return mp_TypeInfo; }

protected:
    Diagram *mp_Wrapped;
};

} // namespace diagrams
} // namespace diagram
} // namespace qel
