#pragma once

#include "fennick/FennickExport.h"

#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace commands {
namespace fittingtools {

/// "fittoplane(name)": fits a plane to the faces selected on the named mesh model (the
/// mean of their centroids and of their normals), adds it as a "SceneFittingPlane" child
/// of the model with the faces projected onto it, and clears the model's face selection.
/// Every refusal comes before anything changes; it is written to the console.
///
/// Runs in a command thread; the menu entry (enabled while a mesh model has the focus)
/// hands "fittoplane(<focused name>)" to the framework.
class FENNICK_EXPORT FitToPlane : public qel::commands::scene::SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(FitToPlane)

public:
    static const QString CommandName; ///< "fittoplane"
    static bool m_Registered;

    FitToPlane();
    ~FitToPlane() override;

    void execute() override;
    static qel::main::Command *create();

    /// The menu entry's action: runs the command on the focused element by script line.
    void runForFocusedElement();

protected:
    void focusChanged() override;

private:
    [[noreturn]] void refuse(const QString &text);
};

} // namespace fittingtools
} // namespace commands
} // namespace qel
