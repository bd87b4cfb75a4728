#include "quarrow/models/QelDiagramModel.h"

#include "fennick/scene/SceneFittingPlane.h"
#include "kernel/main/events/DeleteWhenUncalled.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/io/XmlExactText.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneEvents.h"
#include "quarrow/models/CollisionReading.h"

#include <QCoreApplication>
#include <QThread>
#include <QXmlStreamWriter>

#include <iterator>

namespace qel {
namespace diagram {
namespace model {

namespace {
using qel::main::EventManager;

/// The scene's measuring factor; 1 without a scene.
double measuringFactor()
{
    return qel::scene::GlobalScene::exists() ? qel::scene::GlobalScene::get()->getMeasuring() : 1.0;
}

/// Lengths and areas as the collision window shows them: lengths times the measuring
/// factor, areas times its square, each in the display unit (areas divided by 25.4
/// twice in inch mode).
double shownLength(double length)
{
    return qel::util::MeasureSystem::getInstance()->measure(measuringFactor() * length);
}

double areaShown(double area)
{
    const double m = measuringFactor();
    const qel::util::MeasureSystem *system = qel::util::MeasureSystem::getInstance();
    return system->measure(system->measure(m * area * m));
}

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

double QelDiagramModel::shownArea(double area)
{
    return areaShown(area);
}

QelDiagramModel::QelDiagramModel(qel::collision::CollisionGroups *groups, int option)
    : mp_Groups(groups), m_Option(option)
{
    // Listening first: a step that ends while the count is read is announced, not missed.
    registerEvents();
    readStepCount();
}

QelDiagramModel::QelDiagramModel(int option) : m_Option(option)
{
}

QelDiagramModel::~QelDiagramModel()
{
    // Collision events reach the model on command threads (a trajectory's start deletes
    // the steps) while a report lets it go on another. Unregistered first, so that no call
    // begins; off the application thread the calls already running end before the members
    // go. On the application thread a model let go through its last handle only gets here
    // once no call runs (lastReferenceDropped).
    EventManager *events = EventManager::getInstance();
    events->unregisterAllEventFunctionsOf(this);
    if (!onApplicationThread())
        events->awaitCallsElsewhere(this);
}

void QelDiagramModel::lastReferenceDropped() const
{
    EventManager::getInstance()->unregisterAllEventFunctionsOf(
        this, qel::main::EventManager::CallsElsewhere::Leave);
    // A handle taken again meanwhile (through a signal still queued) keeps the model: its
    // own release comes back here.
    qel::main::deleteWhenUncalled(
        this, [this] { return getRefCount() == 0; }, [this] { delete this; });
}

void QelDiagramModel::readStepCount()
{
    m_StepCount = mp_Groups ? quint64(mp_Groups->getCollisionTimes()) : 0;
}

void QelDiagramModel::registerEvents()
{
    namespace ce = qel::events::collision;
    EventManager *events = EventManager::getInstance();
    events->registerEventFunction(ce::COLLISIONGROUPS_REMOVED, this, &QelDiagramModel::groupsRemoved, mp_Groups);
    events->registerEventFunction(ce::COLLISION_TIMET_CHANGED, this, &QelDiagramModel::timeChanged);
    events->registerEventFunction(ce::COLLISIONGROUPS_DATA_CHANGED, this, &QelDiagramModel::dataChangedEvent);
    events->registerEventFunction(ce::TIMESTEP_DELETED, this, &QelDiagramModel::stepsDeleted);
    events->registerEventFunction(ce::ALLTIMESTEPS_DELETED, this, &QelDiagramModel::stepsDeleted);
    events->registerEventFunction(ce::DETECT_COLLISION, this, &QelDiagramModel::passEnded);
    const qel::scene::SceneElement *element = mp_Groups ? mp_Groups->getSceneElement() : nullptr;
    if (element)
        events->registerEventFunction(
            qel::events::scene::SCENE_ELEMENT_RENAMED,
            [this](qel::main::Event *) { emit dataChanged(); }, this, element);
}

void QelDiagramModel::groupsRemoved(const qel::main::Event *event)
{
    if (event->getSender() != mp_Groups)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        emitSourceRemoved();
    else
        qel::util::WorkerDelegate::invokeSync([this]() { emitSourceRemoved(); });
}

void QelDiagramModel::emitSourceRemoved()
{
    emit dataSourceRemoved();
}

void QelDiagramModel::timeChanged(const qel::main::Event *event)
{
    if (event->getSender() == this || !event->getData())
        return;
    const quint64 step = *static_cast<const quint64 *>(event->getData());
    if (step + 1 > m_StepCount) {
        m_StepCount = step + 1;
        emit dataAdded();
    }
}

// An open collision window announces a new step only while it follows the newest one;
// the groups always count it once its pass has ended.
void QelDiagramModel::passEnded(const qel::main::Event *event)
{
    if (!event->getData() || *static_cast<const bool *>(event->getData()) || !mp_Groups)
        return;
    const quint64 steps = quint64(mp_Groups->getCollisionTimes());
    quint64 known = m_StepCount.load();
    while (steps > known) {
        if (m_StepCount.compare_exchange_weak(known, steps)) {
            emit dataAdded();
            return;
        }
    }
}

// The cached values belong to the steps as they were: a deleted step shifts every later
// one, and changed groups change their values, so the cache starts again.
void QelDiagramModel::dataChangedEvent(const qel::main::Event *)
{
    clearCache();
    readStepCount();
    emit dataChanged();
}

void QelDiagramModel::stepsDeleted(const qel::main::Event *)
{
    clearCache();
    readStepCount();
    emit dataDeleted();
}

int QelDiagramModel::getStepCount()
{
    return int(m_StepCount.load());
}

bool QelDiagramModel::saveModel(QXmlStreamWriter *writer)
{
    writer->writeStartElement(QStringLiteral("qeldiagrammodel"));
    const qel::scene::SceneElement *element = mp_Groups ? mp_Groups->getSceneElement() : nullptr;
    qel::io::writeExactAttribute(*writer, QStringLiteral("modelname"), element ? element->getName() : QString());
    writer->writeAttribute(QStringLiteral("option"), QString::number(m_Option));
    bool ok = true;
    if (qel::util::VyrPointer<ModelColor> color = getModelColor())
        ok = color->save(writer);
    writer->writeEndElement();
    return ok;
}

int QelDiagramModel::getInternalValueCountForStep(int step)
{
    if (m_Option == StereoplotFittingPlanes) {
        const qel::scene::SceneElement *element = mp_Groups ? mp_Groups->getSceneElement() : nullptr;
        if (!element)
            return 0;
        int count = 0;
        const auto planes = element->findAllChildsOfType(qel::scene::fittingtools::SceneFittingPlane::TypeName, true);
        for (const auto &plane : planes)
            if (plane && plane->isVisible())
                ++count;
        return count;
    }
    const CollisionReading reading(mp_Groups);
    if (!reading.granted())
        return 0;
    const auto *list = (mp_Groups && step >= 0) ? mp_Groups->getCollisionGroupTimeT(size_t(step)) : nullptr;
    return list ? int(list->size()) : 0;
}

// A value read while the groups are refused is not kept.
double QelDiagramModel::getCachedValue(int step, int index)
{
    const CollisionReading reading(mp_Groups);
    return reading.granted() ? DiagramModel::getCachedValue(step, index) : 0.0;
}

double QelDiagramModel::getInternalMaxValue()
{
    const CollisionReading reading(mp_Groups);
    return reading.granted() ? DiagramModel::getInternalMaxValue() : 0.0;
}

// Refused a reading of the groups (a run changes them), a value is 0.
double QelDiagramModel::getInternalValue(int step, int index)
{
    const CollisionReading reading(mp_Groups);
    if (!reading.granted())
        return 0.0;
    const auto *list = (mp_Groups && step >= 0) ? mp_Groups->getCollisionGroupTimeT(size_t(step)) : nullptr;
    if (m_Option == Hierarchy || m_Option == Stereoplot || m_Option == StereoplotFittingPlanes)
        return list ? double(list->size()) : 0.0;
    if (!list || index < 0 || size_t(index) >= list->size())
        return 0.0f;
    auto it = list->begin();
    std::advance(it, index);
    const qel::collision::CollisionGroup *group = *it;
    switch (m_Option) {
    case Area:
        return areaShown(group->getArea());
    case Faces:
        return double(group->getNumberOfFaces());
    case Perimeter:
        return shownLength(group->getPerimeter());
    case PerimeterToArea:
        return shownLength(group->getPerimeter()) / areaShown(group->getArea());
    default:
        QEL_LOG(2000, "Diagram", "Unknown selectoption");
        return 0.0f;
    }
}

QString QelDiagramModel::getName()
{
    const qel::scene::SceneElement *element = mp_Groups ? mp_Groups->getSceneElement() : nullptr;
    return element ? element->getName() : QString();
}

QString QelDiagramModel::getUnit()
{
    const qel::util::MeasureSystem *system = qel::util::MeasureSystem::getInstance();
    switch (m_Option) {
    case Area:
        return system->getMeasureQuadricExtension();
    case Perimeter:
        return system->getMeasureExtension();
    case PerimeterToArea:
        return QStringLiteral("1/") + system->getMeasureExtension();
    default:
        return QString();
    }
}

void QelDiagramModel::setOption(int option)
{
    m_Option = option;
    clearCache();
    setScaleRate(1.0f);
}

// The deletion is told inside the element's destructor, where the receivers (diagrams
// that read the scene's data again) must not run: the signals are queued to this model's
// thread and sent after the deletion (never, when the model goes first).
void QelDiagramModel::watchElementChanges(qel::scene::SceneElement *element)
{
    EventManager::getInstance()->registerEventFunction(
        qel::events::scene::SCENE_ELEMENT_DELETED,
        [this](qel::main::Event *) { QMetaObject::invokeMethod(this, [this] { emit dataChanged(); }, Qt::QueuedConnection); },
        this, element);
}

void QelDiagramModel::watchElementRemoval(qel::scene::SceneElement *element)
{
    EventManager::getInstance()->registerEventFunction(
        qel::events::scene::SCENE_ELEMENT_DELETED,
        [this](qel::main::Event *) {
            QMetaObject::invokeMethod(this, [this] { emit dataSourceRemoved(); }, Qt::QueuedConnection);
        },
        this, element);
}

QelTemplateStub::QelTemplateStub(int option, bool single) : QelDiagramModel(option), m_Single(single)
{
    takeScale(true, 0, 400.0f, 1.0f);
}

bool QelTemplateStub::saveModel(QXmlStreamWriter *writer)
{
    writer->writeEmptyElement(QStringLiteral("qeltemplatestub"));
    writer->writeAttribute(QStringLiteral("option"), QString::number(getOption()));
    writer->writeAttribute(QStringLiteral("single"), m_Single ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
}

} // namespace model
} // namespace diagram
} // namespace qel
