#pragma once

#include "kernel/KernelExport.h"

#include <functional>

namespace qel {
namespace main {

/// Script lines and the menu entries that give up or end the whole project (New project,
/// Load project, Exit) take turns, as the lines of one script do: such an entry waits for
/// the script line that runs to end, and a script's next line waits for the entry to end.
/// An entry that replaced the scene under a line that was loading a model into it, or
/// opening its window, left both working on a scene that was going.
///
/// A line that starts while other lines run goes at once (a script a line runs: the line
/// that runs it cannot end before it); one that starts while no line runs lets a waiting
/// entry go first, so a script's lines, which leave a gap between them, never keep an entry
/// waiting for ever. Never taken on the application thread (the lines and the entries
/// need it while they run).
class KERNEL_EXPORT ScriptLineTurn
{
public:
    ScriptLineTurn();
    ~ScriptLineTurn();
    ScriptLineTurn(const ScriptLineTurn &) = delete;
    ScriptLineTurn &operator=(const ScriptLineTurn &) = delete;
};

/// An entry's turn: no script line runs while it lives.
class KERNEL_EXPORT ProjectEntryTurn
{
public:
    ProjectEntryTurn();
    ~ProjectEntryTurn();
    ProjectEntryTurn(const ProjectEntryTurn &) = delete;
    ProjectEntryTurn &operator=(const ProjectEntryTurn &) = delete;

    /// How many entries wait for their turn now (what tests observe).
    static int waiting();
};

/// Runs an entry's work (its questions and lines) on a thread of its own once the entry
/// has its turn; returns at once, so the menu does.
KERNEL_EXPORT void runProjectEntry(std::function<void()> work);

} // namespace main
} // namespace qel
