#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "alignpresetcenters": places the selected mesh models by the centres their files gave
/// them, relative to the first one, which goes to the identity; each move can be undone.
/// Disabled while the scene's transforms are locked (its own run included).
class OSTREL_EXPORT AlignPreSetCenters : public SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(AlignPreSetCenters)

public:
    static const char *const CommandName;
    static bool m_Registered;

    AlignPreSetCenters();
    ~AlignPreSetCenters() override;
    void execute() override;

protected:
    static qel::main::Command *create();
    void focusChanged() override;
};

} // namespace scene
} // namespace commands
} // namespace qel
