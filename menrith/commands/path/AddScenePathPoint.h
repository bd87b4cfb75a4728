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

/// "addscenepathpoint(x,y,z)": appends a vertex at (x, y, z) (scene coordinates) to the
/// simple path, the scene's first "ScenePath", which is made when there is none. The menu
/// entry adds the focused element's position (a transformable one), else the origin.
///
/// Runs on the application thread (it changes the scene's structure); disabled while the
/// scene's structure is locked.
class MENRITH_EXPORT AddScenePathPoint : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddScenePathPoint)

public:
    static const QString CommandName; ///< "addscenepathpoint"
    static bool m_Registered;

    AddScenePathPoint();
    ~AddScenePathPoint() override;
    void execute() override;
    static qel::main::Command *create();

    /// The line the menu entry runs for the scene as it is now.
    static QString menuLine();

private:
    void structureLocked(qel::main::Event *event);
    void structureUnlocked(qel::main::Event *event);
};

} // namespace trajectory
} // namespace commands
} // namespace qel
