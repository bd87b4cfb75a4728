#include "kernel/main/commands/RunFollowUps.h"

#include "kernel/util/WorkerDelegate.h"

namespace qel {
namespace main {

namespace {
thread_local RunFollowUps *t_Current = nullptr;
} // namespace

RunFollowUps::RunFollowUps() : mp_Outer(t_Current)
{
    t_Current = this;
}

RunFollowUps::~RunFollowUps()
{
    t_Current = mp_Outer;
}

void RunFollowUps::awaitJoined()
{
    // A joined run may join further runs of its own only on its own thread, so the list
    // does not grow while it is waited for.
    for (const util::VyrPointer<Future> &future : m_Joined)
        future->wait();
    m_Joined.clear();
}

bool RunFollowUps::join(const util::VyrPointer<Future> &future)
{
    if (future.isNull() || !t_Current || util::WorkerDelegate::isApplicationThread())
        return false;
    t_Current->m_Joined.push_back(future);
    return true;
}

} // namespace main
} // namespace qel
