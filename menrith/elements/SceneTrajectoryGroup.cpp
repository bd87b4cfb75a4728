/*
 * Moves a set of mesh models as one body, holds their proper-motion values and can copy one
 * model's display settings to the others. Adding or removing a child updates the map, the
 * propagation source and the box, and fires an event for the map. The group's position is derived
 * from its children's boxes, yet setting its transform moves the models; setFutureTransform
 * prepares a move that shiftMatrices applies. Loaded values whose model is still absent wait by
 * name until insertDefault or a scene hook takes them. The event manager and the source model
 * refer back to the group, so the destructor withdraws from both.
 */
#include "menrith/elements/SceneTrajectoryGroup.h"

#include "kernel/util/io/XmlExactText.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/math/Flush.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kestovar/handler/CollisionTypes.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/gui/ElementPanels.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "ostrel/scene/SceneEvents.h"

#include <QObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <boost/make_shared.hpp>
#include <cmath>
#include <vector>

namespace qel {
namespace scene {
namespace trajectory {

const QString SceneTrajectoryGroup::TypeName = QStringLiteral("Trajectorygroup");
namespace {
// Registered for the library's lifetime: the registrar withdraws the kind when the library
// is unloaded, so the factory never calls into a library that is gone.
const SceneElementFactory::Register registration(SceneTrajectoryGroup::TypeName, &SceneTrajectoryGroup::createElement);
} // namespace
// Has to follow the registrar: statics of one source file are initialised in order of definition,
// and asked earlier the factory would not know the type yet.
bool SceneTrajectoryGroup::m_Registered = SceneElementFactory::getInstance()->isRegistered(SceneTrajectoryGroup::TypeName);
bool SceneTrajectoryGroup::m_RegisteredType =
    qel::collision::CollisionTypes::getInstance()->registerAdditionalTypesForCollision(SceneTrajectoryGroup::TypeName);

namespace {

// Element (3, 3) stays 1, so just x, y and z are scaled: s = 2 takes (1, 2, 3, 1) to (2, 4, 6, 1).
SceneElement::Matrix scaleMatrix(double s)
{
    SceneElement::Matrix m = SceneElement::Matrix::identity();
    m(0, 0) = s;
    m(1, 1) = s;
    m(2, 2) = s;
    return m;
}

// The casts to SceneVCGModel further down rest on this comparison or on the same type name in
// memberModels. Null is no model, and neither is a derived element that reports another type name.
bool isModel(const SceneElement *element)
{
    return element && element->getTypeName() == SceneVCGModel::TypeName;
}

// The pure translation to the placement's position.
SceneElement::Matrix translationOf(const SceneElement::Matrix &m)
{
    return SceneElement::Matrix::translation(m[12], m[13], m[14]);
}

struct LoadedProperMotion
{
    QString ref;
    SceneTrajectoryGroup::ProperMotionInfo info;
};

// A non-negative finite number read in single precision, as the values are stored.
double readValue(const QXmlStreamAttributes &attributes, const QString &name, const QString &ref, qint64 line)
{
    bool ok = false;
    const float value = attributes.value(name).toFloat(&ok);
    // Zero passes. Text such as "inf" or "nan" converts without an error, so the finite test is
    // needed beside ok.
    if (!attributes.hasAttribute(name) || !ok || !std::isfinite(value) || value < 0.0f)
        QEL_THROW(QStringLiteral("Trajectory group: \"propermotion\" of \"%1\" has no valid \"%2\" (line %3)")
                      .arg(ref, name).arg(line));
    return double(value);
}

} // namespace

SceneTrajectoryGroup::PropagationObserver::~PropagationObserver() = default;

void SceneTrajectoryGroup::PropagationObserver::update(qel::util::VyrObservedClass *observed, void *data)
{
    if (observed != static_cast<qel::util::VyrObservedClass *>(mp_Group->mp_PropagationSource)) {
        QEL_LOG(qel::log::Warning, "Trajectory", "Received event from invalid propagation source.");
        return;
    }
    // The data pointer carries the change cause itself as a number, not an address, hence the
    // comparison of integers.
    if (reinterpret_cast<quintptr>(data) == quintptr(PROPERTY))
        mp_Group->propagateSettingsFromSource();
}

// mp_Self wraps the group's address in a shared pointer that belongs to the group; the scene hooks
// take weak copies of it, which expire with the group.
SceneTrajectoryGroup::SceneTrajectoryGroup()
    : SceneElement(QObject::tr("TrajectoryGroup")), mp_Self(std::make_shared<SceneTrajectoryGroup *>(this))
{
    m_HasBoundingBox = true;
    m_IsAParentNode = true;
    m_Serializable = true;
    m_Reparentable = false;
    m_HasCustomGUI = true;
    // Elements are removed on any thread, also while this group goes.
    qel::main::EventManager::getInstance()->registerEventFunction(
        qel::events::scene::SCENE_ELEMENT_REMOVED, m_Listening.call(&SceneTrajectoryGroup::elementRemoved), this);
    propagateSettingsFromSource();
}

// Also runs for elements that were never in this group; erase then finds no entry and changes
// nothing.
void SceneTrajectoryGroup::elementRemoved(qel::main::Event *event)
{
    // The map holds plain pointers: an element that leaves the scene must not stay in it
    // (saving would read its name).
    if (const auto *element = static_cast<const SceneElement *>(event->getData()))
        m_ProperMotionMap.erase(element);
}

SceneTrajectoryGroup::~SceneTrajectoryGroup()
{
    // Cut first: a removal reported by another thread must not reach elementRemoved while the map
    // is being torn down.
    m_Listening.cut();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    if (mp_PanelEvents)
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(mp_PanelEvents);
    // The source was given a plain pointer to the observer, which the unique_ptr deletes once this
    // body is done.
    if (mp_PropagationObserver && mp_PropagationSource)
        mp_PropagationSource->detachObserver(mp_PropagationObserver.get());
}

SceneElement *SceneTrajectoryGroup::createElement()
{
    return new SceneTrajectoryGroup();
}

QWidget *SceneTrajectoryGroup::createCustomGUI()
{
    // The panel gets the address of mp_PanelEvents so that its listening key can be stored there;
    // the destructor needs that key to silence the panel.
    return qel::gui::trajectory::createTrajectoryGroupPanel(this, &mp_PanelEvents);
}

QString SceneTrajectoryGroup::getCustomTitle()
{
    return QObject::tr("%1 [Trajectory Group]").arg(m_Name);
}

// With false the search stays at the direct children. Models inside a nested group are therefore
// no members, although addChild gives them entries in the map.
SceneElement::HandleList SceneTrajectoryGroup::memberModels() const
{
    return findAllChildsOfType(SceneVCGModel::TypeName, false);
}

// Never changes an existing entry: loaded values are used just when the model has none, and a map
// insert ignores a key that is present. Loaded values are erased once taken, so a second model of
// the same name starts with the defaults.
void SceneTrajectoryGroup::insertDefault(const SceneElement *model)
{
    // The project loader makes models children before they join the scene: values loaded
    // for them must not give way to the default.
    const auto loaded = m_LoadedProperMotions.find(model->getName());
    if (loaded != m_LoadedProperMotions.end() && m_ProperMotionMap.count(model) == 0) {
        m_ProperMotionMap.insert(std::make_pair(model, loaded->second));
        m_LoadedProperMotions.erase(loaded);
        return;
    }
    m_ProperMotionMap.insert(std::make_pair(model, ProperMotionInfo()));
}

// Fills an empty map only; once it has one entry, models without one are not added here. The
// reference is to the live map, so what a caller changes in it is what saveTo writes.
SceneTrajectoryGroup::ProperMotionMap &SceneTrajectoryGroup::getProperMotionMap()
{
    if (m_ProperMotionMap.empty())
        for (const Handle &model : memberModels())
            insertDefault(model.get());
    return m_ProperMotionMap;
}

// Builds a new set on each call, so later changes to the group do not show in a set already handed
// out.
qel::collision::ElementSetPtr SceneTrajectoryGroup::getVCGModelPartSet() const
{
    auto set = boost::make_shared<qel::collision::ElementSet>();
    for (const Handle &model : memberModels())
        set->insert(model);
    return set;
}

void SceneTrajectoryGroup::resetStacking()
{
    for (auto &entry : m_ProperMotionMap)
        entry.second.stacking = 0.0;
}

SceneElement::HandleList SceneTrajectoryGroup::getAllChilds() const
{
    HandleList list;
    getAllChilds(this, list);
    return list;
}

// Goes depth first, parents before their children: a group with A (holding A1) and B yields A, A1,
// B.
void SceneTrajectoryGroup::getAllChilds(const SceneElement *element, HandleList &list) const
{
    for (const Handle &child : element->getChilds()) {
        list.push_back(child);
        getAllChilds(child.get(), list);
    }
}

// Callers pass the inverse of the group's transform T as a, and inverse(T) * M as b, where M is
// the new transform. Then p is the element's pose relative to the group, and the product reduces
// to M * inverse(T) * te, which keeps that relative pose. With the group at x = 10, an element at
// x = 12 and M at x = 15, the element lands at x = 17. Both T and te must be invertible.
SceneElement::Matrix SceneTrajectoryGroup::calculateNewMatrix(const Handle &element, const Matrix &a, const Matrix &b) const
{
    const Matrix &te = element->transformMatrix();
    const Matrix p = a * te;
    return te * p.getInverse() * b * p;
}

void SceneTrajectoryGroup::modifyToCompleteTransformMatrix(const Matrix &m, qel::collision::ElementMatrixMap &matrices) const
{
    const Matrix inverse = m_Transform.getInverse();
    const Matrix delta = inverse * m;
    // The scale stands on the right, so it acts in the group's own coordinates before m places the
    // result. The const_cast is needed because the map's key is a handle to a non-const element.
    matrices.insert(std::make_pair(Handle(const_cast<SceneTrajectoryGroup *>(this)), m * scaleMatrix(m_ScalingFactor)));
    for (const Handle &model : memberModels()) {
        // Each member at the pose it is drawn at: its own origin and scale, not the group's.
        const Matrix transform = calculateNewMatrix(model, inverse, delta);
        matrices.insert(std::make_pair(model, model->modifyToCompleteTransformMatrix(transform)));
    }
}

// Inverse and delta are taken from the old transform before any model moves; computed later they
// would no longer describe the step from old to new, and the members would lose their offsets.
// Children that are not models stay where they are, unlike in setFutureTransform, which covers
// each transformable child.
void SceneTrajectoryGroup::setTransformMatrix(const Matrix &transform)
{
    const Matrix inverse = m_Transform.getInverse();
    const Matrix delta = inverse * transform;
    for (const Handle &model : memberModels())
        if (model->isTransformable())
            model->setTransformMatrix(calculateNewMatrix(model, inverse, delta));
    SceneElement::setTransformMatrix(transform);
}

// Applies delta about the group's position instead of the scene origin: the centre is moved to the
// origin, delta is applied, and the centre is moved back. A 90 degree turn about z with the group
// at (10, 0, 0) takes a child from (12, 0, 0) to (10, 2, 0). The list is rebuilt on each call, so
// the latest delta replaces earlier ones.
void SceneTrajectoryGroup::setFutureTransform(const Matrix &delta)
{
    SceneElement::setFutureTransform(delta);
    const Matrix c = translationOf(m_Transform);
    const Matrix around = c * delta * c.getInverse();
    m_ChildFutures.clear();
    for (const Handle &child : m_Childs)
        if (child->isTransformable())
            m_ChildFutures.push_back(std::make_pair(child, around * child->transformMatrix()));
}

void SceneTrajectoryGroup::shiftMatrices()
{
    // The children take the futures computed with the group's; setTransformMatrix is the
    // only public way to place them and reports their change itself.
    std::vector<std::pair<Handle, Matrix>> futures;
    // The swap empties the member before any child reports its change, so a nested call finds
    // nothing to apply and each future is used once.
    futures.swap(m_ChildFutures);
    for (const auto &future : futures)
        future.first->setTransformMatrix(future.second);
    SceneElement::shiftMatrices();
}

// A property change is passed to the transformable children before the group handles it; other
// causes stay with the group.
void SceneTrajectoryGroup::setChanged(CHANGECAUSE cause)
{
    if (cause == PROPERTY)
        for (const Handle &child : m_Childs)
            if (child->isTransformable())
                child->triggerPropertyChange();
    SceneElement::setChanged(cause);
}

// The children are started with false, so the memento request goes to the group alone. Finished
// events of children with a box are ignored from here until transformFinished; otherwise each one
// would run elementTransformFinished and refit the box while other members are still on their way.
void SceneTrajectoryGroup::transformStart(bool createMemento)
{
    SceneElement::transformStart(createMemento);
    auto *manager = qel::main::EventManager::getInstance();
    for (const Handle &child : m_Childs) {
        if (!child->isTransformable())
            continue;
        child->transformStart(false);
        if (child->hasBoundingBox())
            manager->ignoreEvent(qel::events::scene::SCENE_ELEMENT_TRANSFORM_FINISHED, this, true, child.get());
    }
}

// The condition has to match the one in transformStart: a child missed here would stay ignored,
// and moving it alone later would no longer refit the group. The box is fitted once at the end,
// for the children together.
void SceneTrajectoryGroup::transformFinished(SceneElement *initiator)
{
    SceneElement::transformFinished(initiator);
    auto *manager = qel::main::EventManager::getInstance();
    for (const Handle &child : m_Childs)
        if (child->hasBoundingBox() && child->isTransformable())
            manager->ignoreEvent(qel::events::scene::SCENE_ELEMENT_TRANSFORM_FINISHED, this, false, child.get());
    updateBoundingBox();
}

// Reaches models and nested groups, and a nested group passes it on through its own setVisible.
// Other children keep their visibility.
void SceneTrajectoryGroup::setVisible(bool visible)
{
    SceneElement::setVisible(visible);
    for (const Handle &child : m_Childs)
        if (isModel(child.get()) || child->getTypeName() == TypeName)
            child->setVisible(visible);
}

void SceneTrajectoryGroup::addChild(SceneElement *child, bool setParent)
{
    if (!child)
        return;
    // The base call comes first because choosing a source and fitting the box both go through the
    // child list.
    SceneElement::addChild(child, setParent);
    // The first model becomes the source even while propagation is off; the call then records it
    // without copying settings.
    if (isModel(child) && !mp_PropagationSource)
        changePropagationSource(static_cast<SceneVCGModel *>(child));
    // A nested parent brings its own direct models into the map, so their values are saved with
    // this group as well.
    if (child->isAParentNode())
        for (const Handle &grandChild : child->findAllChildsOfType(SceneVCGModel::TypeName, false))
            insertDefault(grandChild.get());
    if (isModel(child))
        insertDefault(child);
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::PROPERMOTIONMAP_CHANGED,
                                                      &m_ProperMotionMap, this);
    if (child->hasBoundingBox()) {
        // Registered for this child as sender, which lets removeChild withdraw exactly this
        // registration and leave those of the other children.
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::scene::SCENE_ELEMENT_TRANSFORM_FINISHED, this, &SceneTrajectoryGroup::elementTransformFinished,
            child);
        updateBoundingBox();
    }
}

void SceneTrajectoryGroup::removeChild(SceneElement *child)
{
    if (!child)
        return;
    // Keeps the child alive: the parent's handle may be the last one, and the child is still used
    // after the base call has let go of it.
    const Handle keep(child);
    SceneElement::removeChild(child);
    // The first remaining model takes over. The members are listed after the base call, so the
    // removed child is no longer among them. The observer changes models before the pointer does,
    // as the old source is needed for detaching. With no model left the source becomes null and
    // the propagation call returns at once.
    if (child == mp_PropagationSource) {
        const HandleList models = memberModels();
        auto *next = models.empty() ? nullptr : static_cast<SceneVCGModel *>(models.front().get());
        if (mp_PropagationObserver) {
            mp_PropagationSource->detachObserver(mp_PropagationObserver.get());
            if (next)
                next->attachObserver(mp_PropagationObserver.get());
        }
        mp_PropagationSource = next;
        propagateSettingsFromSource();
    }
    if (child->isAParentNode())
        for (const Handle &grandChild : child->findAllChildsOfType(SceneVCGModel::TypeName, false))
            m_ProperMotionMap.erase(grandChild.get());
    if (isModel(child))
        m_ProperMotionMap.erase(child);
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::PROPERMOTIONMAP_CHANGED,
                                                      &m_ProperMotionMap, this);
    if (child->hasBoundingBox()) {
        qel::main::EventManager::getInstance()->unregisterEventFunction(
            qel::events::scene::SCENE_ELEMENT_TRANSFORM_FINISHED, this, child);
        updateBoundingBox();
    }
}

// Reached when a child is moved by itself, since a move of the whole group mutes these events. The
// group is placed anew around its members, which stay where they are.
void SceneTrajectoryGroup::elementTransformFinished(qel::main::Event *)
{
    updateBoundingBox();
    setChanged(PROPERTY);
}

// Elements at every depth count, not just direct children. Each box is carried by its element's
// transform and origin into scene coordinates before it joins the sum. Each element with a scaling
// factor overwrites the group's, so the last one in depth-first order decides.
void SceneTrajectoryGroup::updateBoundingBox()
{
    qel::math::Box4<double> box;
    for (const Handle &e : getAllChilds()) {
        if (!e->hasBoundingBox())
            continue;
        const qel::math::Box4<double> placed = e->getBoundingBox(true).transformed(e->transformMatrix() * *e->getOrigin());
        box.unite(qel::math::Box4<double>().unite(placed));
        if (e->hasScalingFactor())
            m_ScalingFactor = e->getScalingFactor();
    }
    m_GroupBox = box;
    updatePosition();
}

// Writes m_Transform directly, because setTransformMatrix would drag the models along. The group's
// own box is then stored relative to the new position: members spanning x = 2 to 6 put the group
// at x = 4 and leave its box at -2 to 2. An empty box puts the group at the origin. The result is
// a pure translation, so any rotation set before is gone.
void SceneTrajectoryGroup::updatePosition()
{
    Box &own = boundingBoxToFill(false);
    own = m_GroupBox;
    const Vector4 centre = m_GroupBox.isEmpty() ? Vector4(0, 0, 0, 1) : m_GroupBox.getCenter();
    m_Transform = Matrix::translation(centre[0], centre[1], centre[2]);
    Vector4 moved = own.getCenter();
    for (int i = 0; i < 3; ++i)
        moved[i] = qel::math::flushed(moved[i] - centre[i]);
    moved[3] = 1.0;
    own.setCenter(moved);
    own.calculateCorners();
    m_BoundingSphereDiameter = own.getSize().length();
}

// Does nothing without a source or while disabled, so callers can run it after any change without
// testing first. The source is skipped, as it would be handed its own settings.
void SceneTrajectoryGroup::propagateSettingsFromSource()
{
    if (!mp_PropagationSource || !m_PropagationEnabled)
        return;
    const SceneVCGModel::Settings *settings = mp_PropagationSource->getSettings();
    for (const Handle &model : memberModels())
        if (model.get() != mp_PropagationSource)
            static_cast<SceneVCGModel *>(model.get())->setSettings(settings);
}

// The observer is moved before the pointer, which still names the model to detach from. Null is
// accepted and leaves no model observed.
void SceneTrajectoryGroup::changePropagationSource(SceneVCGModel *source)
{
    if (source == mp_PropagationSource)
        return;
    if (mp_PropagationObserver) {
        if (mp_PropagationSource)
            mp_PropagationSource->detachObserver(mp_PropagationObserver.get());
        if (source)
            source->attachObserver(mp_PropagationObserver.get());
    }
    mp_PropagationSource = source;
    propagateSettingsFromSource();
}

// Switching off drops the source along with the observer, so switching on again starts from the
// first member model, or from one that was added in between. If there is no model yet, the
// observer is created all the same, and addChild attaches it to the first model that arrives.
void SceneTrajectoryGroup::setSettingsPropagationEnabled(bool enabled)
{
    if (!enabled) {
        if (mp_PropagationObserver) {
            if (mp_PropagationSource)
                mp_PropagationSource->detachObserver(mp_PropagationObserver.get());
            // Detached above before it is deleted, or the source would keep a pointer to a dead
            // observer.
            mp_PropagationObserver.reset();
            mp_PropagationSource = nullptr;
        }
        m_PropagationEnabled = false;
        return;
    }
    if (!mp_PropagationObserver) {
        mp_PropagationObserver = std::make_unique<PropagationObserver>(this);
        if (!mp_PropagationSource) {
            const HandleList models = memberModels();
            if (!models.empty())
                mp_PropagationSource = static_cast<SceneVCGModel *>(models.front().get());
        }
        if (mp_PropagationSource)
            mp_PropagationSource->attachObserver(mp_PropagationObserver.get());
    }
    m_PropagationEnabled = true;
    propagateSettingsFromSource();
}

void SceneTrajectoryGroup::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel)
{
    SceneElement::saveTo(writer, archive, cancel);
    writer->writeTextElement(QStringLiteral("propagation"), m_PropagationEnabled ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeStartElement(QStringLiteral("propermotions"));
    // Entries refer to models by name, which is how loading finds them again. Sixteen digits are
    // enough for single-precision values: 0.2f is written as 0.2000000029802322 and reads back as
    // the same float.
    for (const auto &entry : m_ProperMotionMap) {
        writer->writeEmptyElement(QStringLiteral("propermotion"));
        qel::io::writeExactAttribute(*writer, QStringLiteral("ref"), entry.first->getName());
        writer->writeAttribute(QStringLiteral("radius"), QString::number(entry.second.radius, 'g', 16));
        writer->writeAttribute(QStringLiteral("stepping"), QString::number(entry.second.stepping, 'g', 16));
    }
    writer->writeEndElement();
}

void SceneTrajectoryGroup::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    SceneElement::loadFrom(reader, archive, scene, abort);
    // The base class has looked at the element first. A name that matches neither branch is not
    // read here, but the box is still refitted.
    if (reader->name() == QLatin1String("propagation")) {
        bool ok = false;
        const int value = reader->readElementText().trimmed().toInt(&ok, 10);
        if (!ok)
            QEL_THROW(QStringLiteral("Trajectory group \"%1\": \"propagation\" is not an integer (line %2)")
                          .arg(m_Name).arg(reader->lineNumber()));
        m_PropagationEnabled = value != 0;
    } else if (reader->name() == QLatin1String("propermotions")) {
        readProperMotions(reader, scene);
    }
    updateBoundingBox();
}

void SceneTrajectoryGroup::readProperMotions(QXmlStreamReader *reader, Scene *scene)
{
    // Read all entries first: a broken one refuses the whole list, nothing of it is kept.
    std::vector<LoadedProperMotion> loaded;
    // Runs to the closing tag and steps over elements of other names. XML that breaks off also
    // ends the loop, through atEnd, and is then caught by the hasError test.
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement() && reader->name() == QLatin1String("propermotions"))
            break;
        if (!reader->isStartElement() || reader->name() != QLatin1String("propermotion"))
            continue;
        const QXmlStreamAttributes attributes = reader->attributes();
        LoadedProperMotion entry;
        entry.ref = qel::io::readExactAttribute(attributes, QStringLiteral("ref"));
        if (entry.ref.isEmpty())
            QEL_THROW(QStringLiteral("Trajectory group \"%1\": \"propermotion\" without \"ref\" (line %2)")
                          .arg(m_Name).arg(reader->lineNumber()));
        entry.info.radius = readValue(attributes, QStringLiteral("radius"), entry.ref, reader->lineNumber());
        entry.info.stepping = readValue(attributes, QStringLiteral("stepping"), entry.ref, reader->lineNumber());
        loaded.push_back(entry);
    }
    if (reader->hasError())
        QEL_THROW(QStringLiteral("Trajectory group \"%1\": damaged \"propermotions\" (line %2): %3")
                      .arg(m_Name).arg(reader->lineNumber()).arg(reader->errorString()));
    // Without a scene no name can be resolved: the entries have been checked, but none is stored.
    if (!scene)
        return;
    const std::weak_ptr<SceneTrajectoryGroup *> self = mp_Self;
    // The container settles a repeated ref: for a model already in the scene insert keeps the
    // first values, for one still absent the assignment keeps the last.
    for (const LoadedProperMotion &entry : loaded) {
        if (const Handle element = scene->getSceneElement(entry.ref)) {
            m_ProperMotionMap.insert(std::make_pair(element.get(), entry.info));
            continue;
        }
        // The model comes later in the project: the values wait for it (and are dropped with
        // the group). They replace the default a model got as a child before it joined the
        // scene, but never values set after loading.
        m_LoadedProperMotions[entry.ref] = entry.info;
        const QString name = entry.ref;
        // The hook is held by the scene and may outlive the group, so it captures the weak pointer
        // and the name instead of the group's address.
        scene->registerInitFunctionForElementName(
            name,
            [self, name](SceneElement *element, void *) {
                const std::shared_ptr<SceneTrajectoryGroup *> group = self.lock();
                if (!group)
                    return;
                // Nothing pending means that insertDefault or an earlier hook for the same name
                // has used the values; writing them again would overwrite changes made since.
                auto &pending = (*group)->m_LoadedProperMotions;
                const auto loaded = pending.find(name);
                if (loaded == pending.end())
                    return;
                (*group)->m_ProperMotionMap[element] = loaded->second;
                pending.erase(loaded);
            },
            nullptr);
    }
}

} // namespace trajectory
} // namespace scene
} // namespace qel
