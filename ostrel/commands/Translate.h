#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace commands {
namespace scene {

/// "translate": moves the named (set 0) or focused (set 1) element to a position or by an
/// offset given in the user's length unit, under the scene's transform lock; undoable.
class OSTREL_EXPORT Translate : public SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(Translate)

public:
    static const char *const CommandName;
    static bool m_registered;

    Translate();
    ~Translate() override;
    void execute() override;

    /// "translate(name,x,y,z,absolute)" with the name quoted as a script argument where it
    /// needs it, the values at Qt's default precision and the flag as 1 or 0.
    static QString buildCommandString(const QString &name, double x, double y, double z, bool absolute);

protected:
    static qel::main::Command *create();
    void focusChanged() override;
};

} // namespace scene
} // namespace commands
} // namespace qel
