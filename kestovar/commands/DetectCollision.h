#pragma once

#include "kernel/main/commands/Command.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

#include <QObject>

#include <functional>

namespace qel {
namespace collision {
class CollisionHandler;
}
namespace commands {
namespace collision {

/// One detection pass: runs a collision handler once for one element and one set of
/// element poses, recording what it finds in the caller's results map. Callers build it
/// with their maps and hand it to the command processor; the binding maps and the
/// results map are not copied and must outlive the run, the pose map is copied.
///
/// The scene's structure lock is held exactly for the handler call and is released on
/// every way out; a handler that throws is reported, never passed on, so the caller's
/// tear-down after the command always runs. The call holds a use of the collision
/// controller's handlers (Handler::useHandlers), so the scene's listeners never drop or
/// rebuild the handler's structures under the pass.
class KESTOVAR_EXPORT DetectCollision : public QObject, public qel::main::Command
{
    Q_OBJECT
public:
    static const char *const CommandName; ///< "detectcollision"

    DetectCollision(const qel::collision::ElementHandle &element, qel::collision::GroupBindingMap &first,
                    qel::collision::GroupBindingMap &second, qel::collision::CollisionGroupsMap *groups,
                    const qel::collision::ElementMatrixMap &matrices);
    ~DetectCollision() override;

    /// Refused: the command carries references to the caller's maps.
    qel::main::Command *clone() const override;
    void execute() override;

    /// Runs this handler instead of the chosen one (progress still comes from the chosen).
    void setHandler(qel::collision::CollisionHandler *handler) { mp_Handler = handler; }
    qel::collision::CollisionHandler *getHandler() const { return mp_Handler; }
    /// Runs at the start of execute on the pass's thread, before the scene is locked, and
    /// answers whether the pass runs (false: the handler is not called). The end-of-run
    /// function runs whether or not this one did, and whatever it answered.
    void setStartOfRun(std::function<bool()> function) { m_StartOfRun = std::move(function); }
    /// Runs once when the pass is over: at the end of execute, after the scene is released,
    /// on the pass's thread; or, for a command that never ran, when it is destroyed.
    void setEndOfRun(std::function<void()> function) { m_EndOfRun = std::move(function); }

public slots:
    void updateProcessedSlot(int percent);
    void updateTextSlot(QString text);

private:
    qel::collision::ElementHandle m_Element;
    qel::collision::GroupBindingMap *mp_First;
    qel::collision::GroupBindingMap *mp_Second;
    qel::collision::CollisionGroupsMap *mp_Groups;
    qel::collision::ElementMatrixMap m_Matrices;
    qel::collision::CollisionHandler *mp_Handler = nullptr;
    std::function<bool()> m_StartOfRun;
    std::function<void()> m_EndOfRun;

    void endOfRun();
};

} // namespace collision
} // namespace commands
} // namespace qel
