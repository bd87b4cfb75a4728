#pragma once

// The cells of the collision viewer's group table and predecessor list: each carries the
// group it shows (not owned; the viewer checks that it still belongs to the shown time
// step before using it).

#include <QListWidgetItem>
#include <QTableWidgetItem>

namespace qel {
namespace collision {
class CollisionGroup;
}
namespace gui {
namespace collision {

class MyItem : public QTableWidgetItem
{
public:
    explicit MyItem(const QString &text, qel::collision::CollisionGroup *group)
        : QTableWidgetItem(text), mp_Group(group)
    {
    }
    qel::collision::CollisionGroup *getGroup() const { return mp_Group; }

private:
    qel::collision::CollisionGroup *mp_Group;
};

class MyListItem : public QListWidgetItem
{
public:
    MyListItem(const QString &text, qel::collision::CollisionGroup *group) : QListWidgetItem(text), mp_Group(group) {}
    qel::collision::CollisionGroup *getGroup() const { return mp_Group; }

private:
    qel::collision::CollisionGroup *mp_Group;
};

} // namespace collision
} // namespace gui
} // namespace qel
