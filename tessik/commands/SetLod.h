#pragma once

#include "tessik/TessikExport.h"

#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace scene {
class SceneVCGModel;
}
namespace commands {
namespace lod {

/// "setlod": shows a mesh model simplified to a fraction of its loaded mesh's faces
/// (quadric edge collapse into a copy that becomes the model's variable mesh), or, with
/// the fraction 1, puts the loaded mesh back.
///
/// Set 0 names the model ("name", "percent"), set 1 acts on the focused element
/// ("percent"). Runs in a command thread and can be aborted; each run owns all of its
/// state, runs on different models go on at once and runs on one model one after the
/// other. Only the swap of the shown mesh takes the model's render lock.
class TESSIK_EXPORT SetLod : public qel::commands::scene::SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetLod)

public:
    static const QString CommandName;
    static bool m_Registered;

    SetLod();
    ~SetLod() override;

    void execute() override;

    static qel::main::Command *create();

protected:
    /// Enables the scene-tree entry exactly while a mesh model has the focus.
    void focusChanged() override;

private:
    /// Writes the refusal to the console and ends the run failed.
    [[noreturn]] void refuse(const QString &text);
    /// Simplifies a copy of the loaded mesh and installs it; nothing when aborted.
    void simplify(qel::scene::SceneVCGModel *model, double fraction);
};

} // namespace lod
} // namespace commands
} // namespace qel
