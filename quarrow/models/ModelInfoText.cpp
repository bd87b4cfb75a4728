/*
 * Supplies labels for the values of a diagram, looked up by time step and value index. The base
 * class builds a step's list by asking for one text at a time; the collision group variant
 * replaces that with a single lookup for the whole step. Group names are read from the live
 * results at each call, while the deque variant returns what was added to it beforehand.
 */
#include "quarrow/models/ModelInfoText.h"

#include "kestovar/groups/CollisionGroup.h"
#include "ostrel/scene/SceneElement.h"
#include "quarrow/models/CollisionReading.h"
#include "quarrow/models/GroupAtIndex.h"

#include <algorithm>

namespace qel {
namespace diagram {
namespace model {

ModelInfoText::~ModelInfoText() = default;

std::vector<QString> ModelInfoText::getTexts(int step, int count)
{
    std::vector<QString> out;
    for (int i = 0; i < count; ++i)
        out.push_back(getText(step, i));
    return out;
}

QelSingleInfoText::QelSingleInfoText(const qel::scene::SceneElement *element) : mp_Element(element)
{
}

QString QelSingleInfoText::getText(int, int)
{
    return mp_Element ? mp_Element->getName() : QString();
}

QelGroupModelInfoText::QelGroupModelInfoText(qel::collision::CollisionGroups *groups) : mp_Groups(groups)
{
}

// The groups are read only under a reading: refused, every text is empty.
QString QelGroupModelInfoText::getText(int step, int index)
{
    const CollisionReading reading(mp_Groups);
    const qel::collision::CollisionGroup *group =
        reading.granted() ? groupAtIndex(mp_Groups, step, index, m_Sorted) : nullptr;
    return group ? group->getName() : QString();
}

std::vector<QString> QelGroupModelInfoText::getTexts(int step, int count)
{
    std::vector<QString> out;
    const CollisionReading reading(mp_Groups);
    if (!reading.granted()) {
        // Keeps one empty text per index, so a refused reading still gives a list of the requested
        // length; a negative count becomes 0 before the unsigned cast.
        out.resize(size_t(std::max(count, 0)));
        return out;
    }
    for (const qel::collision::CollisionGroup *group : groupsAtIndexes(mp_Groups, step, count, m_Sorted))
        out.push_back(group ? group->getName() : QString());
    return out;
}

// The single inner deque is step 0, the one step that can ever hold texts.
DequeModelInfoText::DequeModelInfoText() : m_Texts(1)
{
}

void DequeModelInfoText::addText(int step, const QString &text)
{
    // With one step held, a text for step 1 fails 1 < 1 and is dropped silently.
    if (step >= 0 && size_t(step) < m_Texts.size())
        m_Texts[size_t(step)].push_back(text);
}

QString DequeModelInfoText::getText(int step, int index)
{
    if (step < 0 || size_t(step) >= m_Texts.size() || index < 0 || size_t(index) >= m_Texts[size_t(step)].size())
        return QString();
    return m_Texts[size_t(step)][size_t(index)];
}

} // namespace model
} // namespace diagram
} // namespace qel
