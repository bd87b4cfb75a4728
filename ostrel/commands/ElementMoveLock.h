#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/Refusal.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace scene {
class SceneElement;
}
namespace commands {
namespace scene {

/// Keeps the script moves of one element (translate, rotate, transform, origintranslate,
/// alignmodels, alignpresetcenters) one after another. Two lines for the same model on two
/// command threads would otherwise interleave: a relative move would start from a half-done
/// position, and the veto check of one would read the other's refused or pending move.
///
/// Held by the moving command from its read of the start placement through transformFinish
/// and the veto check; keyed by the element, which the command keeps alive meanwhile. A
/// command thread waits for the move before it; the application thread never waits (a move
/// on a command thread may hand it work and wait for that): there the lock is only tried,
/// and granted() is false while another command moves the element. Listeners reached inside
/// a move (the real-time collision veto, the collision passes) never take it. A command
/// holds at most one at a time, so no two of them wait on each other.
class OSTREL_EXPORT ElementMoveLock
{
public:
    explicit ElementMoveLock(const qel::scene::SceneElement *element);
    ~ElementMoveLock();
    ElementMoveLock(ElementMoveLock &&other) noexcept;
    ElementMoveLock(const ElementMoveLock &) = delete;
    ElementMoveLock &operator=(const ElementMoveLock &) = delete;
    ElementMoveLock &operator=(ElementMoveLock &&) = delete;

    bool granted() const { return mp_Element != nullptr; }

private:
    const qel::scene::SceneElement *mp_Element = nullptr; ///< null: not held
};

/// Why a move asked for on the application thread was refused while a command moves the element.
inline QString elementMovingText(const QString &command, const QString &elementName)
{
    return QCoreApplication::translate("ElementMoveLock",
                                       "'%1' is being moved by another command: '%2' is refused; "
                                       "run it when that move is done")
        .arg(elementName, command);
}

/// For the commands above: holds the element's move lock until the returned lock ends, or
/// ends the command failed with the reason (only on the application thread, which does not wait).
[[nodiscard]] inline ElementMoveLock holdElementMove(const char *category, const QString &command,
                                                     const qel::scene::SceneElement &element,
                                                     const QString &elementName)
{
    ElementMoveLock lock(&element);
    if (!lock.granted())
        refuse(category, elementMovingText(command, elementName));
    return lock;
}

} // namespace scene
} // namespace commands
} // namespace qel
