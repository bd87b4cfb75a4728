/*
 * Keeps a tree of names and angles in step with the scene by splitting the work between threads.
 * Event functions and observers run where the change was raised; they do the detaching and marking
 * that can't wait, then queue a lambda through Link::post. On the application thread that lambda
 * may start the list afresh with rebuildEntries, touch a single row, or only rewrite the angle
 * columns with updateAngles. A row, its entry in m_Held and its event registrations belong
 * together, so the methods that add, drop and clear rows have to stay matched.
 */
#include "quarrow/gui/AngleDirection.h"

#include "quarrow/scene/SceneReferencePlane.h"
#include "quarrow/util/Angles.h"

#include "fennick/scene/SceneFittingPlane.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kernel/util/Logger.h"
#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/VyrObserver.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QHBoxLayout>
#include <QReadLocker>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

Q_DECLARE_METATYPE(qel::scene::SceneElement *)
Q_DECLARE_METATYPE(qel::collision::CollisionGroup *)

namespace qel {
namespace gui {
namespace diagram {

using qel::collision::CollisionGroup;
using qel::scene::SceneElement;
using qel::util::VyrObservedClass;
namespace sceneevents = qel::events::scene;
namespace collisionevents = qel::events::collision;

namespace {
const char *const Category = "Diagram";
/// How long a rebuild that found the scene busy waits before it tries again.
const int BusyRetryMs = 20;
} // namespace

/// What the panel shares with its observers, its event functions and the work they post:
/// the panel itself (read and cleared on the application thread only), the two observers,
/// the reference plane's identity, the enabled state and the groups announced deleted.
struct AngleDirection::Link : std::enable_shared_from_this<AngleDirection::Link>
{
    AngleDirection *panel = nullptr;
    std::unique_ptr<TransformUpdater> transform;
    std::unique_ptr<PropertyUpdater> property;
    // Used for comparing addresses only, so it owns nothing. It is atomic because the application
    // thread sets it while notifying threads read it.
    std::atomic<const VyrObservedClass *> plane{nullptr};
    std::atomic<bool> enabled{true};

    /// Runs the work on the application thread later, if the panel is still there.
    void post(std::function<void(AngleDirection *)> work)
    {
        // The queued lambda holds the link itself, so the link outlives the panel if need be. The
        // panel is tested when the work runs, not when it is posted, because it may go in between.
        std::shared_ptr<Link> self = shared_from_this();
        qel::util::WorkerDelegate::invoke([self, work] {
            if (self->panel)
                work(self->panel);
        });
    }

    void markDead(const CollisionGroup *group)
    {
        std::lock_guard<std::mutex> lock(m_DeadMutex);
        m_Dead.insert(group);
    }
    bool isDead(const CollisionGroup *group)
    {
        std::lock_guard<std::mutex> lock(m_DeadMutex);
        return m_Dead.count(group) != 0;
    }
    // Takes the mark off once the row is gone. A later group can be allocated at the same address,
    // and a mark left behind would make updateAngles skip it.
    void forget(const CollisionGroup *group)
    {
        std::lock_guard<std::mutex> lock(m_DeadMutex);
        m_Dead.erase(group);
    }
    void forgetAll()
    {
        std::lock_guard<std::mutex> lock(m_DeadMutex);
        m_Dead.clear();
    }

private:
    std::mutex m_DeadMutex;
    std::set<const CollisionGroup *> m_Dead;
};

/// A transform of an element the panel watches refreshes the angles.
class AngleDirection::TransformUpdater : public qel::util::VyrObserver
{
public:
    // A plain pointer is enough, since the link owns this observer; a shared one would form a
    // cycle and neither would ever be freed.
    explicit TransformUpdater(Link *link) : mp_Link(link) {}
    void update(VyrObservedClass *, void *data) override
    {
        // The data argument carries a notification code in the pointer's value, so it is compared
        // as a number and not dereferenced.
        if (quintptr(data) == SceneElement::TRANSFORM && mp_Link->enabled.load())
            mp_Link->post([](AngleDirection *panel) { panel->updateAngles(); });
    }

private:
    Link *mp_Link;
};

/// A property change of the reference plane rebuilds the list; of a fitting plane it
/// refreshes the angles.
class AngleDirection::PropertyUpdater : public qel::util::VyrObserver
{
public:
    explicit PropertyUpdater(Link *link) : mp_Link(link) {}
    void update(VyrObservedClass *observed, void *data) override
    {
        if (quintptr(data) != SceneElement::PROPERTY || !mp_Link->enabled.load())
            return;
        // Tells the reference plane from a fitting plane by address alone. Both sides are
        // VyrObservedClass pointers, which matters because a cast to a base class may shift the
        // address.
        if (observed == mp_Link->plane.load())
            mp_Link->post([](AngleDirection *panel) { panel->rebuildEntries(); });
        else
            mp_Link->post([](AngleDirection *panel) { panel->updateAngles(); });
    }

private:
    Link *mp_Link;
};

namespace {

using LinkPtr = std::shared_ptr<AngleDirection::Link>;

SceneElement *senderElement(const qel::main::Event *event)
{
    // The cast is unchecked, so this is only for events whose sender is a SceneElement;
    // senderGroup has the same rule for groups.
    return const_cast<SceneElement *>(static_cast<const SceneElement *>(event->getSender()));
}

CollisionGroup *senderGroup(const qel::main::Event *event)
{
    return const_cast<CollisionGroup *>(static_cast<const CollisionGroup *>(event->getSender()));
}

void listen(const LinkPtr &link, qel::events::EventId id, const void *sender,
            std::function<void(const LinkPtr &, qel::main::Event *)> handler)
{
    // The link's address is the owner key that stopListening and the panel's destructor unregister
    // by. The captured handle keeps the link alive for as long as the function stays registered.
    qel::main::EventManager::getInstance()->registerEventFunction(
        id, [link, handler](qel::main::Event *event) { handler(link, event); }, link.get(), sender);
}

void stopListening(const LinkPtr &link, qel::events::EventId id, const void *sender)
{
    qel::main::EventManager::getInstance()->unregisterEventFunction(id, link.get(), sender);
}

void childAdded(const LinkPtr &link, qel::main::Event *event)
{
    // The sender is the parent and the data is the new child. The transform observer goes on the
    // parent, and the hasObserver test keeps a second fitting plane under the same model from
    // attaching it twice.
    auto *child = static_cast<SceneElement *>(event->getData());
    SceneElement *parent = senderElement(event);
    if (child && parent && child->getTypeName() == qel::scene::fittingtools::SceneFittingPlane::TypeName
        && !parent->hasObserver(link->transform.get()))
        parent->attachObserver(link->transform.get());
}

void elementAdded(const LinkPtr &link, qel::main::Event *event)
{
    auto *element = static_cast<SceneElement *>(event->getData());
    if (!element)
        return;
    const QString type = element->getTypeName();
    if (type == qel::scene::diagram::SceneReferencePlane::TypeName) {
        link->post([](AngleDirection *panel) { panel->rebuildEntries(); });
    } else if (type == qel::scene::SceneVCGModel::TypeName) {
        // A model may get its first fitting plane later, so its child events are followed from the
        // moment it is added.
        listen(link, sceneevents::SCENE_ELEMENT_CHILD_ADDED, element, &childAdded);
        element->attachObserver(link->transform.get());
    } else if (type == qel::scene::fittingtools::SceneFittingPlane::TypeName) {
        // The handle keeps the element alive until the queued work has run, even if it is taken
        // out of the scene meanwhile.
        const qel::util::VyrPointer<SceneElement> held(element);
        link->post([held](AngleDirection *panel) {
            panel->addElement(held.get());
            panel->updateAngles();
        });
    }
}

void elementRemoved(const LinkPtr &link, qel::main::Event *event)
{
    auto *element = static_cast<SceneElement *>(event->getData());
    if (!element)
        return;
    const QString type = element->getTypeName();
    if (type == qel::scene::diagram::SceneReferencePlane::TypeName) {
        link->post([](AngleDirection *panel) { panel->rebuildEntries(); });
    } else if (type == qel::scene::SceneVCGModel::TypeName) {
        // Detached here, while the element surely lives; the list follows on its thread.
        element->detachObserver(link->transform.get());
        stopListening(link, sceneevents::SCENE_ELEMENT_CHILD_ADDED, element);
        link->post([](AngleDirection *panel) { panel->rebuildEntries(); });
    } else if (type == qel::scene::fittingtools::SceneFittingPlane::TypeName) {
        element->detachObserver(link->property.get());
        stopListening(link, sceneevents::SCENE_ELEMENT_RENAMED, element);
        // Only an address from here on: removeEntry compares it with the row data and reaches the
        // element through the handle in m_Held.
        const SceneElement *key = element;
        link->post([key](AngleDirection *panel) { panel->removeEntry(key); });
    }
}

void lockEvent(const LinkPtr &link, qel::main::Event *)
{
    // The flag drops at once on the event's thread, so the observers stop posting before lockPanel
    // gets its turn. Work already queued still runs.
    link->enabled = false;
    link->post([](AngleDirection *panel) { panel->lockPanel(); });
}

void unlockEvent(const LinkPtr &link, qel::main::Event *)
{
    link->enabled = true;
    link->post([](AngleDirection *panel) { panel->unlockPanel(); });
}

void elementRenamed(const LinkPtr &link, qel::main::Event *event)
{
    const SceneElement *key = senderElement(event);
    link->post([key](AngleDirection *panel) {
        if (QTreeWidgetItem *row = panel->rowOf(key))
            row->setText(0, key->getName()); // listed, so held: alive
        else
            QEL_LOG(2000, Category, "Event for an unknown element!");
    });
}

void groupRenamed(const LinkPtr &link, qel::main::Event *event)
{
    const CollisionGroup *key = senderGroup(event);
    const QString name = senderGroup(event)->getName(); // read now, while the group surely lives
    link->post([key, name](AngleDirection *panel) {
        if (QTreeWidgetItem *row = panel->rowOf(key))
            row->setText(0, name);
        else
            QEL_LOG(2000, Category, "Event for an unknown collisiongroup!");
    });
}

void groupDeleted(const LinkPtr &link, qel::main::Event *event)
{
    const CollisionGroup *key = senderGroup(event);
    // From now on nothing reads the group; its row goes on the application thread.
    link->markDead(key);
    for (qel::events::EventId id : {collisionevents::COLLISIONGROUP_RENAMED, collisionevents::COLLISIONGROUP_DELETED,
                                    collisionevents::COLLISIONGROUP_NORMAL_CHANGED})
        stopListening(link, id, key);
    // Between markDead and this work the row still shows a dead group; updateAngles passes over it
    // because of the mark. The mark is lifted only here, together with the row.
    link->post([key, link](AngleDirection *panel) {
        if (QTreeWidgetItem *row = panel->rowOf(key))
            panel->dropRow(row);
        link->forget(key);
    });
}

void groupNormalChanged(const LinkPtr &link, qel::main::Event *)
{
    link->post([](AngleDirection *panel) { panel->updateAngles(); });
}

} // namespace

AngleDirection::AngleDirection(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    qRegisterMetaType<SceneElement *>("SceneElement*");
    qRegisterMetaType<CollisionGroup *>("CollisionGroup*");
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mp_Tree = new QTreeWidget(this);
    mp_Tree->setRootIsDecorated(false);
    mp_Tree->setColumnCount(3);
    mp_Tree->setHeaderLabels({tr("Name"), tr("DIP"), tr("DIP-Direction")});
    layout->addWidget(mp_Tree);

    // The link and both observers must be complete before registerEvents, because an event may
    // arrive on another thread at once, and before rebuildEntries, which attaches the observers.
    m_Link = std::make_shared<Link>();
    m_Link->panel = this;
    m_Link->transform = std::make_unique<TransformUpdater>(m_Link.get());
    m_Link->property = std::make_unique<PropertyUpdater>(m_Link.get());
    registerEvents();
    rebuildEntries();
}

AngleDirection::~AngleDirection()
{
    // Events are cut off first so that no function starts new work during the teardown.
    // clearEntries then still needs the tree, the link and its observers, which is why the panel
    // pointer is cleared last.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(m_Link.get());
    clearEntries();
    // Posted work still in the queue finds no panel; the observers go with the last holder
    // of the link and detach themselves from whatever they still watch.
    m_Link->panel = nullptr;
}

void AngleDirection::registerEvents()
{
    listen(m_Link, sceneevents::SCENE_ELEMENT_ADDED, nullptr, &elementAdded);
    listen(m_Link, sceneevents::SCENE_ELEMENT_REMOVED, nullptr, &elementRemoved);
    // Opening a project locks the panel like the collision tools do, and the loaded event unlocks
    // it, so the list is not rebuilt by observers while a project is loading.
    listen(m_Link, collisionevents::LOCK_COLLISIONTOOLS, nullptr, &lockEvent);
    listen(m_Link, qel::events::project::PROJECT_OPENED, nullptr, &lockEvent);
    listen(m_Link, collisionevents::UNLOCK_COLLISIONTOOLS, nullptr, &unlockEvent);
    listen(m_Link, qel::events::project::PROJECT_LOADED, nullptr, &unlockEvent);
}

QTreeWidgetItem *AngleDirection::rowOf(const SceneElement *element) const
{
    for (int i = 0; i < mp_Tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = mp_Tree->topLevelItem(i);
        // Group rows also carry an element, namely their model, so they are passed over; otherwise
        // looking up a model would return one of its groups.
        if (!row->data(0, GroupRole).value<CollisionGroup *>() && row->data(0, ElementRole).value<SceneElement *>() == element)
            return row;
    }
    return nullptr;
}

// Compares addresses without reading the group, so it can look up a group that is already deleted.
QTreeWidgetItem *AngleDirection::rowOf(const CollisionGroup *group) const
{
    for (int i = 0; i < mp_Tree->topLevelItemCount(); ++i)
        if (mp_Tree->topLevelItem(i)->data(0, GroupRole).value<CollisionGroup *>() == group)
            return mp_Tree->topLevelItem(i);
    return nullptr;
}

void AngleDirection::dropRow(QTreeWidgetItem *row)
{
    // The handle is keyed by the row's address and has to go before the row is deleted.
    // takeTopLevelItem gives up ownership, hence the delete. Observers and event functions are the
    // caller's business.
    m_Held.remove(row);
    delete mp_Tree->takeTopLevelItem(mp_Tree->indexOfTopLevelItem(row));
}

void AngleDirection::rebuildEntries()
{
    if (!qel::scene::GlobalScene::exists()) {
        clearEntries();
        return;
    }
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // The element list is read under the scene's data lock, which adding and removing
    // elements hold. This thread never waits for it: while a change holds it, the rebuild
    // runs again a little later. Not the structure counter: that marks a running
    // computation, and a structure change in between would be refused as if one ran.
    if (!scene->tryLock()) {
        // With the panel as the timer's context, Qt drops the pending call when the panel is
        // destroyed.
        QTimer::singleShot(BusyRetryMs, this, [this] { rebuildEntries(); });
        return;
    }
    // Releases the scene's lock on each way out of this function, early returns included. It is
    // declared after the scene handle, so it unlocks before that handle lets go.
    const std::unique_ptr<qel::scene::Scene, void (*)(qel::scene::Scene *)> unlock(scene.get(),
                                                                                  [](qel::scene::Scene *s) { s->unlock(); });
    // Cleared only once the scene's lock is held, so a busy scene leaves the present list on
    // screen until the retry.
    clearEntries();
    const qel::util::VyrPointer<SceneElement> plane =
        scene->getFirstSceneElementByType(qel::scene::diagram::SceneReferencePlane::TypeName);
    auto *reference = dynamic_cast<qel::scene::diagram::SceneReferencePlane *>(plane.get());
    if (reference) {
        m_Plane = plane;
        m_Link->plane = static_cast<const VyrObservedClass *>(plane.get());
        if (reference->isShowFromCollisiongroups()) {
            if (qel::collision::Handler::exists()) {
                qel::collision::Handler *controller = qel::collision::Handler::getInstance();
                QReadLocker deleting(controller->getGuiDeleteLock());
                // A load adds models' stores to the map and a pass appends steps to a store,
                // each on its own thread under the map's or the store's lock. This thread
                // never waits for them: when one is busy, the rebuild runs again a little
                // later, as for the scene's lock above.
                const std::unique_lock<QMutex> results = controller->tryHoldResults();
                if (!results.owns_lock()) {
                    QTimer::singleShot(BusyRetryMs, this, [this] { rebuildEntries(); });
                    return;
                }
                // Under the delete lock only live groups are listed.
                m_Link->forgetAll();
                const size_t step = controller->getCurrentCollisionTimeT();
                for (const auto &entry : *controller->getCollisionGroups()) {
                    if (!entry.first || !entry.second)
                        continue;
                    QReadWriteLock *steps = entry.second->getLock();
                    if (!steps->tryLockForRead()) {
                        // Rows of models already visited are taken out again, together with their
                        // registrations, so a half-filled list is not left standing until the
                        // retry.
                        clearEntries();
                        m_Link->forgetAll();
                        QTimer::singleShot(BusyRetryMs, this, [this] { rebuildEntries(); });
                        return;
                    }
                    // The step is an index and the store's count its upper bound: a store with 4
                    // steps has indices 0 to 3, so at step 4 its model adds no rows.
                    if (step < entry.second->getCollisionTimes())
                        if (qel::collision::CollisionGroups::GroupList *groups = entry.second->getCollisionGroupTimeT(step))
                            for (CollisionGroup *group : *groups)
                                addCollisionGroup(const_cast<SceneElement *>(entry.first), group);
                    // This lock is released by hand, unlike the others here, so an early exit
                    // added to the loop above would have to release it too.
                    steps->unlock();
                }
            }
        } else {
            for (const auto &element : scene->getSceneElementsOfType(qel::scene::fittingtools::SceneFittingPlane::TypeName))
                addElement(element.get());
        }
        // Attached only after the list is complete; a rebuild that gave up above leaves this to
        // its retry.
        plane->attachObserver(m_Link->transform.get());
        plane->attachObserver(m_Link->property.get());
    }
    updateAngles();
}

void AngleDirection::clearEntries()
{
    auto *events = qel::main::EventManager::getInstance();
    for (int i = 0; i < mp_Tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = mp_Tree->topLevelItem(i);
        SceneElement *element = m_Held.value(row).get();
        if (auto *group = row->data(0, GroupRole).value<CollisionGroup *>()) {
            // Must come before m_Held is cleared, since the handle there may be the last one
            // keeping the element alive. The group's pointer serves only as a key for
            // unregistering and is not read.
            if (element)
                element->detachObserver(m_Link->transform.get());
            for (qel::events::EventId id : {collisionevents::COLLISIONGROUP_RENAMED, collisionevents::COLLISIONGROUP_DELETED,
                                            collisionevents::COLLISIONGROUP_NORMAL_CHANGED})
                events->unregisterEventFunction(id, m_Link.get(), group);
        } else if (element) {
            element->detachObserver(m_Link->property.get());
            events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_RENAMED, m_Link.get(), element);
        }
    }
    mp_Tree->clear();
    m_Held.clear();
    if (m_Plane) {
        m_Plane->detachObserver(m_Link->transform.get());
        m_Plane->detachObserver(m_Link->property.get());
        m_Plane.release();
        // Without this, a late notification from the plane let go here would still count as one
        // from the reference plane and cause a rebuild.
        m_Link->plane = nullptr;
    }
}

// Lists a fitting plane. Property changes are watched on the plane itself but transforms on its
// parent, where sibling planes share a single attachment.
void AngleDirection::addElement(SceneElement *plane)
{
    if (!plane)
        return;
    auto *row = new QTreeWidgetItem();
    row->setData(0, ElementRole, QVariant::fromValue(plane));
    row->setText(0, plane->getName());
    listen(m_Link, sceneevents::SCENE_ELEMENT_RENAMED, plane, &elementRenamed);
    plane->attachObserver(m_Link->property.get());
    mp_Tree->addTopLevelItem(row);
    m_Held.insert(row, qel::util::VyrPointer<SceneElement>(plane));
    const qel::util::VyrPointer<SceneElement> parent = plane->getParentSceneElement();
    if (parent && !parent->hasObserver(m_Link->transform.get()))
        parent->attachObserver(m_Link->transform.get());
}

// The handle in m_Held covers the model only; the group is a bare pointer that stays usable until
// its deleted event. With three groups of one model, the first row attaches the transform observer
// and the other two find it there.
void AngleDirection::addCollisionGroup(SceneElement *model, CollisionGroup *group)
{
    if (!model || !group)
        return;
    auto *row = new QTreeWidgetItem();
    row->setData(0, ElementRole, QVariant::fromValue(model));
    row->setData(0, GroupRole, QVariant::fromValue(group));
    row->setText(0, group->getName());
    listen(m_Link, collisionevents::COLLISIONGROUP_RENAMED, group, &groupRenamed);
    listen(m_Link, collisionevents::COLLISIONGROUP_DELETED, group, &groupDeleted);
    listen(m_Link, collisionevents::COLLISIONGROUP_NORMAL_CHANGED, group, &groupNormalChanged);
    mp_Tree->addTopLevelItem(row);
    m_Held.insert(row, qel::util::VyrPointer<SceneElement>(model));
    if (!model->hasObserver(m_Link->transform.get()))
        model->attachObserver(m_Link->transform.get());
}

void AngleDirection::removeEntry(const SceneElement *element)
{
    QTreeWidgetItem *row = rowOf(element);
    if (!row) {
        QEL_LOG(2000, Category, "Element was not found");
        return;
    }
    if (SceneElement *held = m_Held.value(row).get()) {
        // elementRemoved has already detached this observer, but an addElement still queued at
        // that moment can attach it again afterwards. Detaching here, through the held handle,
        // settles that case.
        held->detachObserver(m_Link->property.get());
        qel::main::EventManager::getInstance()->unregisterEventFunction(sceneevents::SCENE_ELEMENT_RENAMED, m_Link.get(), held);
    }
    dropRow(row);
}

void AngleDirection::updateAngles()
{
    auto *reference = dynamic_cast<const qel::scene::diagram::SceneReferencePlane *>(m_Plane.get());
    if (!reference)
        return;
    qel::util::diagram::Angles angles(reference);
    std::unique_ptr<QReadLocker> deleting;
    // Held across the whole loop because getAnglesFor reads the groups. rebuildEntries has left
    // the scope of its own read lock by the time it calls this method, so the lock isn't taken
    // twice.
    if (qel::collision::Handler::exists())
        deleting = std::make_unique<QReadLocker>(qel::collision::Handler::getInstance()->getGuiDeleteLock());
    for (int i = 0; i < mp_Tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = mp_Tree->topLevelItem(i);
        SceneElement *element = row->data(0, ElementRole).value<SceneElement *>();
        if (!element) {
            QEL_LOG(1000, Category, "Invalid element in list!");
            continue;
        }
        QString dip, direction;
        // The group is tested first because a group row has an element as well. Rows that are
        // skipped keep the text they had.
        if (auto *group = row->data(0, GroupRole).value<CollisionGroup *>()) {
            if (m_Link->isDead(group))
                continue; // announced deleted: its row goes next
            angles.getAnglesFor(&dip, &direction, group, element);
        } else if (auto *plane = dynamic_cast<const qel::scene::fittingtools::SceneFittingPlane *>(element)) {
            angles.getAnglesFor(&dip, &direction, plane);
        } else {
            QEL_LOG(1000, Category, "Invalid element in list!");
            continue;
        }
        row->setText(1, dip);
        row->setText(2, direction);
    }
}

void AngleDirection::lockPanel()
{
    // Emptying the list lets go of the elements, the reference plane and the group registrations,
    // so the panel holds none of them while it is locked.
    clearEntries();
    setEnabled(false);
}

void AngleDirection::unlockPanel()
{
    // The observers' notifications were ignored while the panel was locked, so the list is built
    // anew. If the scene is busy, the panel is enabled first and the rows follow with the retry.
    rebuildEntries();
    setEnabled(true);
}

} // namespace diagram
} // namespace gui
} // namespace qel
