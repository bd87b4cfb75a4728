#pragma once

#include "fennick/FennickExport.h"

#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>
#include <QString>

class QFileDialog;

namespace qel {
namespace main {
class FileParameterPanelFactory;
}
namespace commands {
namespace fittingtools {

/// "exportplanes(name, filename)" and, from the scene tree's context menu on the focused
/// model, "exportplanes(filename)": writes every fitting plane below the mesh model into a
/// text file, one line "bx by bz nx ny nz name" a plane: base and normal taken into the
/// model's transformed frame and divided by its scaling factor (the normal normalised).
///
/// Runs in a command thread; reads the planes without a scene lock and changes nothing in
/// the scene. The file is written to a temporary file that replaces the target only once
/// complete, so a failed export never leaves a truncated file in place of an old one.
class FENNICK_EXPORT ExportPlanes : public qel::commands::scene::SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(ExportPlanes)

public:
    static const QString CommandName; ///< "exportplanes"
    static bool m_Registered;

    ExportPlanes();
    ~ExportPlanes() override;

    void execute() override;
    static qel::main::Command *create();
    /// The save dialog of the file panel: "Text File (*.txt)", suffix "txt".
    static QFileDialog *createFileDialog();

protected:
    void focusChanged() override;

private:
    /// Logs the text as an error and ends the run failed.
    [[noreturn]] void fail(const QString &text);

    qel::main::FileParameterPanelFactory *mp_FilePanelFactory;
};

} // namespace fittingtools
} // namespace commands
} // namespace qel
