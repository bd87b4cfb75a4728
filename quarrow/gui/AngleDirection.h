#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrPointer.h"

#include <QHash>
#include <QWidget>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;

namespace qel {
namespace collision {
class CollisionGroup;
}
namespace main {
class Event;
}
namespace scene {
class SceneElement;
}
namespace gui {
namespace diagram {

/// The panel of the dock "Plane Orientation Angles": dip and dip direction, against the
/// scene's reference plane, of every fitting plane, or, when the plane is set to collision
/// groups, of every collision group of the current time step. It follows scene, collision
/// and project events and the elements involved.
///
/// Thread: the tree lives on the application thread. Events and observer notifications come
/// on any thread (command threads that may hold scene or collision locks): they only post
/// their work to the application thread and never wait for it; posted work finds the panel
/// through a shared link that the panel cuts when it goes. Listed elements are held by
/// handles while listed; collision groups are read under the controller's delete lock, and
/// a group announced deleted is never read again.
class QUARROW_EXPORT AngleDirection : public QWidget
{
    Q_OBJECT

public:
    /// Row data: the element (fitting plane, or the model of a collision group) and the group.
    static constexpr int ElementRole = Qt::UserRole + 1;
    static constexpr int GroupRole = Qt::UserRole + 2;

    explicit AngleDirection(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AngleDirection() override;

    QTreeWidget *tree() const { return mp_Tree; }

    // Application thread only.
    void rebuildEntries();
    void clearEntries();
    void updateAngles();
    void addElement(qel::scene::SceneElement *plane);
    void addCollisionGroup(qel::scene::SceneElement *model, qel::collision::CollisionGroup *group);
    void removeEntry(const qel::scene::SceneElement *element);
    void lockPanel();
    void unlockPanel();

    class TransformUpdater;
    class PropertyUpdater;
    struct Link;

    /// The row of a fitting plane, or of a collision group; null when not listed.
    QTreeWidgetItem *rowOf(const qel::scene::SceneElement *element) const;
    QTreeWidgetItem *rowOf(const qel::collision::CollisionGroup *group) const;
    /// Deletes the row and lets go of its element.
    void dropRow(QTreeWidgetItem *row);

private:
    void registerEvents();

    QTreeWidget *mp_Tree = nullptr;
    std::shared_ptr<Link> m_Link;
    qel::util::VyrPointer<qel::scene::SceneElement> m_Plane;
    /// The listed elements, held while their rows exist.
    QHash<QTreeWidgetItem *, qel::util::VyrPointer<qel::scene::SceneElement>> m_Held;
};

} // namespace diagram
} // namespace gui
} // namespace qel
