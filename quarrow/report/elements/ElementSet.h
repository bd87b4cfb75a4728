#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"

#include <unordered_set>
#include <vector>

namespace qel {
namespace diagram {
namespace report {

/// The elements of a page, group or defaults block: each element at most once, kept in
/// the order they were added (the order of reading), which is the order of saving, of
/// drawing and of what scripts get, so a saved form keeps its stacking.
class QUARROW_EXPORT ElementSet
{
public:
    using const_iterator = std::vector<Element::Handle>::const_iterator;

    /// Appends; false (nothing changes) when the element is there already or null.
    bool insert(const Element::Handle &element);
    /// Removes; false when the element is not there.
    bool erase(const Element *element);
    bool contains(const Element *element) const { return m_Members.count(element) != 0; }
    void clear();

    const_iterator begin() const { return m_Order.begin(); }
    const_iterator end() const { return m_Order.end(); }
    size_t size() const { return m_Order.size(); }
    bool empty() const { return m_Order.empty(); }
    const std::vector<Element::Handle> &elements() const { return m_Order; }

private:
    std::vector<Element::Handle> m_Order;
    std::unordered_set<const Element *> m_Members;
};

} // namespace report
} // namespace diagram
} // namespace qel
