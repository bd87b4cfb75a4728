#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrMemoryManaged.h"
#include "kernel/util/VyrPointer.h"

#include <QBrush>
#include <QColor>

#include <deque>
#include <vector>

class QXmlStreamWriter;

namespace qel {
namespace collision {
class CollisionGroups;
}
namespace diagram {
namespace model {

/// The brush of each value of a data model, asked per time step and value index. Shared
/// through VyrPointer; only the colour model is written with a diagram (the info text
/// follows from it when the diagram is read).
class QUARROW_EXPORT ModelColor : public qel::util::VyrMemoryManaged<ModelColor>
{
public:
    ~ModelColor() override;
    virtual QBrush getColor(int step, int index) = 0;
    /// The brushes of indexes 0 to count - 1 of a step, as getColor gives them one by one.
    virtual std::vector<QBrush> getColors(int step, int count);
    /// Writes <modelcolor> around the kind's own element.
    virtual bool save(QXmlStreamWriter *writer);
    virtual bool saveColor(QXmlStreamWriter *writer);
};

/// One colour for every step and index (a whole scene model in one colour).
class QUARROW_EXPORT SingleModelColor : public ModelColor
{
public:
    explicit SingleModelColor(const QColor &color);
    QBrush getColor(int step, int index) override;
    /// <singlemodelcolor color="#rrggbb"/>
    bool saveColor(QXmlStreamWriter *writer) override;
    QColor getSingleColor() const { return m_Color; }

private:
    QColor m_Color;
};

/// The colour of collision group `index` of a step, read from the results at every call.
/// The groups are not owned and must outlive the model.
class QUARROW_EXPORT GroupColorModel : public ModelColor
{
public:
    explicit GroupColorModel(qel::collision::CollisionGroups *groups);
    QBrush getColor(int step, int index) override;
    /// One walk over the step's list.
    std::vector<QBrush> getColors(int step, int count) override;
    /// Index the groups of a step in descending name order (the collision module's own
    /// list is never reordered).
    void setSorted(bool sorted) { m_Sorted = sorted; }
    bool isSorted() const { return m_Sorted; }

private:
    qel::collision::CollisionGroups *mp_Groups;
    bool m_Sorted = false;
};

/// Explicit brushes filled by the caller before the model is handed over; only step 0.
class QUARROW_EXPORT DequeModelColor : public ModelColor
{
public:
    DequeModelColor();
    void addColor(int step, const QBrush &brush);
    QBrush getColor(int step, int index) override;

private:
    std::deque<std::deque<QBrush>> m_Colors;
};

} // namespace model
} // namespace diagram
} // namespace qel
