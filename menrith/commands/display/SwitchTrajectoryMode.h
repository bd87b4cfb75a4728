#pragma once

#include "kernel/main/commands/Command.h"
#include "menrith/MenrithExport.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace main {
class Event;
}
namespace commands {
namespace trajectory {

/// "switchtrajectorymode(mode)": 1 selects the simple result, 2 the advanced one, any other
/// number neither (the controller's mode 255). Two checkable menu entries, "Simple mode" and
/// "Advanced mode", show the controller's mode (both unchecked for neither); clicking one
/// runs the line and leaves exactly that one checked.
///
/// Runs on the application thread; the menu state follows "MODE_CHANGED" on the firing thread.
class MENRITH_EXPORT SwitchTrajectoryMode : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(SwitchTrajectoryMode)

public:
    static const QString CommandName; ///< "switchtrajectorymode"
    static bool m_Registered;

    SwitchTrajectoryMode();
    ~SwitchTrajectoryMode() override;
    void execute() override;
    static qel::main::Command *create();

    /// The menu entries' functions: run "switchtrajectorymode(1)" or "(2)".
    void selectSimple();
    void selectAdvanced();

private:
    void modeChanged(qel::main::Event *event);
    /// Checks the entry of mode (0 simple, 1 advanced), unchecks the other.
    void showMode(int mode);
};

} // namespace trajectory
} // namespace commands
} // namespace qel
