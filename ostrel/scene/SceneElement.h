#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/main/events/EventHandler.h"
#include "kernel/main/commands/Memento.h"
#include "kernel/math/Box4.h"
#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"
#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/VyrPointer.h"

#include <QPointer>
#include <QString>
#include <atomic>
#include <list>
#include <mutex>

class QWidget;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace io {
class VyrTarFile;
}
namespace scene {

class Scene;

/// Base of every node of the scene graph: name, place in the tree, placement, flags,
/// bounding box, change notification and the events other subsystems listen to.
///
/// Element kinds set the protected flags in their constructors. Parents hold their
/// children through handles and each child holds one to its parent; the scene breaks
/// that cycle when it removes an element.
class OSTREL_EXPORT SceneElement : public qel::util::VyrObservedClass
{
public:
    using Matrix = qel::math::Matrix<double, 4, 4>;
    using Vector4 = qel::math::Vector<double, 4>;
    using Vector3 = qel::math::Vector<double, 3>;
    using Box = qel::math::Box4<double>;
    using Handle = qel::util::VyrPointer<SceneElement>;
    using HandleList = std::list<Handle>;

    /// What setChanged passes to the observers (as the data pointer's value).
    enum CHANGECAUSE { TRANSFORM = 1, PROPERTY = 2 };

    class SceneElementMemento;

    explicit SceneElement(const QString &name);
    ~SceneElement() override;

    SceneElement(const SceneElement &) = delete;
    SceneElement &operator=(const SceneElement &) = delete;

    // Kind and name ---------------------------------------------------------------------
    virtual QString getTypeName() const = 0;
    QString getName() const { return m_Name; }
    /// The element's place in the order of creation in this process (1, 2, ...): maps keyed
    /// by element that must come out in the same order on every run sort by it, not by address.
    quint64 getCreationSerial() const { return m_CreationSerial; }
    void setName(QString name);

    // Tree ------------------------------------------------------------------------------
    /// The parent, or null: a copy taken under the element's child-list lock (commands
    /// re-hang elements on their threads while the scene tree reads them). Any thread.
    Handle getParentSceneElement() const;
    /// A copy of the child list, made under the list's own lock: loads, clears and moves on
    /// other threads change the list while callers walk it.
    HandleList getChilds() const;
    virtual void addChild(SceneElement *child, bool setParent = true);
    void addChild(const Handle &child, bool setParent = true) { addChild(child.get(), setParent); }
    virtual void removeChild(SceneElement *child);
    void removeChild(const Handle &child) { removeChild(child.get()); }
    void clearChilds();
    void reorderChilds(const HandleList &order);
    bool hasAsChild(const Handle &element, bool recursive) const { return hasAsChild(element.get(), recursive); }
    bool hasAsChild(const SceneElement *element, bool recursive) const;
    bool isChildOf(const Handle &element) const { return isChildOf(element.get()); }
    bool isChildOf(const SceneElement *element) const;
    HandleList findAllChildsOfType(const QString &typeName, bool recursive) const;
    Handle findFirstChildOfType(const QString &typeName, bool recursive);
    const SceneElement *findFirstChildOfType(const QString &typeName, bool recursive) const;
    Handle findChildWithName(const QString &name, bool recursive) const;
    Handle findFirstParentOfType(const QString &typeName);
    const SceneElement *findFirstParentOfType(const QString &typeName) const;

    // Properties ------------------------------------------------------------------------
    bool isVisible() const { return m_Visible; }
    virtual void setVisible(bool visible);
    double getOpacity() const { return m_Opacity; }
    void setOpacity(double opacity);
    bool isBoundingBoxVisible() const { return m_BoundingBoxShown; }
    void showBoundingBox(bool show);
    bool isFocused() const { return m_Focused; }
    /// Only the scene calls this; it stores the flag without notification.
    void setFocused(bool focused) { m_Focused = focused; }
    void triggerPropertyChange() { setChanged(PROPERTY); }

    bool hasBoundingBox() const { return m_HasBoundingBox; }
    bool hasScalingFactor() const { return m_HasScalingFactor; }
    bool hasCustomGUI() const { return m_HasCustomGUI; }
    bool isViewOrientationEnabled() const { return m_ViewOrientationEnabled; }
    bool isAParentNode() const { return m_IsAParentNode; }
    bool isFocusable() const { return m_Focusable; }
    bool shouldDrawChilds() const { return m_DrawChilds; }
    bool isInitialized() const { return m_Initialized; }
    bool isModifier() const { return m_IsModifier; }
    bool isSerializable() const { return m_Serializable; }
    bool isOriginChangeable() const { return m_OriginChangeable; }
    bool isInternal() const { return m_Internal; }
    bool isManipulator() const { return m_Manipulator; }
    bool isIntersectable() const { return m_Intersectable; }
    bool isTransformable() const { return m_Transformable; }
    bool isReparentable() const { return m_Reparentable; }
    bool isAttached(qel::util::VyrObserver *observer) const { return hasObserver(observer); }

    /// True when the parent or one of its ancestors is a modifier (the collision module
    /// reads it directly).
    bool m_AParentSceneElementIsAModifier = false;

    // Drawing ---------------------------------------------------------------------------
    /// Runs once, with the GL context current, before the element is first drawn.
    virtual void initialize();
    /// Draws the element (or its box) under its transform and origin.
    virtual void draw();

    // Property panel --------------------------------------------------------------------
    virtual QWidget *getCustomGUI();

    // Box and picking -------------------------------------------------------------------
    /// Unscaled (false) or scaled (true) box: a copy, the scaled one taken under the
    /// transform lock (a load rescales every element on its thread while a trajectory set-up
    /// reads the boxes on another). Any thread.
    Box getBoundingBox(bool scaled) const;
    double &getBoundingSphereDiameter() { return m_BoundingSphereDiameter; }
    double getBoundingSphereDiameter() const { return m_BoundingSphereDiameter; }
    /// Ray test of the segment direction from -> to against the box in world
    /// coordinates; t receives the ray parameter of the nearest face hit.
    bool intersect(const Vector4 &from, const Vector4 &to, double *t) const;

    // Placement -------------------------------------------------------------------------
    const Matrix *getTransformMatrix() const { return &m_Transform; }
    /// The transform and the past transform, copied under the transform lock (any thread).
    Matrix transformMatrix() const;
    Matrix pastTransformMatrix() const;
    const Matrix *getFutureTransformMatrix() const { return &m_FutureTransform; }
    const Matrix *getPastTransformMatrix() const { return &m_PastTransform; }
    const Matrix *getOrigin() const { return &m_Origin; }
    /// The origin, copied under the transform lock (any thread).
    Matrix originMatrix() const;
    virtual Matrix getCompleteTransformMatrix() const;
    virtual Matrix getFutureCompleteTransformMatrix() const;
    /// The complete transform the element would have with transform t.
    Matrix modifyToCompleteTransformMatrix(const Matrix &t) const;
    /// The transform whose complete transform is c (c unchanged without a scaling factor).
    Matrix modifyToTransformMatrix(const Matrix &c) const;
    void modifyToTransformMatrix(Matrix &out, const Matrix &c) const { out = modifyToTransformMatrix(c); }
    /// The element's position: the transform's translation column (any thread).
    Vector4 getCenter() const;
    /// Whether the future transform differs from the transform, both read in one step
    /// under the transform lock: after a one-step move, whether listeners vetoed it.
    bool isFutureApart() const;
    double getScalingFactor() const { return m_ScalingFactor.load(); }
    void setScalingFactor(double factor);

    /// One step by a world-axis delta; listeners of the starting event may veto it.
    virtual SceneElement &operator+=(const Matrix &delta);
    /// Sets the placement directly and quietly (no event).
    virtual void setTransformMatrix(const Matrix &transform);
    /// Absolute orientation: the element ends turned by the angle (radians) about axis.
    void rotate(const Vector3 &axis, double angle);
    void rotate(const Vector4 &axis, double angle);
    void rotate(double x, double y, double z, double angle);
    /// Absolute position: the element ends at the point with its orientation unchanged.
    void translate(const Vector3 &position);
    void translate(const Vector4 &position);
    void translate(double x, double y, double z);

    /// Changes the origin by a world-axis delta (quietly).
    SceneElement &operator*=(const Matrix &delta);
    void setOrigin(const Matrix &origin);
    void setOriginPosition(const Vector4 &position);
    void setOriginPosition(double x, double y, double z);
    void resetOriginPosition();
    void rotateOrigin(const Matrix &rotation, const Matrix &unused);

    // Move brackets and undo --------------------------------------------------------------
    virtual void transformStart(bool createMemento);
    virtual void transformFinish(SceneElement *initiator);
    /// A new memento of the element's subtree; the caller owns it.
    qel::main::Memento *getMemento();

    // Project file ------------------------------------------------------------------------
    virtual void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel);
    /// Reads one child element of the element's XML (the reader stands on its start).
    /// Errors: a project entry the element needs that is missing or damaged throws
    /// qel::Exception naming the entry (the project loader catches it and ends its command
    /// failed); anything that should stop the loading without being an error sets abort.
    /// Elements log; they never write to the console.
    virtual void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort);

protected:
    /// The box itself, for a kind that fills it (the scaled one under the transform lock's
    /// rules: only while no other thread reads it, as when the kind is set up).
    Box &boundingBoxToFill(bool scaled);
    virtual void drawGL() = 0;
    virtual void initializeGL() = 0;
    virtual QWidget *createCustomGUI();
    virtual QString getCustomTitle();
    virtual void setChanged(CHANGECAUSE cause);
    virtual void transformFinished(SceneElement *initiator);
    virtual void setFutureTransform(const Matrix &delta);
    virtual void shiftMatrices();

    qel::main::Memento *retrieveMemento(SceneElementMemento *parent);
    void updateChildAParentSceneElementIsAModifier(SceneElement *child);

    /// Draws the scaled box as wire frame in place of the element.
    void drawBoundingBox();
    /// Fires a "Scene" event synchronously on this thread.
    static void fire(qel::events::EventId id, void *data, const void *sender);

    QString m_Name;
    const quint64 m_CreationSerial;
    Handle mp_Parent;
    /// Walked directly only by the element's own code; changed only under m_ChildsMutex.
    HandleList m_Childs;
    /// Guards m_Childs and mp_Parent: held only while the list or the handle itself is
    /// copied or changed, never while anything else (an event, a child's code, another
    /// lock) runs.
    mutable std::mutex m_ChildsMutex;
    /// The element's transform lock: guards m_Transform, m_FutureTransform, m_PastTransform,
    /// m_Origin and the scaled box where moves and loads on command threads write them and
    /// detection passes read them (through the complete-matrix getters). Held only for the
    /// copy or the write.
    mutable std::mutex m_TransformMatricesMutex;

    Matrix m_Transform;
    Matrix m_FutureTransform;
    Matrix m_PastTransform;
    Matrix m_Origin;

    bool m_Visible = true;
    double m_Opacity = 1.0;
    /// Set on the thread that changes the scene's scaling (a load, a removal) while passes
    /// read it: atomic.
    std::atomic<double> m_ScalingFactor{1.0};
    Box m_BoundingBox;
    Box m_ScaledBoundingBox;
    double m_BoundingSphereDiameter = 0.0;
    QPointer<QWidget> mp_CustomGUI;

    bool m_BoundingBoxShown = false;
    bool m_HasBoundingBox = false;
    bool m_HasScalingFactor = false;
    bool m_HasCustomGUI = false;
    bool m_ViewOrientationEnabled = true;
    bool m_IsAParentNode = false;
    bool m_Focusable = true;
    bool m_DrawChilds = true;
    bool m_Initialized = false;
    bool m_IsModifier = false;
    bool m_Serializable = false;
    bool m_ChildEvents = true;
    bool m_OriginChangeable = false;
    bool m_Internal = false;
    bool m_Manipulator = false;
    bool m_Intersectable = false;
    bool m_Focused = false;
    bool m_Transformable = true;
    bool m_Reparentable = true;
};

/// Records the placement of an element subtree for undo and redo. Holds a plain pointer
/// to its element: the scene module empties the undo stack whenever an element dies.
class OSTREL_EXPORT SceneElement::SceneElementMemento : public qel::main::Memento
{
public:
    SceneElementMemento(SceneElement *element, const Matrix &transform, const Matrix &origin);
    ~SceneElementMemento() override;

    /// Sets the recorded placements quietly, then fires "SCENE_ELEMENT_PLACEMENT_RESTORED"
    /// once (sender: this memento's element) on the restoring thread.
    void restore() override;
    qel::main::Memento *createCounterpart() override;

    /// Takes ownership.
    void appendChild(SceneElementMemento *child) { m_Childs.push_back(child); }
    const std::list<SceneElementMemento *> &getChilds() const { return m_Childs; }
    SceneElement *getElement() const { return mp_Element; }
    const Matrix &getTransform() const { return m_Transform; }
    const Matrix &getRecordedOrigin() const { return m_Origin; }

private:
    /// Sets the recorded matrices of this subtree quietly (no transform events).
    void restorePlacements();

    std::list<SceneElementMemento *> m_Childs;
    SceneElement *mp_Element;
    Matrix m_Transform;
    Matrix m_Origin;
};

} // namespace scene
} // namespace qel
