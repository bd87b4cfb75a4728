#pragma once

#include "quarrow/QuarrowExport.h"

#include "ostrel/gui/commands/DockCommand.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace commands {
namespace diagram {

/// "showangledirection" (tool bar "Drawing" 200 "Angles", Ctrl+N Ctrl+A, checkable): shows
/// and hides the dock "Plane Orientation Angles" with the angle panel (AngleDirection).
/// One dock for the process, made hidden when the command is registered; the check mark
/// follows the dock's visibility; the diagram module deletes the dock when it goes
/// (releaseDock). Application thread.
class QUARROW_EXPORT ShowAngleDirection : public qel::commands::scene::DockCommand
{
    Q_DECLARE_TR_FUNCTIONS(ShowAngleDirection)

public:
    static const QString CommandName;
    static bool m_Registered;

    ShowAngleDirection();
    ~ShowAngleDirection() override;
    static qel::main::Command *create();

    /// Deletes the dock and its panel (module unload). Application thread; elsewhere a no-op.
    static void releaseDock();
};

} // namespace diagram
} // namespace commands
} // namespace qel
