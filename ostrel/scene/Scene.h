#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qel {
namespace main {
class Event;
}
namespace scene {

class SceneElementObserverOfScene;

/// What addElement and removeElement pass to the observers.
struct OSTREL_EXPORT SceneChange
{
    enum Action : qint32 { ELEMENT_ADDED = 0, ELEMENT_REMOVED = 1 };
    qint32 action = ELEMENT_ADDED;
    SceneElement *element = nullptr;
    SceneElement *second = nullptr;
};

/// The scene graph container: the flat element list, root and selection node, focus and
/// selection, picked points, selection modes, clipping-plane and light slots, the global
/// scaling factor and the measuring factor, and the scene's locks.
///
/// Observers (the general contract is VyrObservedClass's) are informed of:
/// - structure changes (getChangeCause() has STRUCTURE_CHANGED): addElement and
///   removeElement pass a SceneChange, cleanScene, setRootNode and clearing pass null;
/// - element changes (ELEMENT_CHANGED): any element's setChanged, passed on with null;
/// - focus, selection and picked-point changes: null, no cause bit.
/// Thread: the thread that made the change. Commands change the scene from their own
/// threads (loadmodel adds models from its thread), the GUI from the application thread;
/// an observer that updates widgets posts that work (WorkerDelegate::invoke or post) and
/// never waits for it.
/// Two threads' changes are told at the same time, each on its own thread.
/// Locks held during update: no observer lock (neither the scene's nor, for element
/// changes, the element's); the data lock during addElement, cleanScene and whenever the
/// changing caller holds a SceneLocker; for element changes, whatever lock the setter's
/// caller holds. So an observer never waits for a thread that may take the data lock (the views
/// take it only with tryLock and skip a frame), and never destroys the scene or the
/// element it is told about. Debug builds assert these rules on the paths that wait for
/// the application thread.
class OSTREL_EXPORT Scene : public qel::util::VyrObservedClass
{
public:
    using Handle = SceneElement::Handle;
    using HandleList = SceneElement::HandleList;
    using PointHandle = qel::util::VyrPointer<SelectedPoint>;
    using PointList = std::list<PointHandle>;
    /// Called with the element and the user pointer given at registration.
    using InitFunction = std::function<void(SceneElement *, void *)>;

    enum SELECTIONCOMMANDTYPE : quint32 {
        SELECTION_NONE = 0,
        SELECTION_ELEMENT = 1,
        SELECTION_FACE = 2,
        SELECTION_NEAREST_VERTEX = 3, ///< a picked point snapped to the nearest vertex of the hit face
        SELECTION_POINT = 4           ///< a picked point where the ray met the face
    };
    /// How the global scaling factor is derived: 100 over the largest box (1) or over the
    /// smallest (0, scenes of the first project format).
    enum SCALEMODE : quint32 { SCALE_SMALLEST = 0, SCALE_LARGEST = 1 };
    /// Bits of getChangeCause while observers are informed.
    enum CHANGECAUSEBITS { STRUCTURE_CHANGED = 1, ELEMENT_CHANGED = 2 };

    static constexpr int ClippingPlaneSlots = 6;
    static constexpr int LightSourceSlots = 7;

    Scene();
    ~Scene() override;
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    // Elements ----------------------------------------------------------------------------
    void addElement(SceneElement *element);
    void addElement(const Handle &element) { addElement(element.get()); }
    void removeElement(SceneElement *element);
    void removeElement(const Handle &element) { removeElement(element.get()); }
    void removeElementSubNodesOfType(SceneElement *element, const QString &typeName);
    void cleanScene();
    void setRootNode(const Handle &root);
    void updateToFreeName(SceneElement *element);

    /// The elements as they are now: a copy made under the list's own lock. Other threads
    /// add and remove elements at any time (loadmodel on its thread, clearscene on
    /// another), so code outside the scene walks this copy, never the live list; its
    /// handles keep the elements alive while it lives. Any thread; the lock is held only
    /// for the copy, never while anything else runs.
    HandleList getElementList() const;
    Handle getSceneElement(const QString &name) const;
    Handle getFirstSceneElementByType(const QString &typeName) const;
    HandleList getSceneElementsOfType(const QString &typeName) const;
    bool isExisting(const SceneElement *element) const;
    bool isExisting(const Handle &element) const { return isExisting(element.get()); }
    bool isNameAvailable(const QString &name) const;
    bool isClean() const;
    bool isChanged() const { return m_Changed; }
    void setChanged(bool changed) { m_Changed = changed; }
    Handle &getRootNode() { return mp_RootNode; }
    const Handle &getRootNode() const { return mp_RootNode; }
    /// The root as it is now (null between a load's clear and its new tree): a copy taken
    /// under the list's own lock, for threads other than the application thread, where a
    /// load puts a new root in. Never waits for the data lock: callable while holding
    /// locks a thread holding the data lock may wait for.
    Handle currentRoot() const;
    /// The focused element (the selection node while several are selected), or null: a
    /// copy taken under the selection's own lock. Any thread.
    Handle getFocusedNode() const;
    const Handle &getSelectionNode() const { return mp_SelectionNode; }
    void dumpTree(SceneElement *element = nullptr, int depth = 0);

    // Focus and selection -------------------------------------------------------------------
    void setFocus(SceneElement *element);
    void setFocus(const Handle &element) { setFocus(element.get()); }
    /// The selected elements: a copy taken under the selection's own lock. Any thread.
    HandleList getSelectedElements() const;
    bool isElementSelected(const Handle &element) const;
    quint32 registerSelectionMode(const QString &command, SELECTIONCOMMANDTYPE type);
    void switchSelectionMode(quint32 mode);
    quint32 getCurrentSelectionMode() const { return m_CurrentSelectionMode; }
    QString getCurrentSelectionCommand() const;
    SELECTIONCOMMANDTYPE getCurrentSelectionType() const;

    // Picked points -------------------------------------------------------------------------
    /// A point at the scene position on the element (the root when null), no face.
    void addSelectedPoint(const qel::math::Vector<double, 3> &point, SceneElement *element);
    void addSelectedPoint(const PointHandle &point);
    void removeSelectedPoint(unsigned int index);
    void removeSelectedPoint(const PointHandle &point);
    void clearSelectedPoints();
    void replaceSelectedPoints(const PointList &points);
    /// The picked points: a copy taken under the selection's own lock. Commands replace
    /// them on their threads (a project load) while the application thread reads them, so
    /// callers keep the copy, never a reference into the scene. Any thread.
    PointList getSelectedPoints() const;

    // Slots, scaling and measuring --------------------------------------------------------
    int findFreeClippingPlaneNumber() const;
    int findFreeLightSourceNumber() const;
    const bool *getAvailableClippingPlanes() const { return m_FreeClippingPlanes; }
    const bool *getAvailableLightSources() const { return m_FreeLightSources; }
    double getGlobalScalingFactor() const { return m_GlobalScalingFactor.load(); }
    void forceScaleFactor(double factor);
    SCALEMODE getScaleMode() const { return m_ScaleMode; }
    void setScaleMode(SCALEMODE mode);
    double getMeasuring() const { return m_Measuring.load(); }
    void setMeasuring(double measuring);

    // Hooks and other -----------------------------------------------------------------------
    void registerInitFunctionForElementName(const QString &name, InitFunction function, void *user);
    void registerInitFunctionForElementType(const QString &typeName, InitFunction function, void *user);
    void registerInitFunctionForElementTypeBeforeAdd(const QString &typeName, InitFunction function, void *user);
    void triggerUpdate();
    /// The causes (CHANGECAUSEBITS) of the notifications of this scene that the calling
    /// thread is running: inside update, those of the change being told, never another
    /// thread's; 0 outside any.
    int getChangeCause() const;

    // Locks ---------------------------------------------------------------------------------
    /// The data lock (recursive, blocking).
    void lock();
    void unlock();
    /// Takes the data lock only when it is free at once; the views skip a frame otherwise.
    bool tryLock();
    void transformLock();
    void transformUnlock();
    void structureLock();
    void structureUnlock();
    bool isTransformLocked() const;
    bool isStructureLocked() const;
    int getTransformLockCount() const;
    int getStructureLockCount() const;

private:
    friend class SceneElementObserverOfScene;
    using HookList = std::vector<std::pair<InitFunction, void *>>;
    using HookMap = std::map<QString, HookList>;

    void addElementInternal(SceneElement *element);
    void removeElementInternal(SceneElement *element);
    void clearScene();
    void updateGlobalScalingFactor();
    void informWithCause(int cause, void *data = nullptr);
    void elementChanged(SceneElement *element, int cause);

    void elementFocused(qel::main::Event *event);
    void elementsSelected(qel::main::Event *event);
    void childElementsReordered(qel::main::Event *event);
    void focusOnly(SceneElement *element);
    /// Puts in the new focus and selection under m_SelectionMutex; returns the focus it
    /// replaced. What it replaces is let go after the unlock.
    Handle replaceFocus(const Handle &focus, HandleList selected);
    /// Empties the picked points, letting them go after the unlock; tells nobody.
    void dropSelectedPoints();
    /// The hooks under key, copied under m_HookMutex (taken out of the map when take).
    HookList hooksOf(HookMap &hooks, const QString &key, bool take);
    /// Puts next in as the root under the list lock (currentRoot's readers copy it there).
    void replaceRoot(const Handle &next);

    /// The element list, the elements in their before-add hooks and those queued while a
    /// new tree is put in: changed under the data lock and m_ListMutex, read under
    /// m_ListMutex. m_ListMutex is a leaf: nothing is called and no element is destroyed
    /// while it is held (so a destructor's listener may ask for the list). mp_RootNode is
    /// changed under both as well; the application thread reads it directly, others
    /// through currentRoot.
    mutable std::mutex m_ListMutex;
    HandleList m_Elements;
    HandleList m_ElementsBeingAdded;
    std::unique_ptr<HandleList> mp_Pending;
    Handle mp_RootNode;
    Handle mp_SelectionNode;
    /// Focus, selected elements and picked points: changed and read under
    /// m_SelectionMutex, a leaf like m_ListMutex (nothing is called and no handle is let
    /// go while it is held: what a change replaces is dropped after the unlock).
    mutable std::mutex m_SelectionMutex;
    Handle mp_FocusedNode;
    HandleList m_SelectedElements;
    PointList m_SelectedPoints;

    std::map<quint32, std::pair<QString, SELECTIONCOMMANDTYPE>> m_SelectionModes;
    quint32 m_CurrentSelectionMode = 0;

    /// The hooks, changed under m_HookMutex, a leaf: a project's reader registers them on
    /// its command thread while elements are added on others. The hooks of an element are
    /// copied (a name's are taken) under it and called after the unlock.
    mutable std::mutex m_HookMutex;
    HookMap m_NameHooks;
    HookMap m_TypeHooks;
    HookMap m_TypeHooksBeforeAdd;

    bool m_FreeClippingPlanes[ClippingPlaneSlots];
    bool m_FreeLightSources[LightSourceSlots];

    // Elements inform the scene on whichever thread changes them, several at once: the
    // flag is atomic, and the causes being told are kept per thread (Scene.cpp).
    std::atomic<bool> m_Changed{false};
    // Changed by loads and removals on their threads while passes and windows read them.
    std::atomic<double> m_Measuring;
    std::atomic<double> m_GlobalScalingFactor;
    SCALEMODE m_ScaleMode = SCALE_LARGEST;

    QMutex m_DataLock{QMutex::Recursive};
    mutable QMutex m_TransformLockMutex{QMutex::Recursive};
    qint32 m_TransformLockCount = 0;
    bool m_TransformLocked = false;
    mutable QMutex m_StructureLockMutex{QMutex::Recursive};
    qint32 m_StructureLockCount = 0;
    bool m_StructureLocked = false;

    SceneElementObserverOfScene *mp_ElementObserver;
};

} // namespace scene
} // namespace qel
