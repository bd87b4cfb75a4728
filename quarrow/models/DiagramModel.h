#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrMemoryManaged.h"
#include "kernel/util/VyrPointer.h"
#include "quarrow/models/ModelColor.h"
#include "quarrow/models/ModelInfoText.h"

#include <QBrush>
#include <QObject>
#include <QString>

#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

class QXmlStreamWriter;

namespace qel {
namespace diagram {
namespace model {

/// The data source of every diagram: values per time step and value index, with a
/// cache of the raw values, optional scaling to a target height, sums and maxima, and a
/// colour and an info-text model for each value. A multi model (MultiDiagramProxy)
/// combines sub-models of equal step count: its steps hold the values of every sub-model
/// one after another.
///
/// No lock guards the model except the value cache, which the collision events empty on
/// the firing thread while the application thread may paint. Misuse is logged as a
/// warning and answered with neutral values.
class QUARROW_EXPORT DiagramModel : public QObject, public qel::util::VyrMemoryManaged<DiagramModel>
{
    Q_OBJECT
public:
    using tDiagramModelPtr = qel::util::VyrPointer<DiagramModel>;
    using ModelDeque = std::deque<tDiagramModelPtr>;

    DiagramModel();
    ~DiagramModel() override;

    virtual int getStepCount() = 0;
    virtual QBrush getColor(int step, int index);
    virtual QString getText(int step, int index);
    /// The unit of the raw values as the user reads it ("qmm", "mm", ...); empty for plain
    /// counts. A multi model answers its first sub-model's unit.
    virtual QString getUnit();
    /// The name of the scene model whose values these are, for legends; empty when the
    /// values belong to no model (a multi model has no name of its own).
    virtual QString getName() { return QString(); }
    /// Writes the element naming the model's kind; the base writes nothing.
    virtual bool saveModel(QXmlStreamWriter *writer);
    /// The raw value through the value cache.
    virtual double getCachedValue(int step, int index);
    /// The largest raw value of the model, from 0.
    virtual double getInternalMaxValue();
    virtual int getInternalValueCountForStep(int step) = 0;
    virtual double getInternalValue(int step, int index) = 0;

    double getBaseValue(int step, int index);
    double getValue(int step, int index);
    int getValueCountForStep(int step);
    double getBaseSum(int step);
    double getSum(int step);
    double getMaxBaseValue();
    double getMaxBaseSum();
    double getMaxSum();
    double getMultiMaxBaseValue();
    double getMultiMaxBaseSum();
    double getMultiMaxSum();

    void addDiagramModel(tDiagramModelPtr model);
    const ModelDeque &getDiagramModels() const { return m_Models; }

    void setUseScalling(bool use, int sumstepscalling, float normmax);
    void setScallingFactor(float factor);
    void reapplyScalling();
    bool isScalling() const { return m_Scalling; }
    int getSumStepScalling() const { return m_SumStepScalling; }
    float getNormMax() const { return m_NormMax; }
    float getScaleRate() const { return m_ScaleRate; }
    bool isMulti() const { return m_Multi; }

    qel::util::VyrPointer<ModelColor> getModelColor() const { return m_ModelColor; }
    void setModelColor(qel::util::VyrPointer<ModelColor> color) { m_ModelColor = color; }
    qel::util::VyrPointer<ModelInfoText> getModelInfoText() const { return m_ModelInfoText; }
    void setModelInfoText(qel::util::VyrPointer<ModelInfoText> text) { m_ModelInfoText = text; }

    /// Writes <model scalling sumstepscalling normmax scalerate> around saveModel.
    bool save(QXmlStreamWriter *writer);

signals:
    void dataSourceRemoved();
    void dataAdded();
    void dataChanged();
    void dataDeleted();

public slots:
    void dataMultiAdded();
    void dataMultiDeleted();

protected:
    /// Empties the value cache (new option, changed or deleted collision data).
    void clearCache();
    /// For MultiDiagramProxy.
    void setMulti() { m_Multi = true; }
    /// Takes a sub-model's share of the proxy's scale (set by the proxy only).
    void takeScale(bool scalling, int sumstepscalling, float normmax, float scalerate);
    void setScaleRate(float rate) { m_ScaleRate = rate; }

private:
    /// The sub-model holding value `index` of a step and the index within it; null (with
    /// the warning) when none does.
    DiagramModel *findSubModel(int step, int index, int *local);
    static float rateFor(float height, float largest);

    qel::util::VyrPointer<ModelColor> m_ModelColor;
    qel::util::VyrPointer<ModelInfoText> m_ModelInfoText;
    ModelDeque m_Models;
    std::mutex m_CacheMutex;
    std::unordered_map<quint64, double> m_Cache;
    /// The largest raw value, below 0 until computed; emptied with the cache. It covers the
    /// first m_MaxValueSteps steps: steps added since (a run goes on) are looked at again.
    double m_MaxValueCache = -1.0;
    int m_MaxValueSteps = 0;
    /// Raw step sums of a single model by step, NaN until computed; emptied with the cache.
    std::vector<double> m_SumCache;
    bool m_Scalling = false;
    int m_SumStepScalling = 0;
    float m_NormMax = 400.0f;
    float m_ScaleRate = 1.0f;
    bool m_Multi = false;
    int m_NotificationCount = 0;
};

} // namespace model
} // namespace diagram
} // namespace qel
