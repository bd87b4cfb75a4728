#pragma once

#include "menrith/MenrithExport.h"
#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QString>
#include <QWidget>

#include <vector>

class QCheckBox;
class QDockWidget;
class QScrollArea;

namespace qel {
namespace main {
class Event;
}
namespace scene {
class SceneElement;
namespace trajectory {
class SceneTrajectoryGroup;
}
}
namespace gui {
namespace trajectory {

/// The property panel of a trajectory group, in a dock window of its own ("TrajectoryGroup",
/// hidden until the scene tree opens it): "Propagate color settings" and, per member model,
/// the proper-motion radius and stepping the engine uses when it moves the member on its own.
///
/// Made on the application thread by the group (its custom GUI is the dock, which the group
/// deletes with itself). The member boxes are rebuilt when the group's members change and
/// when elements are renamed; those events may come from any thread and are followed on the
/// application thread, in order, from a copy of the members taken when they were fired. The
/// spin boxes write into the group's map directly (application thread, no event).
class MENRITH_EXPORT SceneTrajectoryGroupGUI : public QWidget
{
    Q_OBJECT
public:
    explicit SceneTrajectoryGroupGUI(qel::scene::trajectory::SceneTrajectoryGroup *group);
    ~SceneTrajectoryGroupGUI() override;

    QDockWidget *getDock() const { return mp_Dock; }
    QCheckBox *getPropagationBox() const { return mp_PropagationBox; }
    /// The panel of member boxes shown now.
    QWidget *getMemberPanel() const;

    /// Rebuilds the member boxes (any thread; the rebuild runs on the application thread).
    void updateMembers(const qel::main::Event *event = nullptr);
    /// Writes value into the radius (true) or the stepping of the member that sender's
    /// property "sceneelement" names.
    void changeValue(QObject *sender, bool radius, double value);

public slots:
    void enabledPropagation(bool enabled);
    void radiusChanged(double value);
    void steppingChanged(double value);

private:
    struct Member
    {
        const qel::scene::SceneElement *element;
        QString name;
        double radius;
        double stepping;
    };
    std::vector<Member> members() const;
    QWidget *createMemberPanel(const std::vector<Member> &members);
    void showMembers(const std::vector<Member> &members);

    qel::scene::trajectory::SceneTrajectoryGroup *mp_Group;
    QCheckBox *mp_PropagationBox;
    QScrollArea *mp_MemberArea;
    QDockWidget *mp_Dock;
    qel::gui::ApplicationThreadCalls m_Calls;
};

} // namespace trajectory
} // namespace gui
} // namespace qel
