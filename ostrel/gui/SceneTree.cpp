/*
 * Keeps a tree widget in step with a scene and turns the user's actions on it into script lines.
 * Scene changes arrive through an attached observer or through registered events, become a change
 * record in postUpdate, and reach updateTree directly on the GUI thread or through a queued worker
 * elsewhere. User actions run the other way: a slot or drop handler builds a line and runs it, and
 * the items follow when the scene reports back. A map from element pointer to item serves the
 * lookups and must change together with the items. Programmatic item changes block the widget's
 * signals, so that they don't come back as user actions.
 */
#include "ostrel/gui/SceneTree.h"

#include "kernel/main/app/ContextMenuUpdater.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/gui/PickLines.h"
#include "ostrel/scene/SceneEvents.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMutexLocker>
#include <QRegularExpression>

namespace qel {
namespace gui {

using qel::scene::Scene;
using qel::scene::SceneChange;
using qel::scene::SceneElement;
using qel::main::ScriptLine;

namespace {
// Type tag that marks the tree's own items, so that elementItem can tell them from plain items
// before its static_cast.
constexpr int ElementItemType = QTreeWidgetItem::UserType;
} // namespace

// Items ----------------------------------------------------------------------------------

SceneTree::VyrTreeWidgetItem::VyrTreeWidgetItem(const Handle &element)
    : QTreeWidgetItem(ElementItemType), m_Element(element)
{
    // A null or non-focusable element gets an item that is visible but can't be selected, renamed
    // or dragged. addChildItems and updateTree skip such elements, but a full rebuild makes the
    // root's item without that test, so the root can end up here.
    if (element && element->isFocusable())
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
                 | Qt::ItemIsEnabled);
    else
        setFlags(Qt::ItemIsEnabled);
}

SceneTree::VyrTreeWidgetItem::~VyrTreeWidgetItem() = default;

void SceneTree::SceneObserver::update(qel::util::VyrObservedClass *observed, void *data)
{
    // The cast of the data to a change record relies on the structure flag, so other causes of
    // change must leave before it. Null data passes through and asks for a full rebuild.
    const auto *scene = dynamic_cast<Scene *>(observed);
    if (!scene || !(scene->getChangeCause() & Scene::STRUCTURE_CHANGED))
        return;
    mp_Tree->postUpdate(static_cast<const SceneChange *>(data));
}

// Construction ---------------------------------------------------------------------------

SceneTree::SceneTree(const qel::util::VyrPointer<Scene> &scene, QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A double click opens the element's own widget in itemDblClicked, so it must not expand or
    // collapse the branch as well.
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::SelectedClicked);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_Scene = scene;
    // The observer keeps a raw pointer to this tree, so the destructor has to detach it from the
    // scene before deleting it.
    mp_Observer = new SceneObserver(this);
    if (m_Scene)
        m_Scene->attachObserver(mp_Observer);
    mp_ContextMenu = new QMenu(this);
    mp_MenuUpdater = new qel::main::ContextMenuUpdater(mp_ContextMenu, QStringLiteral("scenetree"));
    connect(this, &QTreeWidget::itemDoubleClicked, this, &SceneTree::itemDblClicked);
    connect(this, &QTreeWidget::itemChanged, this, &SceneTree::itemChanged);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &SceneTree::itemSelectionChanged);

    using namespace qel::events::scene;
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(SCENE_ELEMENTS_REPARENTED, this, &SceneTree::elementsReparented);
    // Shown and hidden share one handler because it reads the current visibility from the element
    // instead of from the event.
    events->registerEventFunction(SCENE_ELEMENT_SHOWN, this, &SceneTree::elementShownOrHidden);
    events->registerEventFunction(SCENE_ELEMENT_HIDDEN, this, &SceneTree::elementShownOrHidden);
    events->registerEventFunction(SCENE_ELEMENTS_RENAMED, this, &SceneTree::elementsRenamed);
    events->registerEventFunction(SCENE_ELEMENT_FOCUSED, this, &SceneTree::elementFocused);
    events->registerEventFunction(SCENE_ELEMENT_CHILDS_REORDERED, this, &SceneTree::childsReordered);
}

SceneTree::~SceneTree()
{
    // Unregistering comes first so that no scene event is delivered to a tree whose members are
    // already being taken down.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    if (m_Scene)
        m_Scene->detachObserver(mp_Observer);
    delete mp_Observer;
    mp_Observer = nullptr;
    // The updater was constructed with the menu's pointer, so it goes before the menu.
    delete mp_MenuUpdater;
    mp_MenuUpdater = nullptr;
    // The menu is also a child of this widget. Deleting it here takes it off the child list, so
    // QWidget's destructor doesn't delete it again.
    delete mp_ContextMenu;
    mp_ContextMenu = nullptr;
    // Items go with the widget; the map only holds handles.
    blockSignals(true);
    // Clearing drops the selection. With signals blocked, that loss doesn't reach
    // itemSelectionChanged and run a selection line during destruction.
    clear();
    m_Items.clear();
    m_Scene = nullptr;
}

// Lines ----------------------------------------------------------------------------------

QString SceneTree::selectionLine(const QStringList &names)
{
    // An empty selection is a command without arguments, not one with an empty list.
    if (names.isEmpty())
        return QStringLiteral("selectsceneelements");
    return ScriptLine::join(QStringLiteral("selectsceneelements"), {ScriptLine::list(names)});
}

QString SceneTree::renameLine(const QString &oldName, const QString &newName)
{
    return ScriptLine::build(QStringLiteral("renamesceneelement"), {oldName, newName});
}

QString SceneTree::dropLine(const QString &target, const QStringList &names)
{
    // join is handed parts already prepared by quote or list, while build in renameLine is handed
    // the raw names. Keep each with its own kind of argument.
    return ScriptLine::join(QStringLiteral("addchild"), {ScriptLine::quote(target), ScriptLine::list(names)});
}

void SceneTree::runLine(const QString &line)
{
    picklines::run(line);
}

// Updates --------------------------------------------------------------------------------

void SceneTree::postUpdate(const SceneChange *change)
{
    // On the GUI thread the record is used in place, within the caller's lifetime, and needs no
    // copy.
    if (qel::util::WorkerDelegate::isApplicationThread()) {
        updateTree(change);
        return;
    }
    // Called from observers on command threads, often with the scene's data lock held:
    // the tree follows later, from its own copy, and nobody waits for it.
    qel::main::Overseer::getInstance()->transmitWorker(new UpdateTreeWorker(this, change));
}

// The record is often a local variable of an event handler and is gone before the worker runs, so
// its fields are copied here and its elements are held by handles. A null record is remembered as
// a request for a full rebuild.
SceneTree::UpdateTreeWorker::UpdateTreeWorker(SceneTree *tree, const SceneChange *change)
    : mp_Tree(tree), m_Whole(change == nullptr)
{
    if (change) {
        m_Action = change->action;
        m_Element = Handle(change->element);
        m_Second = Handle(change->second);
    }
}

void SceneTree::UpdateTreeWorker::work()
{
    // The guarded pointer turns null when the tree is destroyed while the worker is still queued.
    if (!mp_Tree)
        return;
    if (m_Whole) {
        mp_Tree->updateTree(nullptr);
        return;
    }
    // The rebuilt record carries raw pointers, which stay valid during the call because the
    // worker's handles hold the elements.
    SceneChange change;
    change.action = m_Action;
    change.element = m_Element.get();
    change.second = m_Second.get();
    mp_Tree->updateTree(&change);
}

// Needs a non-null element. The item is entered in the map at once but belongs to no tree yet, so
// the caller must insert it, or the entry outlives any owner.
SceneTree::VyrTreeWidgetItem *SceneTree::makeItem(const Handle &element)
{
    auto *item = new VyrTreeWidgetItem(element);
    item->setText(0, element->getName());
    updateItemIcon(item);
    m_Items[element.get()] = item;
    return item;
}

void SceneTree::updateItemIcon(QTreeWidgetItem *item)
{
    VyrTreeWidgetItem *e = elementItem(item);
    if (e == nullptr || !e->getElement())
        return;
    // The earlier state is restored instead of plain false because calls nest: inside updateTree
    // signals are already blocked, blocked is true, and they stay blocked afterwards.
    const bool blocked = blockSignals(true);
    item->setIcon(0, QIcon(e->getElement()->isVisible() ? QStringLiteral(":/ostrel/image/sphere.png")
                                                         : QStringLiteral(":/ostrel/image/hide.png")));
    blockSignals(blocked);
}

void SceneTree::addChildItems(QTreeWidgetItem *item)
{
    VyrTreeWidgetItem *parent = elementItem(item);
    if (parent == nullptr || !parent->getElement())
        return;
    // A skipped child takes its whole subtree with it. If A holds an internal B and B holds C,
    // neither B nor C gets an item.
    for (const Handle &child : parent->getElement()->getChilds()) {
        if (!child || !child->isFocusable() || child->isInternal())
            continue;
        VyrTreeWidgetItem *childItem = makeItem(child);
        item->addChild(childItem);
        addChildItems(childItem);
    }
}

void SceneTree::removeChildItems(QTreeWidgetItem *item)
{
    // Works depth first. Deleting a child detaches it from its parent, so childCount falls by one
    // each round and the loop ends.
    while (item->childCount() > 0) {
        QTreeWidgetItem *child = item->child(0);
        removeChildItems(child);
        // The key is read from the item, so the entry has to be erased before the item is deleted.
        if (VyrTreeWidgetItem *e = elementItem(child))
            m_Items.erase(e->getElement().get());
        delete child;
    }
}

QTreeWidgetItem *SceneTree::itemOf(const SceneElement *element) const
{
    // No handle is made here: an element nobody holds must not be deleted by a lookup.
    const auto it = m_Items.find(element);
    // Null is an ordinary answer here: elements the tree filters out have no entry.
    return it == m_Items.end() ? nullptr : it->second;
}

void SceneTree::updateTree(const SceneChange *change)
{
    // The mutex is not recursive and stays locked through finish() until the return, so nothing
    // called from here may enter updateTree again on the same thread.
    QMutexLocker lock(&m_UpdateMutex);
    const bool blocked = blockSignals(true);
    if (change == nullptr) {
        // The items are deleted before the map is emptied. Nothing may look up an element between
        // the two steps, since the entries then point to deleted items.
        clear();
        m_Items.clear();
        if (m_Scene && m_Scene->getRootNode()) {
            VyrTreeWidgetItem *root = makeItem(m_Scene->getRootNode());
            addTopLevelItem(root);
            addChildItems(root);
        }
        blockSignals(blocked);
        finish();
        return;
    }

    // This handle keeps the element alive to the end of the call, even if deleting its item
    // releases another handle to it.
    const Handle element(change->element);
    if (!element || !element->isFocusable() || element->isInternal()) {
        blockSignals(blocked);
        return;
    }
    QTreeWidgetItem *item = itemOf(element.get());
    bool finishing = true;
    switch (change->action) {
    case SceneChange::ELEMENT_ADDED:
        // An element can already have its item: when a parent is added, addChildItems creates the
        // items of its children too, and a later record for such a child must not create a second
        // one.
        if (item == nullptr) {
            const Handle parent = element->getParentSceneElement();
            QTreeWidgetItem *parentItem = parent ? itemOf(parent.get()) : nullptr;
            if (parent && parentItem == nullptr) {
                // Below an element the tree does not show: nothing to hang it on.
                break;
            }
            VyrTreeWidgetItem *created = makeItem(element);
            if (parentItem)
                parentItem->addChild(created);
            else
                addTopLevelItem(created);
            addChildItems(created);
        }
        break;
    case SceneChange::ELEMENT_REMOVED:
        if (item != nullptr) {
            // Deleting the item would delete its descendants as well, but their map entries would
            // remain. Emptying the branch first removes both together.
            removeChildItems(item);
            m_Items.erase(element.get());
            delete item;
        } else {
            finishing = false;
        }
        break;
    case ELEMENT_RENAMED:
        if (item != nullptr)
            item->setText(0, element->getName());
        finishing = false;
        break;
    case ELEMENT_REPARENTED: {
        finishing = false;
        if (item == nullptr)
            break;
        // A null or undisplayed new parent yields no item, and the moved branch then leaves the
        // tree in the else part below.
        QTreeWidgetItem *newParent = itemOf(change->second);
        if (newParent != nullptr) {
            // Detaching doesn't delete: the item keeps its children and map entries while it
            // moves. A top-level item has no parent item and must be taken from the widget
            // instead. addChild then appends it as the last child.
            if (QTreeWidgetItem *oldParent = item->parent())
                oldParent->removeChild(item);
            else
                takeTopLevelItem(indexOfTopLevelItem(item));
            newParent->addChild(item);
            finishing = true;
        } else {
            removeChildItems(item);
            m_Items.erase(element.get());
            delete item;
        }
        break;
    }
    default:
        QEL_LOG(qel::log::Misuse, "Scene", "Action is not implemented");
        break;
    }
    blockSignals(blocked);
    if (finishing)
        finish();
}

void SceneTree::finish()
{
    // Runs after structural changes, so branches the user had collapsed open again. The scene's
    // focused node then becomes the current item.
    expandAll();
    update();
    if (m_Scene && m_Scene->getFocusedNode())
        makeCurrent(m_Scene->getFocusedNode().get());
}

void SceneTree::makeCurrent(SceneElement *element)
{
    QTreeWidgetItem *item = itemOf(element);
    if (item == nullptr)
        return;
    // setCurrentItem also selects the item. Unblocked, a focus change coming from the scene would
    // return to it as a selection line.
    const bool blocked = blockSignals(true);
    setCurrentItem(item);
    blockSignals(blocked);
}

SceneTree::VyrTreeWidgetItem *SceneTree::elementItem(QTreeWidgetItem *item) const
{
    // Returns null for a null item as well as for one of another type, so callers can pass the
    // results of itemAt or currentItem unchecked.
    return item && item->type() == ElementItemType ? static_cast<VyrTreeWidgetItem *>(item) : nullptr;
}

SceneTree::VyrTreeWidgetItem *SceneTree::elementItemAt(const QPoint &position) const
{
    return elementItem(itemAt(position));
}

// Event handlers (any thread) ------------------------------------------------------------

void SceneTree::elementsReparented(qel::main::Event *event)
{
    // The data is the moved element and the sender its new parent. Both arrive as void pointers,
    // so whoever fires the event must pass SceneElement pointers. If either is missing, the whole
    // tree is rebuilt.
    if (event && event->getData() && event->getSender()) {
        SceneChange change;
        change.action = ELEMENT_REPARENTED;
        change.element = static_cast<SceneElement *>(event->getData());
        change.second = static_cast<SceneElement *>(const_cast<void *>(event->getSender()));
        postUpdate(&change);
    } else {
        postUpdate(nullptr);
    }
}

void SceneTree::elementsRenamed(qel::main::Event *event)
{
    if (!event || !event->getData())
        return;
    SceneChange change;
    change.action = ELEMENT_RENAMED;
    change.element = static_cast<SceneElement *>(event->getData());
    postUpdate(&change);
}

void SceneTree::childsReordered(qel::main::Event *)
{
    // Patching only ever appends children and can't express a new order, so a reordering rebuilds
    // everything.
    postUpdate(nullptr);
}

void SceneTree::elementFocused(qel::main::Event *event)
{
    if (!event || !event->getData())
        return;
    const Handle element(static_cast<SceneElement *>(event->getData()));
    // The lambda captures a handle by value, which keeps the element alive until it has run.
    auto apply = [this, element] { makeCurrent(element.get()); };
    if (qel::util::WorkerDelegate::isApplicationThread())
        apply();
    else
        qel::util::WorkerDelegate::invokeSync(apply);
}

void SceneTree::elementShownOrHidden(qel::main::Event *event)
{
    if (!event || !event->getData())
        return;
    const Handle element(static_cast<SceneElement *>(event->getData()));
    auto apply = [this, element] {
        // The lookup belongs inside the lambda, so that the map is read in the thread that changes
        // the items.
        if (QTreeWidgetItem *item = itemOf(element.get()))
            updateItemIcon(item);
    };
    if (qel::util::WorkerDelegate::isApplicationThread())
        apply();
    else
        qel::util::WorkerDelegate::invokeSync(apply);
}

// User actions ---------------------------------------------------------------------------

void SceneTree::itemSelectionChanged()
{
    QStringList names;
    // The line carries the complete selection each time, not the difference from the previous one.
    for (QTreeWidgetItem *item : selectedItems())
        if (VyrTreeWidgetItem *e = elementItem(item))
            names << e->getElement()->getName();
    runLine(selectionLine(names));
}

void SceneTree::itemChanged(QTreeWidgetItem *item, int column)
{
    VyrTreeWidgetItem *e = elementItem(item);
    if (e == nullptr || column != 0 || !e->getElement())
        return;
    const QString oldName = e->getElement()->getName();
    const QString text = item->text(0);
    // Changes that leave the text alone, and texts set from the element's own name, end here and
    // run no command.
    if (text == oldName)
        return;
    QString message;
    // Matches one character outside the permitted set: "Node_2 a-b" passes, while "Node.2" is
    // refused because of the dot. Without the Unicode option \w covers ASCII only, so accented
    // letters are refused too.
    static const QRegularExpression invalid(QStringLiteral("[^\\w _-]"));
    if (text.contains(invalid))
        message = tr("Element can only contain alphanumeric signs, '_', '-' and spaces.");
    else if (m_Scene && m_Scene->isNameAvailable(text)) {
        // The item shows the new name once the rename event arrives.
        runLine(renameLine(oldName, text));
        return;
    } else
        message = tr("A element with the given name does already exists.");
    QMessageBox::warning(this, tr("Warning"), message, QMessageBox::Ok);
    // Puts the scene's name back over the refused text, blocked so that the reset doesn't enter
    // this slot again.
    const bool blocked = blockSignals(true);
    item->setText(0, oldName);
    blockSignals(blocked);
}

void SceneTree::itemDblClicked(QTreeWidgetItem *item, int)
{
    VyrTreeWidgetItem *e = elementItem(item);
    if (e == nullptr || !e->getElement())
        return;
    if (QWidget *gui = e->getElement()->getCustomGUI()) {
        gui->show();
        gui->raise();
    }
}

void SceneTree::dragEnterEvent(QDragEnterEvent *event)
{
    VyrTreeWidgetItem *e = elementItemAt(event->pos());
    if (e && e->getElement() && e->getElement()->isReparentable()) {
        event->accept();
        return;
    }
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

void SceneTree::dragMoveEvent(QDragMoveEvent *event)
{
    VyrTreeWidgetItem *target = elementItemAt(event->pos());
    VyrTreeWidgetItem *current = elementItem(currentItem());
    // The current item can't be dropped on itself or below itself. Only the current item is tested
    // while moving; dropEvent tests each selected one.
    if (target && target != current && target->getElement()->isAParentNode()
        && !(current && current->getElement() && current->getElement()->hasAsChild(target->getElement(), true))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

void SceneTree::dropEvent(QDropEvent *event)
{
    VyrTreeWidgetItem *target = elementItemAt(event->pos());
    if (target == nullptr || !target->getElement()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    QStringList names;
    for (QTreeWidgetItem *item : selectedItems()) {
        VyrTreeWidgetItem *e = elementItem(item);
        // An element that holds the target among its children is left out, as the move would close
        // a cycle. With A and B selected and a target below A, only B is named in the line.
        if (e && e->getElement() && !e->getElement()->hasAsChild(target->getElement(), true))
            names << e->getElement()->getName();
    }
    if (names.isEmpty()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    runLine(dropLine(target->getElement()->getName(), names));
    // The tree follows the command's reparent event; Qt must not move the items itself.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void SceneTree::contextMenuEvent(QContextMenuEvent *event)
{
    VyrTreeWidgetItem *e = elementItemAt(event->pos());
    if (e == nullptr || !e->getElement())
        return;
    // An element that is already selected is not focused again, so a right click inside a multiple
    // selection keeps it for the menu's commands.
    if (m_Scene && !m_Scene->isElementSelected(e->getElement()))
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENT_FOCUSED,
                                                          e->getElement().get(), m_Scene.get());
    mp_ContextMenu->popup(QCursor::pos());
}

} // namespace gui
} // namespace qel
