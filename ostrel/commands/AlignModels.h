#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace main {
class Event;
}
namespace commands {
namespace scene {

/// "alignmodels": turns the model of the first three selected points so that the plane
/// through them faces the plane through the three points picked on a second model; with
/// a distance (parameter set 0) it also places the model that far off the second one.
/// Enabled exactly while six points are selected. The move goes through the model's
/// transform start and finish, so it can be undone.
class OSTREL_EXPORT AlignModels : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AlignModels)

public:
    static const char *const CommandName;
    static bool m_Registered;

    AlignModels();
    ~AlignModels() override;
    void execute() override;

protected:
    static qel::main::Command *create();

private:
    void updateState(qel::main::Event *event);
};

} // namespace scene
} // namespace commands
} // namespace qel
