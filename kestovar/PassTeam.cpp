#include "kestovar/PassTeam.h"

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qel {
namespace collision {

namespace {

thread_local PassTeam *t_Led = nullptr;

/// One round of waiting: a pause, and every so often the core for others (a helper must
/// not keep the lead or another process from a core it shares with them).
void relax(unsigned &rounds)
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
    if (++rounds % 64 == 0)
        std::this_thread::yield();
}

} // namespace

void PassTeam::drain(Batch &batch)
{
    for (int i = batch.next.fetch_add(1); i < batch.count; i = batch.next.fetch_add(1))
        (*batch.task)(i);
}

void PassTeam::serve()
{
    // Counted before the closed flag is read, the lead's close after setting it: either
    // close sees this helper and waits, or the helper sees the flag and leaves.
    m_Serving.fetch_add(1);
    // Generations start at 1: a helper that comes while a batch runs takes it too.
    unsigned taken = 0;
    unsigned rounds = 0;
    while (!m_Closed.load()) {
        const unsigned generation = m_Generation.load();
        Batch *batch = mp_Batch.load();
        if (!batch || generation == taken) {
            relax(rounds);
            continue;
        }
        // The batch is live only if it is still published under the same generation once
        // this helper counts as inside: the lead waits for the inside ones before the
        // batch's data goes.
        m_Inside.fetch_add(1);
        if (mp_Batch.load() == batch && m_Generation.load() == generation) {
            taken = generation;
            if (batch->joined.fetch_add(1) < batch->helpers)
                drain(*batch);
        }
        m_Inside.fetch_sub(1);
    }
    m_Serving.fetch_sub(1);
}

void PassTeam::close()
{
    m_Closed.store(true);
    unsigned rounds = 0;
    while (m_Serving.load() != 0)
        relax(rounds);
}

bool PassTeam::takesBatch() const
{
    return !m_Running && !m_Closed.load() && m_Serving.load() > 0;
}

void PassTeam::run(int count, int threads, const std::function<void(int)> &task)
{
    Batch batch;
    batch.task = &task;
    batch.count = count;
    batch.helpers = threads - 1;
    if (count > 1 && threads > 1 && takesBatch()) {
        // Retired however the lead's own tasks end (a task that throws included): no
        // helper takes a task of it, nor is one still inside, once run returns.
        struct Retire
        {
            PassTeam &team;
            ~Retire()
            {
                team.mp_Batch.store(nullptr);
                unsigned rounds = 0;
                while (team.m_Inside.load() != 0)
                    relax(rounds);
                team.m_Running = false;
            }
        };
        m_Running = true;
        Retire retire{*this};
        mp_Batch.store(&batch);
        m_Generation.fetch_add(1);
        drain(batch);
        return;
    }
    drain(batch);
}

PassTeam *PassTeam::led()
{
    return t_Led;
}

PassTeam::Lead::Lead(PassTeam &team) : m_Team(team), mp_Before(t_Led)
{
    t_Led = &team;
}

PassTeam::Lead::~Lead()
{
    t_Led = mp_Before;
    m_Team.close();
}

} // namespace collision
} // namespace qel
