#include "kernel/main/commands/LatestCommandNotices.h"

namespace qel {
namespace main {

LatestCommandNotices::Notice &LatestCommandNotices::entryFor(Command *command, bool &wasEmpty)
{
    wasEmpty = m_Notices.empty();
    m_Reporting.insert(command);
    // A handful of commands report at once: a walk is quicker than a map. An ended entry
    // belongs to an earlier command at the same address.
    for (Notice &notice : m_Notices)
        if (notice.command == command && !notice.ended)
            return notice;
    m_Notices.push_back(Notice());
    m_Notices.back().command = command;
    return m_Notices.back();
}

bool LatestCommandNotices::keepText(Command *command, const QString &text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    bool wasEmpty = false;
    Notice &notice = entryFor(command, wasEmpty);
    notice.text = text;
    notice.hasText = true;
    return wasEmpty;
}

bool LatestCommandNotices::keepPercent(Command *command, int percent)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    bool wasEmpty = false;
    Notice &notice = entryFor(command, wasEmpty);
    notice.percent = percent;
    notice.hasPercent = true;
    return wasEmpty;
}

bool LatestCommandNotices::keepEnd(Command *command)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Reporting.erase(command) == 0)
        return false;
    bool wasEmpty = false;
    Notice &notice = entryFor(command, wasEmpty);
    m_Reporting.erase(command);
    // Shown after its end, its last reports would only flash.
    notice.text.clear();
    notice.hasText = false;
    notice.hasPercent = false;
    notice.ended = true;
    return wasEmpty;
}

std::vector<LatestCommandNotices::Notice> LatestCommandNotices::take()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<Notice> taken;
    taken.swap(m_Notices);
    return taken;
}

} // namespace main
} // namespace qel
