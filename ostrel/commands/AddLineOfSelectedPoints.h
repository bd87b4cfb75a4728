#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

#include <atomic>

namespace qel {
namespace main {
class Event;
}
namespace commands {
namespace scene {

/// "addlineofselectedpoints": turns the scene's selected points into a line element and
/// clears the point selection. Enabled while at least two points are selected and the
/// scene's structure is not locked.
class OSTREL_EXPORT AddLineOfSelectedPoints : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddLineOfSelectedPoints)

public:
    static const char *const CommandName;
    static bool m_Registered;

    AddLineOfSelectedPoints();
    ~AddLineOfSelectedPoints() override;
    void execute() override;

protected:
    static qel::main::Command *create();

private:
    void update(qel::main::Event *event);
    void structureLockChanged(qel::main::Event *event);

    /// The last state the scene's structure-lock events reported (written in the firing thread).
    std::atomic<bool> m_StructureLocked{false};
};

} // namespace scene
} // namespace commands
} // namespace qel
