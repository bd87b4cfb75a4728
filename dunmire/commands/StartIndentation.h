#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/main/commands/Command.h"

#include <QObject>

namespace qel {
namespace main {
class CastClass;
}
namespace indentation {
class GridJob;
}
namespace commands {
namespace indentation {

/// "startindentation": checks its sixteen values (names of the static and the moving
/// model and an optional indentation plane, lattice spacing, shield angles in degrees,
/// sphere direction, grid kind, size in percent, plane offset and layers, self-rotation
/// range), builds the grid, makes the savepoint "Indentation <time>", deletes the
/// collision time steps and runs the new job through the grid-job manager, which keeps it
/// in its list. Lengths are in the user's unit (times global scaling over measuring).
///
/// A refused value logs its reason and fails the line (qel::Exception) before anything is
/// changed; an abort stops the run, which gives everything back and keeps what was found.
/// Thread: a framework command thread, blocked for the whole run.
class DUNMIRE_EXPORT StartIndentation : public QObject, public qel::main::Command
{
    Q_OBJECT

public:
    static const QString CommandName; ///< "startindentation"

    StartIndentation();
    ~StartIndentation() override;

    void execute() override;
    static qel::main::Command *create();
    /// Opens the modal set-up dialog (prefilled from the job when one is given) and, when
    /// the user confirms with both elements chosen, runs the search's line built from it.
    /// Application thread.
    static void showIndentationGUI(qel::indentation::GridJob *job = nullptr);

public slots:
    void updateProcessedSlot(int percent);
    void updateTextSlot(QString text);

private:
    qel::main::CastClass *mp_VectorCastClass;
};

} // namespace indentation
} // namespace commands
} // namespace qel
