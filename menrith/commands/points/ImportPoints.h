#pragma once

#include "kernel/main/commands/Command.h"
#include "menrith/MenrithExport.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace main {
class FileParameterPanelFactory;
}
namespace commands {
namespace trajectory {

/// "importpoints(filename, calculate collision)": reads a simple point file into the simple
/// result (coordinates times global scaling factor ÷ measuring factor of the scene now).
/// The file is read whole before anything changes: the name's ending, the selected mode
/// (only the simple result can be imported) and the file's readability are checked first;
/// only then are every collision time step and the old result given up. Lines without three
/// numbers are reported (line number) and skipped; a file with such lines and no point at all
/// is refused whole.
///
/// Runs in a command thread; the result is replaced on the application thread (its change
/// events build the scene's path element there). Refusals end the command failed.
class MENRITH_EXPORT ImportPoints : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(ImportPoints)

public:
    static const QString CommandName; ///< "importpoints"
    static bool m_Registered;

    ImportPoints();
    ~ImportPoints() override;
    void execute() override;
    static qel::main::Command *create();

private:
    qel::main::FileParameterPanelFactory *mp_FilePanelFactory;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
