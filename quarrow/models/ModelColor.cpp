/*
 * Supplies the brush for each value of a diagram, from one fixed colour, from the collision
 * groups' own colours, or from a list filled beforehand. getColor answers one value and getColors
 * a whole step, by default through getColor. save() wraps whatever saveColor writes in a common
 * element. Where no colour can be found, the answer is solid black.
 */
#include "quarrow/models/ModelColor.h"

#include "kestovar/groups/CollisionGroup.h"
#include "quarrow/models/CollisionReading.h"
#include "quarrow/models/GroupAtIndex.h"

#include <QXmlStreamWriter>

#include <algorithm>

namespace qel {
namespace diagram {
namespace model {

ModelColor::~ModelColor() = default;

bool ModelColor::save(QXmlStreamWriter *writer)
{
    writer->writeStartElement(QStringLiteral("modelcolor"));
    const bool ok = saveColor(writer);
    writer->writeEndElement();
    return ok;
}

// Asks index by index, and a count of 0 or less gives an empty list.
std::vector<QBrush> ModelColor::getColors(int step, int count)
{
    std::vector<QBrush> out;
    for (int i = 0; i < count; ++i)
        out.push_back(getColor(step, i));
    return out;
}

bool ModelColor::saveColor(QXmlStreamWriter *)
{
    return true;
}

SingleModelColor::SingleModelColor(const QColor &color) : m_Color(color)
{
}

QBrush SingleModelColor::getColor(int, int)
{
    return QBrush(m_Color, Qt::SolidPattern);
}

bool SingleModelColor::saveColor(QXmlStreamWriter *writer)
{
    writer->writeEmptyElement(QStringLiteral("singlemodelcolor"));
    writer->writeAttribute(QStringLiteral("color"), m_Color.name());
    return true;
}

GroupColorModel::GroupColorModel(qel::collision::CollisionGroups *groups) : mp_Groups(groups)
{
}

// The groups are read only under a reading: refused, every value is black.
QBrush GroupColorModel::getColor(int step, int index)
{
    // The reading must live until the group's colour has been copied into the brush, so it is a
    // named local and not a temporary.
    const CollisionReading reading(mp_Groups);
    const qel::collision::CollisionGroup *group =
        reading.granted() ? groupAtIndex(mp_Groups, step, index, m_Sorted) : nullptr;
    return QBrush(group ? group->getColor() : QColor(Qt::black), Qt::SolidPattern);
}

// One reading and at most one sort serve the whole step, where getColor would lock and sort again
// for every index.
std::vector<QBrush> GroupColorModel::getColors(int step, int count)
{
    std::vector<QBrush> out;
    const CollisionReading reading(mp_Groups);
    if (!reading.granted()) {
        // Refused, the list still has count entries, so callers can index it as usual; a negative
        // count becomes 0.
        out.resize(size_t(std::max(count, 0)), QBrush(Qt::black, Qt::SolidPattern));
        return out;
    }
    for (const qel::collision::CollisionGroup *group : groupsAtIndexes(mp_Groups, step, count, m_Sorted))
        out.emplace_back(group ? group->getColor() : QColor(Qt::black), Qt::SolidPattern);
    return out;
}

// Starts with room for one step, so addColor takes brushes for step 0 and ignores step 1 unless
// m_Colors has grown.
DequeModelColor::DequeModelColor() : m_Colors(1)
{
}

// A brush's index is its place in the order of adding within the step.
void DequeModelColor::addColor(int step, const QBrush &brush)
{
    if (step >= 0 && size_t(step) < m_Colors.size())
        m_Colors[size_t(step)].push_back(brush);
}

QBrush DequeModelColor::getColor(int step, int index)
{
    // Callers ask only for what they added; anything else is answered black, not read
    // out of bounds.
    if (step < 0 || size_t(step) >= m_Colors.size() || index < 0 || size_t(index) >= m_Colors[size_t(step)].size())
        return QBrush(Qt::black, Qt::SolidPattern);
    return m_Colors[size_t(step)][size_t(index)];
}

} // namespace model
} // namespace diagram
} // namespace qel
