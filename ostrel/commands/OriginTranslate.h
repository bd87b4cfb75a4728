#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "origintranslate": moves the local origin of the focused element to a position given
/// in the user's length unit, under the scene's transform lock; undoable. Enabled while
/// the focused element's origin may change.
class OSTREL_EXPORT OriginTranslate : public SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(OriginTranslate)

public:
    static const char *const CommandName;
    static bool m_Registered;

    OriginTranslate();
    void execute() override;

protected:
    static qel::main::Command *create();
    void focusChanged() override;
};

} // namespace scene
} // namespace commands
} // namespace qel
