#pragma once

#include "kernel/main/commands/Command.h"
#include "kernel/math/Quaternion.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>
#include <QPointer>

namespace qel {
namespace main {
class Event;
}
namespace gui {
class ScenePanel;
}
namespace commands {
namespace scene {

/// Base of the commands that turn the active 3-D view onto a coordinate plane: execute
/// gives the active scene panel the subclass's rotation and leaves its translation.
///
/// Enabled exactly while a scene panel is active ("SCENEPANEL_CHANGED"); an instance made
/// on the application thread starts with the viewer's present state. Runs on the
/// application thread, where the panel lives; without an active panel it does nothing.
class OSTREL_EXPORT Align : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(Align)

public:
    ~Align() override;
    void execute() override;

    const qel::math::Quaternion<double> &getRotation() const { return m_Rotation; }

protected:
    Align(qel::main::CommandDescriptor *descriptor, qel::main::CommandGUIDescriptor *guiDescriptor);

    qel::math::Quaternion<double> m_Rotation{0.0, 0.0, 0.0, 0.0};

private:
    void panelChanged(qel::main::Event *event);

    /// Written and read on the application thread only.
    QPointer<qel::gui::ScenePanel> m_Panel;
};

/// "alignxy": looks at the x-y plane (identity rotation).
class OSTREL_EXPORT AlignXY : public Align
{
public:
    static const char *const CommandName;
    static bool m_registered;
    AlignXY();
    static qel::main::Command *create();
};

/// "alignxz": looks at the x-z plane (90 degrees about x).
class OSTREL_EXPORT AlignXZ : public Align
{
public:
    static const char *const CommandName;
    static bool m_registered;
    AlignXZ();
    static qel::main::Command *create();
};

/// "alignyz": looks at the y-z plane (-90 degrees about y).
class OSTREL_EXPORT AlignYZ : public Align
{
public:
    static const char *const CommandName;
    static bool m_registered;
    AlignYZ();
    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
