#include "tessik/commands/ModelRunGate.h"

#include "kernel/util/KeyedGate.h"

namespace qel {
namespace lod {

namespace {
/// The models a "setlod" run works on now.
qel::util::KeyedGate &busyModels()
{
    static qel::util::KeyedGate gate;
    return gate;
}
} // namespace

ModelRunGate::ModelRunGate(const void *model, const std::atomic<bool> &abort) : mp_Model(model)
{
    m_Held = busyModels().enter(model, &abort);
}

ModelRunGate::~ModelRunGate()
{
    if (m_Held)
        busyModels().leave(mp_Model);
}

} // namespace lod
} // namespace qel
