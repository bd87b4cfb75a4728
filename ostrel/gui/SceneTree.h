#pragma once

#include "kernel/util/VyrObserver.h"
#include "kernel/util/VyrPointer.h"
#include "kernel/util/Worker.h"
#include "ostrel/OstrelExport.h"
#include "ostrel/scene/Scene.h"

#include <QMutex>
#include <QPointer>
#include <QTreeWidget>

#include <map>

namespace qel {
namespace main {
class ContextMenuUpdater;
class Event;
} // namespace main
namespace gui {

/// The tree view of a scene: one item per focusable, non-internal element. Selecting,
/// renaming and dropping items become script lines ("selectsceneelements",
/// "renamesceneelement", "addchild"), so every change is recorded and undoable; the
/// tree follows the scene through its observer and the scene events and changes its
/// items only on the GUI thread (other threads hand the work over and wait).
class OSTREL_EXPORT SceneTree : public QTreeWidget
{
    Q_OBJECT
public:
    using Handle = qel::scene::SceneElement::Handle;

    /// Update record actions beyond the scene's own (0 added, 1 removed).
    enum { ELEMENT_REPARENTED = 2, ELEMENT_RENAMED = 3 };

    class SceneObserver : public qel::util::VyrObserver
    {
    public:
        explicit SceneObserver(SceneTree *tree) : mp_Tree(tree) {}
        void update(qel::util::VyrObservedClass *observed, void *data) override;

    private:
        SceneTree *mp_Tree;
    };

    /// An element's item; it keeps its element alive until the item goes.
    class VyrTreeWidgetItem : public QTreeWidgetItem, public qel::util::VyrObserver
    {
    public:
        explicit VyrTreeWidgetItem(const Handle &element);
        ~VyrTreeWidgetItem() override;
        const Handle &getElement() const { return m_Element; }
        void update(qel::util::VyrObservedClass *, void *) override {}

    private:
        Handle m_Element;
    };

    /// Runs updateTree on the GUI thread with its own copy of the record (its elements
    /// kept by handles), so that the thread that changed the scene does not wait for it.
    class UpdateTreeWorker : public qel::util::Worker
    {
    public:
        UpdateTreeWorker(SceneTree *tree, const qel::scene::SceneChange *change);

    protected:
        void work() override;

    private:
        QPointer<SceneTree> mp_Tree;
        bool m_Whole = true;
        qint32 m_Action = 0;
        Handle m_Element;
        Handle m_Second;
    };

    SceneTree(const qel::util::VyrPointer<qel::scene::Scene> &scene, QWidget *parent);
    ~SceneTree() override;

    /// Rebuilds (no record) or patches the items; GUI thread only.
    void updateTree(const qel::scene::SceneChange *change = nullptr);
    void addChildItems(QTreeWidgetItem *item);
    void removeChildItems(QTreeWidgetItem *item);
    /// The item of an element, or null.
    QTreeWidgetItem *itemOf(const qel::scene::SceneElement *element) const;
    QMenu *getContextMenu() const { return mp_ContextMenu; }

    /// The lines the tree hands to the framework (also for tests).
    static QString selectionLine(const QStringList &names);
    static QString renameLine(const QString &oldName, const QString &newName);
    static QString dropLine(const QString &target, const QStringList &names);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private slots:
    void itemDblClicked(QTreeWidgetItem *item, int column);
    void itemChanged(QTreeWidgetItem *item, int column);
    void itemSelectionChanged();

private:
    void postUpdate(const qel::scene::SceneChange *change);
    void finish();
    VyrTreeWidgetItem *makeItem(const Handle &element);
    void updateItemIcon(QTreeWidgetItem *item);
    void makeCurrent(qel::scene::SceneElement *element);
    VyrTreeWidgetItem *elementItem(QTreeWidgetItem *item) const;
    /// The element items below the position (null elsewhere).
    VyrTreeWidgetItem *elementItemAt(const QPoint &position) const;
    void runLine(const QString &line);

    void elementsReparented(qel::main::Event *event);
    void elementShownOrHidden(qel::main::Event *event);
    void elementsRenamed(qel::main::Event *event);
    void elementFocused(qel::main::Event *event);
    void childsReordered(qel::main::Event *event);

    qel::util::VyrPointer<qel::scene::Scene> m_Scene;
    SceneObserver *mp_Observer = nullptr;
    /// Element to item; the items hold the element handles, so the keys stay valid
    /// exactly as long as their entries.
    std::map<const qel::scene::SceneElement *, QTreeWidgetItem *> m_Items;
    QMenu *mp_ContextMenu = nullptr;
    qel::main::ContextMenuUpdater *mp_MenuUpdater = nullptr;
    QMutex m_UpdateMutex;
};

} // namespace gui
} // namespace qel
