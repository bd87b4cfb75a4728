/*
 * Enters and leaves a gate keyed by scene element, so that moves of one element exclude each
 * other. The gate is one static object shared by the locks, and each lock notes in mp_Element
 * whether it has an entry to leave.
 */
#include "ostrel/commands/ElementMoveLock.h"

#include "kernel/util/KeyedGate.h"
#include "kernel/util/WorkerDelegate.h"

namespace qel {
namespace commands {
namespace scene {

namespace {
/// The elements a command moves now.
qel::util::KeyedGate &movingElements()
{
    static qel::util::KeyedGate gate;
    return gate;
}
} // namespace

ElementMoveLock::ElementMoveLock(const qel::scene::SceneElement *element)
{
    if (!element)
        return;
    const bool held = qel::util::WorkerDelegate::isApplicationThread() ? movingElements().tryEnter(element)
                                                                        : movingElements().enter(element);
    if (held)
        mp_Element = element;
}

ElementMoveLock::ElementMoveLock(ElementMoveLock &&other) noexcept : mp_Element(other.mp_Element)
{
    // Otherwise both destructors would leave the gate for a single entry.
    other.mp_Element = nullptr;
}

ElementMoveLock::~ElementMoveLock()
{
    if (mp_Element)
        movingElements().leave(mp_Element);
}

} // namespace scene
} // namespace commands
} // namespace qel
