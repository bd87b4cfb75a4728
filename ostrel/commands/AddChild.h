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

/// "addchild": moves the named elements under a new parent element, then announces the
/// reparenting once. Elements that may not move, or are not found, are logged and left.
class OSTREL_EXPORT AddChild : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddChild)

public:
    static const char *const CommandName;
    static bool m_Registered;

    AddChild();
    ~AddChild() override;
    void execute() override;

protected:
    static qel::main::Command *create();

private:
    /// The converter of the name list; owned, released after the parameters.
    qel::main::QStringVectorCastClass *m_CastClass = nullptr;
};

} // namespace scene
} // namespace commands
} // namespace qel
