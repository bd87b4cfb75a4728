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
/// only the latest text and percentage, and the end of a command whose reports were taken,
/// in the order the commands first reported. A command that reports thousands of texts
/// while the application thread is busy (a trajectory step after step, during a script
/// line run on that thread) leaves one entry, and one that ends before any of its reports
/// was taken leaves none (the views never knew it), so what waits for that thread is
/// bounded by the commands running, not by their reports nor by the commands a run starts.
/// Any thread; the command pointers serve as identities only and are never dereferenced.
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

    /// Keep the command's latest text (percentage). True when no delivery was asked for
    /// since the last take: the caller then asks the application thread once to take what
    /// is kept.
    bool keepText(Command *command, const QString &text);
    bool keepPercent(Command *command, int percent);
    /// The command has ended. Kept (true as above) only for a command whose reports were
    /// taken: the views know no other. The reports it left untaken are dropped.
    bool keepEnd(Command *command);
    /// What was kept, oldest command first; nothing is kept afterwards.
    std::vector<Notice> take();

private:
    /// Under m_Mutex: the entry of the command's current run, appended when it has none;
    /// ask tells whether to ask for a delivery.
    Notice &entryFor(Command *command, bool &ask);
    /// Applies change to the command's entry under m_Mutex; true as keepText.
    template <class Change> bool keep(Command *command, Change change);

    std::mutex m_Mutex;
    std::vector<Notice> m_Notices;
    /// A delivery was asked for and has not taken what is kept yet.
    bool m_Asked = false;
    /// The commands whose reports were taken and that have not ended.
    std::unordered_set<const Command *> m_Shown;
};

} // namespace main
} // namespace qel
