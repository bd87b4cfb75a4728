/*
 * Serves diagram values by step and index, scaled by one stored rate, from either a single model
 * or a row of sub-models. A single model fetches raw values through getInternalValue and keeps
 * them, their maximum and their step sums in caches under one mutex. A multi model keeps none of
 * these itself: it translates an index into a sub-model and a local index and asks there. Scaling
 * is worked out from raw maxima or sums and only multiplied in on reading, so the caches stay
 * valid when the scale changes.
 */
#include "quarrow/models/DiagramModel.h"

#include "kernel/util/Logger.h"

#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

namespace qel {
namespace diagram {
namespace model {

namespace {
// Step in the upper 32 bits, index in the lower: step 2, index 5 gives 0x200000005. The casts to
// quint32 keep a negative index from spreading its sign bits over the step.
quint64 cacheKey(int step, int index)
{
    return (quint64(quint32(step)) << 32) | quint64(quint32(index));
}
} // namespace

DiagramModel::DiagramModel() = default;

DiagramModel::~DiagramModel()
{
    clearCache();
    while (!m_Models.empty())
        m_Models.pop_back();
    m_ModelInfoText = nullptr;
    m_ModelColor = nullptr;
}

// The maximum and the sums are derived from the cached values, so all three go under one lock. The
// maximum counts from 0, so -1 marks it as not computed, and m_MaxValueSteps needs no reset.
void DiagramModel::clearCache()
{
    std::lock_guard<std::mutex> lock(m_CacheMutex);
    m_Cache.clear();
    m_MaxValueCache = -1.0f;
    m_SumCache.clear();
}

// Walks the sub-models with a running offset. With 3 and 4 values, index 5 is past the first (5 <
// 3 fails), then falls below 3 + 4, so the second sub-model answers with local index 2. A
// sub-model without values in the step is passed over.
DiagramModel *DiagramModel::findSubModel(int step, int index, int *local)
{
    int offset = 0;
    for (const tDiagramModelPtr &sub : m_Models) {
        const int n = sub->getInternalValueCountForStep(step);
        if (index < offset + n) {
            // Only a negative index gets here; it ends in the warning like one that is too large.
            if (index < offset)
                break;
            *local = index - offset;
            return sub.get();
        }
        offset += n;
    }
    QEL_LOG(2000, "Diagram", "value not found in multi model");
    return nullptr;
}

QBrush DiagramModel::getColor(int step, int index)
{
    // A multi model's own colour model is not asked; the colour comes from the sub-model that
    // holds the value, black if it has none.
    if (!m_Multi)
        return m_ModelColor ? m_ModelColor->getColor(step, index) : QBrush(Qt::black, Qt::SolidPattern);
    int local = 0;
    DiagramModel *sub = findSubModel(step, index, &local);
    if (!sub || !sub->m_ModelColor)
        return QBrush(Qt::black, Qt::SolidPattern);
    return sub->getColor(step, local);
}

QString DiagramModel::getText(int step, int index)
{
    if (!m_Multi)
        return m_ModelInfoText ? m_ModelInfoText->getText(step, index) : QString();
    int local = 0;
    DiagramModel *sub = findSubModel(step, index, &local);
    if (!sub || !sub->m_ModelInfoText)
        return QString();
    return sub->getText(step, local);
}

QString DiagramModel::getUnit()
{
    return m_Multi && !m_Models.empty() && m_Models.front() ? m_Models.front()->getUnit() : QString();
}

bool DiagramModel::saveModel(QXmlStreamWriter *)
{
    return true;
}

double DiagramModel::getCachedValue(int step, int index)
{
    const quint64 key = cacheKey(step, index);
    {
        std::lock_guard<std::mutex> lock(m_CacheMutex);
        auto found = m_Cache.find(key);
        if (found != m_Cache.end())
            return found->second;
    }
    // Computed with the mutex free, since it is not recursive and getInternalValue may be slow or
    // use the cache itself. Two threads may thus compute the same value; emplace keeps the first
    // one stored.
    const double value = getInternalValue(step, index);
    std::lock_guard<std::mutex> lock(m_CacheMutex);
    m_Cache.emplace(key, value);
    return value;
}

// Derived from the cached values, so kept as long as they are.
// A run that began without contact reads 0 at its first step: steps added later are
// looked at when they come, or the scale would stay fitted to that first step.
double DiagramModel::getInternalMaxValue()
{
    const int steps = getStepCount();
    {
        std::lock_guard<std::mutex> lock(m_CacheMutex);
        // Any change of the step count, up or down, makes the maximum be looked for again; values
        // already cached are not fetched anew.
        if (m_MaxValueCache >= 0.0 && m_MaxValueSteps == steps)
            return m_MaxValueCache;
    }
    double largest = 0.0;
    for (int s = 0; s < steps; ++s) {
        const int n = getInternalValueCountForStep(s);
        for (int i = 0; i < n; ++i)
            largest = std::max(largest, getCachedValue(s, i));
    }
    std::lock_guard<std::mutex> lock(m_CacheMutex);
    m_MaxValueCache = largest;
    m_MaxValueSteps = steps;
    return largest;
}

// Raw value without the scale. A multi model reads the sub-model's cache, and an index that no
// sub-model holds gives 0.
double DiagramModel::getBaseValue(int step, int index)
{
    if (!m_Multi)
        return getCachedValue(step, index);
    int local = 0;
    DiagramModel *sub = findSubModel(step, index, &local);
    return sub ? sub->getCachedValue(step, local) : 0.0;
}

double DiagramModel::getValue(int step, int index)
{
    return getBaseValue(step, index) * m_ScaleRate;
}

int DiagramModel::getValueCountForStep(int step)
{
    if (!m_Multi)
        return getInternalValueCountForStep(step);
    int count = 0;
    for (const tDiagramModelPtr &sub : m_Models)
        count += sub->getInternalValueCountForStep(step);
    return count;
}

// A single model's step sums are kept beside the cached values they are made of (steps
// within the step count only: it sizes the list).
double DiagramModel::getBaseSum(int step)
{
    double sum = 0.0;
    if (!m_Multi) {
        // A step outside the range is still summed, but neither looked up nor stored.
        const bool keep = step >= 0 && step < getStepCount();
        if (keep) {
            std::lock_guard<std::mutex> lock(m_CacheMutex);
            if (size_t(step) < m_SumCache.size() && !std::isnan(m_SumCache[size_t(step)]))
                return m_SumCache[size_t(step)];
        }
        // The lock must be free here, because getCachedValue takes the same mutex.
        const int n = getInternalValueCountForStep(step);
        for (int i = 0; i < n; ++i)
            sum += getCachedValue(step, i);
        if (keep) {
            std::lock_guard<std::mutex> lock(m_CacheMutex);
            // Steps may be asked for in any order: if step 3 comes first, the list grows to 4
            // entries and 0 to 2 stay NaN, which reads as not computed.
            if (m_SumCache.size() <= size_t(step))
                m_SumCache.resize(size_t(step) + 1, std::numeric_limits<double>::quiet_NaN());
            m_SumCache[size_t(step)] = sum;
        }
        return sum;
    }
    // Sub-model by sub-model: the same values in the same order as index by index.
    for (const tDiagramModelPtr &sub : m_Models) {
        const int n = sub->getInternalValueCountForStep(step);
        for (int i = 0; i < n; ++i)
            sum += sub->getCachedValue(step, i);
    }
    return sum;
}

// Scales value by value through getBaseValue and does not use the kept step sums, so it may differ
// from getBaseSum times the rate in the last digits.
double DiagramModel::getSum(int step)
{
    double sum = 0.0;
    const int n = getValueCountForStep(step);
    for (int i = 0; i < n; ++i)
        sum += getBaseValue(step, i) * m_ScaleRate;
    return sum;
}

double DiagramModel::getMaxBaseValue()
{
    if (!m_Multi)
        return getInternalMaxValue();
    double largest = 0.0;
    for (const tDiagramModelPtr &sub : m_Models)
        largest = std::max(largest, sub->getInternalMaxValue());
    return largest;
}

// For a multi model a step's sum runs over all sub-models: step sums of 3 and 5 count as 8 here,
// while getMultiMaxBaseSum takes them apart and answers 5.
double DiagramModel::getMaxBaseSum()
{
    double largest = 0.0;
    const int steps = getStepCount();
    for (int s = 0; s < steps; ++s)
        largest = std::max(largest, getBaseSum(s));
    return largest;
}

double DiagramModel::getMaxSum()
{
    return getMaxBaseSum() * m_ScaleRate;
}

double DiagramModel::getMultiMaxBaseValue()
{
    if (!m_Multi) {
        QEL_LOG(2000, "Diagram", "This is not a multi model - return 0");
        return 0.0;
    }
    double largest = 0.0;
    for (const tDiagramModelPtr &sub : m_Models)
        largest = std::max(largest, sub->getMaxBaseValue());
    return largest;
}

double DiagramModel::getMultiMaxBaseSum()
{
    if (!m_Multi) {
        QEL_LOG(2000, "Diagram", "This is not a multi model - return 0");
        return 0.0;
    }
    double largest = 0.0;
    for (const tDiagramModelPtr &sub : m_Models)
        largest = std::max(largest, sub->getMaxBaseSum());
    return largest;
}

// Uses each sub-model's own rate, whereas getMaxSum multiplies by this model's rate.
double DiagramModel::getMultiMaxSum()
{
    if (!m_Multi) {
        QEL_LOG(2000, "Diagram", "This is not a multi model - return 0");
        return 0.0;
    }
    double largest = 0.0;
    const int steps = getStepCount();
    // Each sub-model's scaled step sum: its kept raw sum times its rate.
    for (int s = 0; s < steps; ++s)
        for (const tDiagramModelPtr &sub : m_Models)
            largest = std::max(largest, sub->getBaseSum(s) * sub->m_ScaleRate);
    return largest;
}

void DiagramModel::addDiagramModel(tDiagramModelPtr model)
{
    if (!m_Multi) {
        QEL_LOG(2000, "Diagram", "Diagram is not marked as multi diagram - ignore add");
        return;
    }
    if (!model)
        return;
    // All sub-models must have the same number of steps, since a step number is passed on to each
    // of them unchanged. The first one added sets that number.
    const int steps = model->getStepCount();
    for (const tDiagramModelPtr &sub : m_Models)
        if (sub->getStepCount() != steps) {
            QEL_LOG(2000, "Diagram", "could not add diagram model to model deque because of unequal steps");
            return;
        }
    // The newcomer takes the rate in force; its values do not change that rate until the scaling
    // is applied again.
    if (m_Scalling) {
        model->m_Scalling = true;
        model->m_NormMax = m_NormMax;
        model->m_ScaleRate = m_ScaleRate;
    }
    m_Models.push_back(model);
    // Removed sources and changed data are passed on at once, while added and deleted data go
    // through the counting slots.
    connect(model.get(), &DiagramModel::dataSourceRemoved, this, &DiagramModel::dataSourceRemoved);
    connect(model.get(), &DiagramModel::dataAdded, this, &DiagramModel::dataMultiAdded);
    connect(model.get(), &DiagramModel::dataDeleted, this, &DiagramModel::dataMultiDeleted);
    connect(model.get(), &DiagramModel::dataChanged, this, &DiagramModel::dataChanged);
}

// The factor that brings the largest value to the wanted height: 400 and 50 give 8. The negated
// comparison also catches NaN, and a tiny maximum such as 1e-37, whose quotient overflows a float,
// gives 1 as well.
float DiagramModel::rateFor(float height, float largest)
{
    // A model without values (or only zeros) would divide by zero: it keeps rate 1.
    if (!(largest > 0.0f))
        return 1.0f;
    const float rate = height / largest;
    return std::isfinite(rate) ? rate : 1.0f;
}

void DiagramModel::takeScale(bool scalling, int sumstepscalling, float normmax, float scalerate)
{
    m_Scalling = scalling;
    m_SumStepScalling = sumstepscalling;
    m_NormMax = normmax;
    m_ScaleRate = scalerate;
}

// Mode 0 fits the largest single value to normmax, 1 the largest step sum of one sub-model, 2 the
// largest step sum over all sub-models together; a single model treats 1 and 2 alike. An unknown
// mode changes nothing. The fit uses raw values, so applying it twice gives the same rate.
void DiagramModel::setUseScalling(bool use, int sumstepscalling, float normmax)
{
    if (sumstepscalling < 0 || sumstepscalling > 2) {
        QEL_LOG(2000, "Diagram", "unknown sumstepscalling");
        return;
    }
    m_Scalling = use;
    if (!use) {
        m_ScaleRate = 1.0f;
        m_SumStepScalling = 0;
        if (m_Multi)
            for (const tDiagramModelPtr &sub : m_Models)
                sub->takeScale(false, 0, normmax, 1.0f);
        return;
    }
    m_SumStepScalling = sumstepscalling;
    if (!m_Multi) {
        m_NormMax = normmax;
        const double largest = sumstepscalling == 0 ? getInternalMaxValue() : getMaxBaseSum();
        m_ScaleRate = rateFor(normmax, float(largest));
        return;
    }
    // Take one step where two sub-models have largest values 10 and 20 and sums 30 and 50, with
    // normmax 400: mode 0 divides by 20 (rate 20), mode 1 by 50 (rate 8), mode 2 by 80 (rate 5).
    double largest = 0.0;
    if (sumstepscalling == 0) {
        largest = getMaxBaseValue();
    } else if (sumstepscalling == 1) {
        for (const tDiagramModelPtr &sub : m_Models)
            largest = std::max(largest, sub->getMaxBaseSum());
    } else {
        largest = getMaxBaseSum();
    }
    const float rate = rateFor(normmax, float(largest));
    // Every sub-model gets the common rate, not one fitted to itself, so their values stay
    // comparable in one diagram.
    for (const tDiagramModelPtr &sub : m_Models)
        sub->takeScale(true, sumstepscalling, normmax, rate);
    m_NormMax = normmax;
    m_ScaleRate = rate;
}

// The height is a multiple of 400: 0.5 gives 200. Factor 1 leaves scaling on or off as it was, any
// other accepted factor switches it on. A float 0.1 is slightly above the double 0.1 and passes.
void DiagramModel::setScallingFactor(float factor)
{
    if (double(factor) < 0.1) {
        QEL_LOG(2000, "Diagram", "factor for scalling to small");
        return;
    }
    if (factor == 1.0f)
        setUseScalling(m_Scalling, m_SumStepScalling, 400.0f);
    else
        setUseScalling(true, m_SumStepScalling, factor * 400.0f);
}

// The rate is a stored number, so values that have changed since it was fitted affect it only
// after a call like this one.
void DiagramModel::reapplyScalling()
{
    setUseScalling(m_Scalling, m_SumStepScalling, m_NormMax);
}

bool DiagramModel::save(QXmlStreamWriter *writer)
{
    writer->writeStartElement(QStringLiteral("model"));
    // The attributes must be written before saveModel, because the stream writer accepts them only
    // right after the start element.
    writer->writeAttribute(QStringLiteral("scalling"), m_Scalling ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeAttribute(QStringLiteral("sumstepscalling"), QString::number(m_SumStepScalling));
    writer->writeAttribute(QStringLiteral("normmax"), QString::number(double(m_NormMax), 'g', 6));
    writer->writeAttribute(QStringLiteral("scalerate"), QString::number(double(m_ScaleRate), 'g', 6));
    const bool ok = saveModel(writer);
    writer->writeEndElement();
    return ok;
}

void DiagramModel::dataMultiAdded()
{
    // One signal for a whole round: with 3 sub-models the first two calls only count, the third
    // emits and starts the count again.
    if (++m_NotificationCount >= int(m_Models.size())) {
        m_NotificationCount = 0;
        emit dataAdded();
    }
}

void DiagramModel::dataMultiDeleted()
{
    if (++m_NotificationCount >= int(m_Models.size())) {
        m_NotificationCount = 0;
        emit dataDeleted();
    }
}

} // namespace model
} // namespace diagram
} // namespace qel
