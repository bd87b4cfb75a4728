#include "kernel/main/script/LineTurns.h"

#include "kernel/util/Logger.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace qel {
namespace main {

namespace {

struct Turns
{
    std::mutex mutex;
    std::condition_variable changed;
    int lines = 0;          ///< script lines running
    int waitingEntries = 0; ///< entries waiting for their turn
    bool entry = false;     ///< an entry has its turn
};

// Never destroyed: an entry's thread may still wait when the program ends.
Turns &turns()
{
    static Turns *instance = new Turns;
    return *instance;
}

} // namespace

ScriptLineTurn::ScriptLineTurn()
{
    Turns &t = turns();
    std::unique_lock<std::mutex> lock(t.mutex);
    t.changed.wait(lock, [&t] { return !t.entry && (t.lines > 0 || t.waitingEntries == 0); });
    ++t.lines;
}

ScriptLineTurn::~ScriptLineTurn()
{
    Turns &t = turns();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        --t.lines;
    }
    t.changed.notify_all();
}

ProjectEntryTurn::ProjectEntryTurn()
{
    Turns &t = turns();
    std::unique_lock<std::mutex> lock(t.mutex);
    ++t.waitingEntries;
    t.changed.wait(lock, [&t] { return !t.entry && t.lines == 0; });
    --t.waitingEntries;
    t.entry = true;
}

ProjectEntryTurn::~ProjectEntryTurn()
{
    Turns &t = turns();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.entry = false;
    }
    t.changed.notify_all();
}

int ProjectEntryTurn::waiting()
{
    Turns &t = turns();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.waitingEntries;
}

void runProjectEntry(std::function<void()> work)
{
    std::thread([work = std::move(work)] {
        const ProjectEntryTurn turn;
        // Nobody waits for this thread: what escapes the work is logged, not thrown.
        try {
            work();
        } catch (const std::exception &e) {
            QEL_LOG(log::Error, "Command", "A menu entry's work failed: %s", e.what());
        } catch (...) {
            QEL_LOG(log::Error, "Command", "A menu entry's work failed with an unknown exception");
        }
    }).detach();
}

} // namespace main
} // namespace qel
