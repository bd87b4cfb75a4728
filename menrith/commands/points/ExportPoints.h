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

/// "exportpoints(filename)": writes the selected result into a point file, the simple
/// result's points or the advanced result's triangles, in the user's lengths (stored
/// coordinates times measuring factor ÷ global scaling factor). The name must end in ".txt"
/// (".qeltrajectorypoints" has no format yet and is refused).
///
/// Runs in a command thread; reads the results without changing them. The file is written
/// beside the target and renamed over it only when complete. Refusals and failures end the
/// command failed with one log line.
class MENRITH_EXPORT ExportPoints : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(ExportPoints)

public:
    static const QString CommandName; ///< "exportpoints"
    static bool m_Registered;

    ExportPoints();
    ~ExportPoints() override;
    void execute() override;
    static qel::main::Command *create();

private:
    void saveAsciiSimple(const QString &fileName);
    void saveAsciiAdvanced(const QString &fileName);

    qel::main::FileParameterPanelFactory *mp_FilePanelFactory;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
