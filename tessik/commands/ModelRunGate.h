#pragma once

#include "tessik/TessikExport.h"

#include <atomic>

namespace qel {
namespace lod {

/// Lets one "setlod" run at a time work on a mesh model: a second run on the same model
/// waits until the first has installed its result, so the two never swap the model's
/// variable mesh into each other's work. Runs on different models go on side by side.
///
/// Built in the command's thread; the gate is held until the object ends.
class TESSIK_EXPORT ModelRunGate
{
public:
    /// Waits until no other gate holds the model, or until abort is set (then isHeld()
    /// is false and nothing is held).
    ModelRunGate(const void *model, const std::atomic<bool> &abort);
    ~ModelRunGate();
    ModelRunGate(const ModelRunGate &) = delete;
    ModelRunGate &operator=(const ModelRunGate &) = delete;

    bool isHeld() const { return m_Held; }

private:
    const void *mp_Model;
    bool m_Held = false;
};

} // namespace lod
} // namespace qel
