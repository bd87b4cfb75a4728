#pragma once

#include "kernel/KernelExport.h"

#include <QString>

#include <mutex>
#include <unordered_set>
#include <vector>

namespace qel {
namespace main {

class Command;

/// What running commands reported since the application thread last took it: per command
/// only the latest text and percentage, and the end of a command that reported, in the
/// order the commands first reported. A command that reports thousands of texts while the
/// application thread is busy (a trajectory step after step, during a script line run on
/// that thread) leaves one entry, so what waits for that thread is bounded by the commands
/// that run and report, not by their reports. Any thread; the command pointers serve as
/// identities only and are never dereferenced.
class KERNEL_EXPORT LatestCommandNotices
{
public:
    struct Notice
    {
        Command *command = nullptr;
        QString text;
        int percent = 0;
        bool hasText = false;
        bool hasPercent = false;
        /// The command has ended: its reports not taken yet are dropped.
        bool ended = false;
    };

    /// Keep the command's latest text (percentage). True when nothing was kept before:
    /// the caller then asks the application thread once to take what is kept.
    bool keepText(Command *command, const QString &text);
    bool keepPercent(Command *command, int percent);
    /// The command has ended. Kept (true as above) only for a command that reported since
    /// it started: the views know no other.
    bool keepEnd(Command *command);
    /// What was kept, oldest command first; nothing is kept afterwards.
    std::vector<Notice> take();

private:
    /// Under m_Mutex: the entry of the command's current run, appended when it has none;
    /// wasEmpty tells whether nothing was kept before.
    Notice &entryFor(Command *command, bool &wasEmpty);

    std::mutex m_Mutex;
    std::vector<Notice> m_Notices;
    /// The commands that reported and have not ended.
    std::unordered_set<const Command *> m_Reporting;
};

} // namespace main
} // namespace qel
