#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrMemoryManaged.h"
#include "kernel/util/VyrPointer.h"

#include <QString>

#include <deque>
#include <vector>

namespace qel {
namespace collision {
class CollisionGroups;
}
namespace scene {
class SceneElement;
}
namespace diagram {
namespace model {

/// The label of each value of a data model, asked per time step and value index.
class QUARROW_EXPORT ModelInfoText : public qel::util::VyrMemoryManaged<ModelInfoText>
{
public:
    ~ModelInfoText() override;
    virtual QString getText(int step, int index) = 0;
    /// The texts of indexes 0 to count - 1 of a step, as getText gives them one by one.
    virtual std::vector<QString> getTexts(int step, int count);
};

/// The scene model's current name for every value. The element is not owned.
class QUARROW_EXPORT QelSingleInfoText : public ModelInfoText
{
public:
    explicit QelSingleInfoText(const qel::scene::SceneElement *element);
    QString getText(int step, int index) override;

private:
    const qel::scene::SceneElement *mp_Element;
};

/// The name of collision group `index` of a step (see GroupColorModel for the order).
class QUARROW_EXPORT QelGroupModelInfoText : public ModelInfoText
{
public:
    explicit QelGroupModelInfoText(qel::collision::CollisionGroups *groups);
    QString getText(int step, int index) override;
    /// One walk over the step's list.
    std::vector<QString> getTexts(int step, int count) override;
    void setSorted(bool sorted) { m_Sorted = sorted; }
    bool isSorted() const { return m_Sorted; }

private:
    qel::collision::CollisionGroups *mp_Groups;
    bool m_Sorted = false;
};

/// Explicit texts filled by the caller before the model is handed over; only step 0.
class QUARROW_EXPORT DequeModelInfoText : public ModelInfoText
{
public:
    DequeModelInfoText();
    void addText(int step, const QString &text);
    QString getText(int step, int index) override;

private:
    std::deque<std::deque<QString>> m_Texts;
};

} // namespace model
} // namespace diagram
} // namespace qel
