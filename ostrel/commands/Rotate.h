#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace commands {
namespace scene {

/// "rotate": turns the named (set 0) or focused (set 1) element about an axis by an angle
/// in degrees or radians, relative to its present orientation or to an absolute one,
/// under the scene's transform lock; undoable.
class OSTREL_EXPORT Rotate : public SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(Rotate)

public:
    static const char *const CommandName;
    static bool m_registered;

    Rotate();
    ~Rotate() override;
    void execute() override;

    /// "rotate(name,x,y,z,angle,1,absolute)": the angle in degrees, the name quoted as a
    /// script argument where it needs it, the numbers at Qt's shortest precision.
    static QString buildCommandString(const QString &name, double x, double y, double z, double angle, bool absolute);
    /// The same with each axis flag as 1 or 0.
    static QString buildCommandString(const QString &name, bool x, bool y, bool z, double angle, bool absolute);

protected:
    static qel::main::Command *create();
    void focusChanged() override;
};

} // namespace scene
} // namespace commands
} // namespace qel
