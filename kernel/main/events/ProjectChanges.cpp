#include "kernel/main/events/ProjectChanges.h"

#include <atomic>

namespace qel {
namespace main {

namespace {

std::atomic<bool> g_Marked{false};

} // namespace

void ProjectChanges::mark()
{
    g_Marked.store(true);
}

void ProjectChanges::clear()
{
    g_Marked.store(false);
}

bool ProjectChanges::isMarked()
{
    return g_Marked.load();
}

} // namespace main
} // namespace qel
