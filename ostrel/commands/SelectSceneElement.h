#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace main {
class QStringVectorCastClass;
}
namespace commands {
namespace scene {

/// "selectsceneelements": makes the named elements the scene's element selection (set 1,
/// "names") or clears it (set 2, no arguments). The scene's selection handler then moves
/// the focus. A name that no element has leaves the selection as it was.
class OSTREL_EXPORT SelectSceneElement : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(SelectSceneElement)

public:
    static const char *const CommandName;
    static bool m_registered;

    SelectSceneElement();
    ~SelectSceneElement() override;
    void execute() override;

    static qel::main::Command *create();

private:
    qel::main::QStringVectorCastClass *m_CastClass;
};

} // namespace scene
} // namespace commands
} // namespace qel
