#include "kestovar/controller/Handler.h"

#include "kestovar/groups/CollisionGroups.h"

#include <mutex>

namespace qel {
namespace collision {

Handler *Handler::mp_This = nullptr;

namespace {
std::mutex s_InstanceMutex;
}

Handler *Handler::getInstance()
{
    std::lock_guard<std::mutex> lock(s_InstanceMutex);
    if (!mp_This)
        mp_This = new Handler();
    return mp_This;
}

void Handler::destroyInstance()
{
    std::lock_guard<std::mutex> lock(s_InstanceMutex);
    delete mp_This;
    mp_This = nullptr;
}

Handler::~Handler()
{
    for (auto &entry : m_CollisionGroups)
        delete entry.second;
}

} // namespace collision
} // namespace qel
