#pragma once

#include "ostrel/OstrelExport.h"

namespace qel {
namespace scene {

/// Elements that occupy one of the scene's numbered OpenGL slots (clipping planes and
/// light sources). The scene hands out the lowest free number when it adds such an
/// element and frees it when it removes it; -1 means no slot was free.
class OSTREL_EXPORT SceneSlotElement
{
public:
    enum SlotKind { CLIPPING_PLANE_SLOT, LIGHT_SOURCE_SLOT };

    virtual ~SceneSlotElement() = default;
    virtual SlotKind getSlotKind() const = 0;
    /// Only the exact kind takes a slot; kinds derived from it (helpers drawn with the
    /// parent's slot) answer false.
    virtual bool occupiesSlot() const = 0;

    int getSlotNumber() const { return m_SlotNumber; }
    void setSlotNumber(int number) { m_SlotNumber = number; }

protected:
    int m_SlotNumber = -1;
};

/// Elements whose derived data depend on the scene's measuring factor (line elements):
/// the scene asks them to recompute when the factor changes or a tree is loaded.
class OSTREL_EXPORT MeasuringDependentElement
{
public:
    virtual ~MeasuringDependentElement() = default;
    virtual void updateData() = 0;
};

} // namespace scene
} // namespace qel
