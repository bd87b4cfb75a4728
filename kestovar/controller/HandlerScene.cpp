// The controller's answers to scene events: which elements take part, when a detection
// pass runs, and the real-time veto of moves.

#include "kestovar/controller/Handler.h"
#include "kestovar/controller/AnsweringWait.h"
#include "kestovar/gui/CollisionGui.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/elements/SceneCollision.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "kestovar/handler/realtime/RealTimeCollision.h"
#include "ostrel/elements/MultipleElementsSelection.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "kernel/util/WorkerDelegate.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>

namespace qel {
namespace collision {

namespace collisionevents = qel::events::collision;
namespace sceneevents = qel::events::scene;
namespace globalevents = qel::events::global;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;

bool Handler::takesPart(const SceneElement *element)
{
    if (!element)
        return false;
    const QString type = element->getTypeName();
    return type == SceneVCGModel::TypeName || CollisionTypes::getInstance()->getAdditionalCollisionTypes().contains(type);
}

void Handler::followElementAdditions(bool follow)
{
    auto *events = qel::main::EventManager::getInstance();
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_ADDED, this);
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_REMOVED, this);
    if (follow) {
        events->registerEventFunction(sceneevents::SCENE_ELEMENT_ADDED, this, &Handler::sceneElementAdded);
        events->registerEventFunction(sceneevents::SCENE_ELEMENT_REMOVED, this, &Handler::sceneElementRemoved);
    }
}

void Handler::sceneElementAdded(qel::main::Event *event)
{
    auto *element = static_cast<SceneElement *>(event->getData());
    if (!takesPart(element))
        return;
    waitForRunningPass();
    const ElementHandle handle(element);
    addInternal(handle);
    // Steps recorded without the new model would not match its poses.
    if (element->getTypeName() == SceneVCGModel::TypeName)
        resetAllGroups();
    reparented();
}

void Handler::sceneElementRemoved(qel::main::Event *event)
{
    auto *element = static_cast<SceneElement *>(event->getData());
    if (!takesPart(element))
        return;
    waitForRunningPass();
    const ElementHandle handle(element);
    auto *events = qel::main::EventManager::getInstance();
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_TRANSFORM_START, this, element);
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_TRANSFORM_STARTING, this, element);
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_TRANSFORM_FINISHED, this, element);
    {
        QMutexLocker lock(&m_DataMutex);
        m_SceneElements.remove(handle);
    }
    {
        QMutexLocker transforms(&m_TransformMutex);
        m_Transforming.erase(handle);
        m_TransformOrder.remove(handle);
        m_OnlyVetoed.erase(handle);
        m_StepTaken.erase(handle);
    }
    resetAllGroups();
    cleanUpAllFor(handle);
    reparented();
}

void Handler::sceneElementsReparented(qel::main::Event *)
{
    waitForRunningPass();
    reparented();
}

void Handler::reparented()
{
    changeHandlers([this] {
        if (CollisionHandler *chosen = CollisionTypes::getInstance()->getChoosenHandler())
            chosen->reset();
        if (mp_RealTime)
            mp_RealTime->reset();
        clearMaps();
    });
}

void Handler::changeHandlers(std::function<void()> change)
{
    {
        std::lock_guard<std::mutex> lock(m_UseMutex);
        m_QueuedChanges.push_back(std::move(change));
        // The thread that ends the last use, or the one running changes now, runs it.
        if (m_Uses > 0 || m_Changing)
            return;
        m_Changing = true;
    }
    runQueuedChanges();
}

void Handler::runQueuedChanges()
{
    for (;;) {
        std::function<void()> change;
        {
            std::lock_guard<std::mutex> lock(m_UseMutex);
            if (m_QueuedChanges.empty()) {
                m_Changing = false;
                break;
            }
            change = std::move(m_QueuedChanges.front());
            m_QueuedChanges.pop_front();
        }
        change();
    }
    m_ChangeEnded.notify_all();
}

Handler::HandlerUse Handler::useHandlers()
{
    std::unique_lock<std::mutex> lock(m_UseMutex);
    m_ChangeEnded.wait(lock, [this] { return !m_Changing; });
    ++m_Uses;
    return HandlerUse(this, false);
}

Handler::HandlerUse Handler::useHandlersAlone()
{
    const auto free = [this] { return !m_Changing && m_Uses == 0; };
    std::unique_lock<std::mutex> lock(m_UseMutex);
    if (!QCoreApplication::instance() || !qel::util::WorkerDelegate::isApplicationThread()) {
        m_ChangeEnded.wait(lock, free);
    } else {
        // The application thread keeps answering while it waits: a pending pass may hand
        // it work before it ends (a run started synchronously there, as tests do).
        waitAnswering([&] {
            if (!lock.owns_lock())
                lock.lock();
            if (free())
                return true;
            lock.unlock();
            waitForRunningPass();
            return false;
        });
    }
    // Held like a change: uses wait for it, changes queue behind it.
    m_Changing = true;
    return HandlerUse(this, true);
}

void Handler::endUse()
{
    {
        std::lock_guard<std::mutex> lock(m_UseMutex);
        if (--m_Uses > 0)
            return;
        if (m_Changing || m_QueuedChanges.empty()) {
            // A use alone may be waiting for the last use to end.
            m_ChangeEnded.notify_all();
            return;
        }
        m_Changing = true;
    }
    runQueuedChanges();
}

void Handler::endUseAlone()
{
    // Still marked as changing: the changes queued meanwhile run here, then the mark goes.
    runQueuedChanges();
}

void Handler::HandlerUse::release()
{
    Handler *handler = mp_Handler;
    mp_Handler = nullptr;
    if (!handler)
        return;
    if (m_Alone)
        handler->endUseAlone();
    else
        handler->endUse();
}

Handler::HandlerUse &Handler::HandlerUse::operator=(HandlerUse &&other) noexcept
{
    if (this != &other) {
        release();
        mp_Handler = other.mp_Handler;
        m_Alone = other.m_Alone;
        other.mp_Handler = nullptr;
    }
    return *this;
}

void Handler::lock()
{
    {
        std::unique_lock<std::mutex> lock(m_UseMutex);
        m_ChangeEnded.wait(lock, [this] { return !m_Changing; });
        ++m_Uses;
        // Passes that start from here on are dropped; the ones requested before end first.
        m_Locks.fetch_add(1);
    }
    waitForRunningPass();
}

bool Handler::claimRun()
{
    bool expected = false;
    return m_RunClaimed.compare_exchange_strong(expected, true);
}

void Handler::releaseRun()
{
    m_RunClaimed.store(false);
}

QString Handler::runClaimedText()
{
    return QStringLiteral("the collision detection is in use by another computation (a trajectory or a search); "
                          "run it when that has ended");
}

void Handler::unLock()
{
    int locks = m_Locks.load();
    while (locks > 0 && !m_Locks.compare_exchange_weak(locks, locks - 1)) {
    }
    if (locks > 0)
        endUse();
}

void Handler::addInternal(const ElementHandle &element)
{
    auto *events = qel::main::EventManager::getInstance();
    SceneElement *e = element.get();
    if (!events->isRegisteredFor(sceneevents::SCENE_ELEMENT_TRANSFORM_START, this, e))
        events->registerEventFunction(sceneevents::SCENE_ELEMENT_TRANSFORM_START, this, &Handler::transformStart, e);
    if (!events->isRegisteredFor(sceneevents::SCENE_ELEMENT_TRANSFORM_STARTING, this, e))
        events->registerEventFunction(sceneevents::SCENE_ELEMENT_TRANSFORM_STARTING, this, &Handler::transformStarting, e);
    if (!events->isRegisteredFor(sceneevents::SCENE_ELEMENT_TRANSFORM_FINISHED, this, e))
        events->registerEventFunction(sceneevents::SCENE_ELEMENT_TRANSFORM_FINISHED, this, &Handler::transformFinished, e);
    {
        QMutexLocker lock(&m_DataMutex);
        m_SceneElements.remove(element);
        m_SceneElements.push_back(element);
    }
    changeHandlers([element] {
        if (CollisionHandler *chosen = CollisionTypes::getInstance()->getChoosenHandler()) {
            ElementHandle handle = element;
            chosen->addElement(handle);
        }
    });
    if (e->getTypeName() == SceneVCGModel::TypeName)
        createCollisionObjects(element);
}

void Handler::createCollisionObjects(const ElementHandle &model)
{
    CollisionGroups *groups = nullptr;
    // A new entry changes the map's shape: like a removal, under the results' lock and the
    // deletion lock both, since the windows walk the map holding only the deletion lock. The
    // deletion lock is only tried while the results' lock is held (readers holding it may
    // wait for the results' lock); when a reader has it, it is waited for with nothing held.
    for (;;) {
        QMutexLocker lock(&m_DataMutex);
        auto found = m_CollisionGroups.find(model.get());
        if (found != m_CollisionGroups.end() && found->second) {
            groups = found->second;
            break;
        }
        if (m_GuiDeleteLock.tryLockForWrite()) {
            groups = new CollisionGroups(static_cast<const SceneVCGModel *>(model.get()));
            m_CollisionGroups[model.get()] = groups;
            m_GuiDeleteLock.unlock();
            break;
        }
        lock.unlock();
        QWriteLocker readersGone(&m_GuiDeleteLock);
    }
    if (mp_Gui)
        mp_Gui->numberOfElementsChanged();
    if (model->findFirstChildOfType(qel::scene::collision::SceneCollision::TypeName, false))
        return;
    if (!qel::scene::GlobalScene::exists())
        return;
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    SceneElement::Handle display(new qel::scene::collision::SceneCollision(
        groups, model.get(), QStringLiteral("Collision information for ") + model->getName()));
    // A child of the model before it joins the scene, so it is never placed under the root.
    model->addChild(display.get(), true);
    scene->addElement(display);
}

void Handler::cleanUpAllFor(const ElementHandle &element)
{
    const bool model = element && element->getTypeName() == SceneVCGModel::TypeName;
    CollisionGroups *groups = nullptr;
    if (model) {
        QMutexLocker lock(&m_DataMutex);
        auto found = m_CollisionGroups.find(element.get());
        if (found != m_CollisionGroups.end())
            groups = found->second;
    }
    if (groups)
        qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISIONGROUPS_REMOVED, nullptr, groups);
    else if (model)
        QEL_LOG(log::Warning, "Collision", "Handler: Did not find collisiongroups to remove");
    changeHandlers([element] {
        if (CollisionHandler *chosen = CollisionTypes::getInstance()->getChoosenHandler()) {
            ElementHandle handle = element;
            chosen->removeElement(handle);
            chosen->reset();
        }
    });
    if (qel::scene::GlobalScene::exists())
        qel::scene::GlobalScene::get()->removeElementSubNodesOfType(element.get(),
                                                                    qel::scene::collision::SceneCollision::TypeName);
    if (!model)
        return;
    CollisionGroups *removed = nullptr;
    {
        QMutexLocker lock(&m_DataMutex);
        QWriteLocker deleting(&m_GuiDeleteLock);
        auto found = m_CollisionGroups.find(element.get());
        if (found == m_CollisionGroups.end()) {
            QEL_LOG(log::Warning, "Collision", "Could not delete collisiongroups (not found!)");
            return;
        }
        removed = found->second;
        m_CollisionGroups.erase(found);
        m_Comments.clear();
        for (const auto &entry : m_CollisionGroups)
            if (entry.second)
                entry.second->reset();
    }
    // Passes requested before the removal work on their own copy of the map, which still
    // names the store: it goes once no pass uses the handlers (each holds a use from its
    // request to its end), on the thread that ends the last use.
    changeHandlers([this, removed] {
        QMutexLocker lock(&m_DataMutex);
        QWriteLocker deleting(&m_GuiDeleteLock);
        delete removed;
    });
    if (mp_Gui)
        mp_Gui->numberOfElementsChanged();
}

// Transform tracking ----------------------------------------------------------------------------------

void Handler::transformStart(qel::main::Event *event)
{
    const ElementHandle element(const_cast<SceneElement *>(static_cast<const SceneElement *>(event->getSender())));
    if (!element)
        return;
    QMutexLocker lock(&m_TransformMutex);
    m_OnlyVetoed.erase(element);
    m_StepTaken.erase(element);
    if (m_Transforming.insert(element).second)
        m_TransformOrder.push_back(element);
    else
        QEL_LOG(log::Warning, "Collision", "Transform for '%s' was started twice or more times",
                qPrintable(element->getName()));
}

void Handler::transformFinished(qel::main::Event *event)
{
    const auto *initiator = static_cast<const SceneElement *>(event->getData());
    if (initiator && (initiator->isModifier() || initiator->getTypeName() == qel::scene::MultipleElementsSelection::TypeName))
        return; // ends with "SCENE_ELEMENT_MULTIPLE_TRANSFORM_FINISH"
    const ElementHandle moved(const_cast<SceneElement *>(static_cast<const SceneElement *>(event->getSender())));
    if (!moved)
        return;
    {
        QMutexLocker lock(&m_TransformMutex);
        if (!m_Transforming.erase(moved)) {
            QEL_LOG(log::Warning, "Collision", "Called without start on (%s)!", qPrintable(moved->getName()));
            return;
        }
        // A transform whose every step was refused left its element where it stood.
        if (!m_OnlyVetoed.erase(moved))
            m_TransformMoved = true;
        m_StepTaken.erase(moved);
        if (!m_Transforming.empty())
            return;
        const bool anyMoved = m_TransformMoved;
        m_TransformMoved = false;
        bool everyElementMoved = false;
        if (m_TransformOrder.size() >= 2) {
            QMutexLocker data(&m_DataMutex);
            everyElementMoved = m_TransformOrder == m_SceneElements;
        }
        m_TransformOrder.clear();
        // Every participant moved together: nothing changed between them. Nothing moved
        // at all: a step would repeat the last pose and belong to no move.
        if (everyElementMoved || !anyMoved)
            return;
    }
    detectCollision(moved);
}

void Handler::multipleTransformFinish(qel::main::Event *event)
{
    waitForRunningPass();
    changeHandlers([] {
        if (CollisionHandler *chosen = CollisionTypes::getInstance()->getChoosenHandler())
            chosen->reset();
    });
    const ElementHandle sender(const_cast<SceneElement *>(static_cast<const SceneElement *>(event->getSender())));
    if (sender)
        detectCollision(sender);
}

void Handler::placementRestored(qel::main::Event *event)
{
    if (!m_CollisionOn)
        return;
    const ElementHandle restored(const_cast<SceneElement *>(static_cast<const SceneElement *>(event->getSender())));
    if (!restored)
        return;
    std::list<ElementHandle> participants;
    {
        QMutexLocker lock(&m_DataMutex);
        participants = m_SceneElements;
    }
    bool itself = false, below = false;
    for (const ElementHandle &participant : participants) {
        if (participant == restored)
            itself = true;
        else if (restored->hasAsChild(participant.get(), true))
            below = true;
    }
    if (!itself && !below)
        return;
    if (below)
        // Several participants may have gone back together: the trees the handler keeps
        // for the ones a pass does not move would be stale, as after a multiple move.
        multipleTransformFinish(event);
    else
        detectCollision(restored);
}

void Handler::transformStarting(qel::main::Event *event)
{
    if (!m_RealTimeOn || !mp_RealTime || !event->getData())
        return;
    ElementHandle element(const_cast<SceneElement *>(static_cast<const SceneElement *>(event->getSender())));
    if (!element)
        return;
    GroupBindingMap first, second;
    ElementMatrixMap matrices;
    {
        QMutexLocker lock(&m_DataMutex);
        if (!m_SecondMap.count(element))
            clearMaps();
        initMaps();
        if (!m_SecondMap.count(element)) {
            clearMaps();
            for (const ElementHandle &candidate : m_SceneElements)
                if (candidate && candidate->getTypeName() == SceneVCGModel::TypeName) {
                    ElementSetPtr set(new ElementSet{candidate});
                    m_FirstMap[candidate] = set;
                    m_SecondMap[candidate] = set;
                }
        }
        first = m_FirstMap;
        second = m_SecondMap;
    }
    for (const auto &entry : first)
        matrices[entry.first] = entry.first->getFutureCompleteTransformMatrix();
    for (const auto &entry : second)
        if (!matrices.count(entry.first))
            matrices[entry.first] = entry.first->getFutureCompleteTransformMatrix();
    bool colliding = false;
    {
        const HandlerUse use = useHandlers();
        colliding = mp_RealTime->isColliding(element, first, second, nullptr, matrices);
    }
    *static_cast<bool *>(event->getData()) = !colliding;
    QMutexLocker transforms(&m_TransformMutex);
    if (!colliding) {
        m_StepTaken.insert(element);
        m_OnlyVetoed.erase(element);
    } else if (!m_StepTaken.count(element) && m_Transforming.count(element)) {
        m_OnlyVetoed.insert(element);
    }
}

// Detection passes ----------------------------------------------------------------------------------------

void Handler::detectCollisionEvent(qel::main::Event *event)
{
    if (!event->getData() || !qel::scene::GlobalScene::exists())
        return;
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    if (*static_cast<const bool *>(event->getData()))
        scene->transformLock();
    else
        scene->transformUnlock();
}

void Handler::detectCollision(const ElementHandle &element)
{
    if (!m_CollisionOn || !element)
        return;
    CollisionHandler *chosen = CollisionTypes::getInstance()->getChoosenHandler();
    if (!chosen) {
        QEL_LOG(log::Error, "Collision", "no collision handler to run");
        return;
    }
    auto *events = qel::main::EventManager::getInstance();
    events->fireEvent(globalevents::SETTINGS_LOCKED);
    bool starting = true;
    events->fireEvent(collisionevents::DETECT_COLLISION, &starting, nullptr);

    // The pass gets maps of its own: the controller's may be rebuilt while it runs.
    struct PassMaps
    {
        GroupBindingMap first, second;
        CollisionGroupsMap results;
        bool started = false; ///< set on the pass's thread, read there at its end
        /// Held from the request to the pass's end: the stores and the handler it names
        /// are not freed or reset meanwhile (removals and resets are queued behind it).
        HandlerUse use;
    };
    auto maps = std::make_shared<PassMaps>();
    // Taken before the maps are copied: a removal that copied nothing into them may go at
    // once, one that did waits for the pass.
    maps->use = useHandlers();
    ElementMatrixMap matrices;
    {
        QMutexLocker lock(&m_DataMutex);
        for (const ElementHandle &participant : m_SceneElements)
            matrices[participant] = participant->getCompleteTransformMatrix();
        initMaps();
        maps->first = m_FirstMap;
        maps->second = m_SecondMap;
        // A model that joins while the pass runs is not part of it.
        maps->results = m_CollisionGroups;
    }
    // The pass runs at the distance the settings give now: a later change is for later moves.
    const double distance = chosen->distanceFromSettings();
    auto *command = new qel::commands::collision::DetectCollision(element, maps->first, maps->second,
                                                                   &maps->results, matrices);
    {
        std::lock_guard<std::mutex> lock(m_PassMutex);
        ++m_PendingPasses;
    }
    command->setStartOfRun([this, maps, chosen, distance]() {
        // A run that took the handler over records the steps itself (see lock).
        if (isLocked())
            return false;
        m_StepMutex.lock();
        maps->started = true;
        chosen->beginPass(distance);
        return true;
    });
    command->setEndOfRun([this, maps, chosen]() {
        // A dropped pass opened nothing: the run's tools stay as they are.
        if (maps->started) {
            chosen->stopAnyGlobalCollisionTools();
            chosen->endPass();
            m_StepMutex.unlock();
        }
        // Before the pass counts as ended: the changes queued behind it run here, so a
        // thread waiting for the passes finds them made.
        maps->use.release();
        endOfPass();
    });
    CollisionGroup::allocateFaceCollisionThreads();
    // A command that cannot be started is deleted at once, which ends its pass.
    qel::main::CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode());
}

void Handler::endOfPass()
{
    syncTimeT();
    CollisionGroup::deAllocateFaceCollisionThreads();
    auto *events = qel::main::EventManager::getInstance();
    bool starting = false;
    events->fireEvent(collisionevents::DETECT_COLLISION, &starting, nullptr);
    events->fireEvent(globalevents::SETTINGS_UNLOCKED);
    {
        std::lock_guard<std::mutex> lock(m_PassMutex);
        --m_PendingPasses;
        if (m_PendingPasses == 0) {
            for (QEventLoop *loop : m_WaitingLoops)
                QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
            m_WaitingLoops.clear();
        }
    }
    m_PassesDone.notify_all();
}

void Handler::waitForRunningPass()
{
    // The handler and the stores a pass works on are changed only between passes. The
    // pass's own thread never waits for itself.
    if (qel::main::CommandProcessor::currentPoolName() != QLatin1String("DetectCollision"))
        waitForDetections();
}

void Handler::waitForDetections()
{
    if (QCoreApplication::instance() && qel::util::WorkerDelegate::isApplicationThread()) {
        // The application thread keeps answering: it runs its events until the last pass
        // ends, and a pass that hands it work (a viewer update, an announcement) can end.
        for (;;) {
            QEventLoop loop;
            {
                std::lock_guard<std::mutex> lock(m_PassMutex);
                if (m_PendingPasses == 0)
                    return;
                m_WaitingLoops.push_back(&loop);
            }
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            std::lock_guard<std::mutex> lock(m_PassMutex);
            m_WaitingLoops.remove(&loop);
        }
    }
    std::unique_lock<std::mutex> lock(m_PassMutex);
    m_PassesDone.wait(lock, [this] { return m_PendingPasses == 0; });
}

void Handler::awaitRequestedPasses()
{
    if (exists())
        getInstance()->waitForRunningPass();
}

std::unique_lock<std::recursive_mutex> Handler::tryHoldSteps()
{
    return std::unique_lock<std::recursive_mutex>(m_StepMutex, std::try_to_lock);
}

std::unique_lock<std::recursive_mutex> Handler::holdSteps()
{
    std::unique_lock<std::recursive_mutex> hold(m_StepMutex, std::try_to_lock);
    if (hold.owns_lock())
        return hold;
    if (!QCoreApplication::instance() || !qel::util::WorkerDelegate::isApplicationThread()) {
        hold.lock();
        return hold;
    }
    // Background work holds the steps (a pass, a run's own pass, a report): the application
    // thread keeps answering meanwhile, since the holder may hand it work and wait for it.
    waitAnswering([this, &hold] {
        if (hold.try_lock())
            return true;
        waitForRunningPass();
        return false;
    });
    return hold;
}

std::unique_lock<std::recursive_mutex> Handler::holdStepsBetweenPasses()
{
    waitForRunningPass();
    return holdSteps();
}

} // namespace collision
} // namespace qel
