// The controller's project hooks: the collision entries are written and read by the
// collision save and load commands, which the controller runs and waits for. Savepoints
// of type "collisions" use the same path on an in-memory archive.

#include "kestovar/controller/Handler.h"
#include "kestovar/gui/CollisionGui.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/UnreadProjectParts.h"
#include "kernel/util/io/OneLineText.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/commands/project/GeneralCollisionData.h"
#include "kestovar/commands/project/Load.h"
#include "kestovar/commands/project/Save.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/realtime/RealTimeCollision.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace collision {

using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;

namespace {

void collectModels(SceneElement *element, std::vector<SceneElement *> &models)
{
    if (!element)
        return;
    if (element->getTypeName() == SceneVCGModel::TypeName)
        models.push_back(element);
    for (const SceneElement::Handle &child : element->getChilds())
        collectModels(child.get(), models);
}

} // namespace

bool Handler::runProjectCommand(qel::main::Command *command)
{
    // The firer of the project event waits for its listeners; this one returns only when
    // its command has ended, so the firer's wait covers it.
    const qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
    future->setWait(true);
    qel::main::CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode());
    future->wait();
    const bool finished = (future->getState() & qel::main::Future::EndBits) == qel::main::Future::Finished;
    delete command;
    return finished;
}

void Handler::projectSaving(qel::main::Event *event)
{
    auto *archive = static_cast<qel::io::VyrTarFile *>(event->getData());
    if (!archive)
        return;
    // A pass would change the steps while they are written: the running and requested ones
    // end first, and a pass requested meanwhile (a move that ends during the save) waits for
    // the save.
    const std::unique_lock<std::recursive_mutex> steps = holdStepsBetweenPasses();
    auto *command = new qel::commands::collision::Save(archive, &m_CollisionGroups, &m_Comments);
    command->setKeptEntries(keptEntries());
    if (!runProjectCommand(command))
        QEL_LOG(log::Error, "Collision", "The collision data could not be saved completely");
}

void Handler::projectOpened(qel::main::Event *)
{
    waitForRunningPass();
    followElementAdditions(false);
}

void Handler::projectLoading(qel::main::Event *event)
{
    auto *archive = static_cast<qel::io::VyrTarFile *>(event->getData());
    if (!archive)
        return;
    std::vector<std::pair<QString, QString>> unclaimed;
    {
        std::lock_guard<std::mutex> lock(m_KeptEntriesMutex);
        m_KeptEntries.clear();
    }
    if (!loadEntries(archive, const_cast<SceneElement *>(static_cast<const SceneElement *>(event->getSender())),
                     &unclaimed)) {
        QEL_LOG(log::Error, "Collision", "The collision data of the project could not be read; it is left out");
        qel::main::UnreadProjectParts::instance().leftOut(QStringLiteral("collision data"), archive,
                                                          QStringLiteral("collision/"));
        return;
    }
    // A model's steps whose model the scene lacks go back into the next save as they were.
    for (const auto &entry : unclaimed) {
        QEL_LOG(log::Warning, "Collision", "The collision entry %s names the model '%s', which the scene lacks",
                qPrintable(entry.first), qPrintable(qel::io::oneLine(entry.second)));
        qel::main::UnreadProjectParts::instance().leftOut(
            QStringLiteral("collision steps of \"%1\", a model the scene lacks").arg(qel::io::oneLine(entry.second)),
            archive, entry.first);
    }
    // The next save's general entry names their models again (a name the general entry did not
    // give stays the entry's path, which names no model).
    std::lock_guard<std::mutex> lock(m_KeptEntriesMutex);
    for (const auto &entry : unclaimed)
        if (entry.second != entry.first)
            m_KeptEntries.push_back(entry);
}

std::vector<std::pair<QString, QString>> Handler::keptEntries()
{
    // Only the entries the save puts back: a new or cleared scene, or a save the user let
    // drop them, forgets them.
    const QString folder = QStringLiteral("collision/");
    std::vector<std::pair<QString, QString>> kept;
    std::lock_guard<std::mutex> lock(m_KeptEntriesMutex);
    for (const auto &entry : m_KeptEntries)
        if (entry.first.startsWith(folder) && qel::main::UnreadProjectParts::instance().isLeftOut(entry.first))
            kept.emplace_back(entry.second, entry.first.mid(folder.size()));
    return kept;
}

bool Handler::loadEntries(qel::io::VyrTarFile *archive, SceneElement *root,
                          std::vector<std::pair<QString, QString>> *unclaimed)
{
    std::vector<SceneElement *> models;
    collectModels(root, models);
    // Every model gets its store and its display before the entries are read, so the load
    // finds where to put the steps and the display's visibility.
    for (SceneElement *model : models)
        createCollisionObjects(ElementHandle(model));

    GeneralCollisionData record;
    record.comments = &m_Comments;
    // Read into a copy: saves and drawing copy the controller's gradient meanwhile.
    qel::util::ColorGradient gradient = getGradient();
    record.gradient = &gradient;
    record.unclaimed = unclaimed;
    if (!runProjectCommand(new qel::commands::collision::Load(archive, root, &m_CollisionGroups, &record)))
        return false;
    m_CollisionAlpha = record.alpha;
    // Without a general entry the distance stays -1 until the settings are read again.
    m_CollisionDistance = record.collisionDistance;
    m_ShowDistanceField = record.showDistanceField;
    m_GradientSteps = record.gradientSteps;
    {
        std::lock_guard<std::mutex> lock(m_GradientMutex);
        m_Gradient = gradient;
    }
    size_t first = 0;
    qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &first, nullptr);
    if (isCollisionGuiAvailable())
        mp_Gui->reinitialize();
    return true;
}

void Handler::projectLoaded(qel::main::Event *)
{
    if (qel::scene::GlobalScene::exists()) {
        const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
        for (const SceneElement::Handle &element : scene->getElementList())
            if (takesPart(element.get()))
                addInternal(element);
    }
    // A change of the handlers' element set like any other: the real-time check of a move
    // may run beside the load, and the scene's listeners queue their resets meanwhile.
    changeHandlers([this] {
        if (mp_RealTime)
            mp_RealTime->reset();
        clearMaps();
    });
    followElementAdditions(true);
}

bool Handler::save(qel::io::VyrTarFile *archive)
{
    if (!archive)
        return false;
    const std::unique_lock<std::recursive_mutex> steps = holdStepsBetweenPasses();
    return runProjectCommand(new qel::commands::collision::Save(archive, &m_CollisionGroups, &m_Comments));
}

bool Handler::load(qel::io::VyrTarFile *archive)
{
    if (!archive)
        return false;
    waitForDetections();
    deleteAllTimesteps();
    followElementAdditions(false);
    SceneElement *root = qel::scene::GlobalScene::exists() ? qel::scene::GlobalScene::get()->getRootNode().get() : nullptr;
    const bool loaded = loadEntries(archive, root);
    projectLoaded(nullptr);
    return loaded;
}

} // namespace collision
} // namespace qel
