#pragma once

#include "quarrow/models/DiagramModel.h"

namespace qel {
namespace diagram {
namespace model {

/// A data model that owns no values and combines sub-models of equal step count; all
/// sub-models share the proxy's scale.
class QUARROW_EXPORT MultiDiagramProxy : public DiagramModel
{
    Q_OBJECT
public:
    MultiDiagramProxy();
    ~MultiDiagramProxy() override;

    int getStepCount() override;
    /// <multidiagramproxy size> around every sub-model's own element.
    bool saveModel(QXmlStreamWriter *writer) override;
    double getInternalMaxValue() override;
    int getInternalValueCountForStep(int step) override;
    double getInternalValue(int step, int index) override;

    /// True when every sub-model has the proxy's scaling, height, rate and mode.
    bool checkIntegrity();
};

} // namespace model
} // namespace diagram
} // namespace qel
