#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "selectpoint": adds a selected point on a mesh model of the global scene, by model
/// name and scene coordinates (set 0), by coordinates in the user's units on the first
/// selected model (set 1), or by model name, a point [x,y,z] and the face it lies on
/// (set 2). The framework's interpreter picks the set by the arguments. The menu entry is
/// usable while a mesh model has the focus.
class OSTREL_EXPORT SelectPoint : public SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(SelectPoint)

public:
    static const char *const CommandName;
    static bool m_registered;

    SelectPoint();
    void execute() override;

    static qel::main::Command *create();

protected:
    void focusChanged() override;
};

} // namespace scene
} // namespace commands
} // namespace qel
