#include "quarrow/report/elements/ElementSet.h"

#include <algorithm>

namespace qel {
namespace diagram {
namespace report {

bool ElementSet::insert(const Element::Handle &element)
{
    if (!element || !m_Members.insert(element.get()).second)
        return false;
    m_Order.push_back(element);
    return true;
}

bool ElementSet::erase(const Element *element)
{
    if (!m_Members.erase(element))
        return false;
    m_Order.erase(std::find(m_Order.begin(), m_Order.end(), element));
    return true;
}

void ElementSet::clear()
{
    m_Members.clear();
    // Released after the set is consistent: a destructor may look at the set again.
    std::vector<Element::Handle> order;
    order.swap(m_Order);
}

} // namespace report
} // namespace diagram
} // namespace qel
