#pragma once

#include "kernel/KernelExport.h"

namespace qel {
namespace main {

/// Where a menu or tool bar stands among its siblings: lower orders come first.
class KERNEL_EXPORT MenuAndToolbarPosition
{
public:
    MenuAndToolbarPosition(int order = 0) : m_Order(order) {}
    int getOrder() const { return m_Order; }
    bool operator<(const MenuAndToolbarPosition &other) const { return m_Order < other.m_Order; }
    bool operator==(const MenuAndToolbarPosition &other) const { return m_Order == other.m_Order; }

private:
    int m_Order;
};

} // namespace main
} // namespace qel
