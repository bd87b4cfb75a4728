#include "kernel/main/commands/LatestCommandNotices.h"

#include <algorithm>

namespace qel {
namespace main {

LatestCommandNotices::Notice &LatestCommandNotices::entryFor(Command *command, bool &ask)
{
    // One request for a delivery at a time, whatever was dropped meanwhile.
    ask = !m_Asked;
    m_Asked = true;
    // A handful of commands report at once: a walk is quicker than a map. An ended entry
    // belongs to an earlier command at the same address.
    for (Notice &notice : m_Notices)
        if (notice.command == command && !notice.ended)
            return notice;
    m_Notices.push_back(Notice());
    m_Notices.back().command = command;
    return m_Notices.back();
}

template <class Change> bool LatestCommandNotices::keep(Command *command, Change change)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    bool ask = false;
    change(entryFor(command, ask));
    return ask;
}

bool LatestCommandNotices::keepText(Command *command, const QString &text)
{
    return keep(command, [&text](Notice &notice) {
        notice.text = text;
        notice.hasText = true;
    });
}

bool LatestCommandNotices::keepPercent(Command *command, int percent)
{
    return keep(command, [percent](Notice &notice) {
        notice.percent = percent;
        notice.hasPercent = true;
    });
}

bool LatestCommandNotices::keepEnd(Command *command)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Shown.erase(command) == 0) {
        // Unknown to the views: its untaken reports go with it.
        m_Notices.erase(std::remove_if(m_Notices.begin(), m_Notices.end(),
                                       [command](const Notice &notice) {
                                           return notice.command == command && !notice.ended;
                                       }),
                        m_Notices.end());
        return false;
    }
    bool ask = false;
    Notice &notice = entryFor(command, ask);
    // Shown after its end, its last reports would only flash.
    notice.text.clear();
    notice.hasText = false;
    notice.hasPercent = false;
    notice.ended = true;
    return ask;
}

std::vector<LatestCommandNotices::Notice> LatestCommandNotices::take()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<Notice> taken;
    taken.swap(m_Notices);
    m_Asked = false;
    for (const Notice &notice : taken)
        if (!notice.ended)
            m_Shown.insert(notice.command);
    return taken;
}

} // namespace main
} // namespace qel
