#include "tessik/commands/ModelRunGate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace qel {
namespace lod {

namespace {

std::mutex g_Mutex;
std::condition_variable g_Released;
std::set<const void *> g_Busy;

} // namespace

ModelRunGate::ModelRunGate(const void *model, const std::atomic<bool> &abort) : mp_Model(model)
{
    std::unique_lock<std::mutex> lock(g_Mutex);
    // Woken when any model is released; the abort flag is looked at a few times a second.
    while (g_Busy.count(model) != 0) {
        if (abort.load())
            return;
        g_Released.wait_for(lock, std::chrono::milliseconds(50));
    }
    g_Busy.insert(model);
    m_Held = true;
}

ModelRunGate::~ModelRunGate()
{
    if (!m_Held)
        return;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Busy.erase(mp_Model);
    }
    g_Released.notify_all();
}

} // namespace lod
} // namespace qel
