/*
 * Saves element transforms and face selections into savepoints and puts them back. On saving, the
 * callbacks registered with the HistoryHandler collect the data from the scene and add it as one
 * block per type. A restore runs through three events: checkRestore() claims the scene or refuses,
 * savepointRestore() applies the requested blocks under a scene lock, and restoreEnded() gives the
 * claim back. The scene is fetched from the provider on every use and may be null.
 */
#include "ostrel/history/SceneHistory.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "marrable/HistoryEvents.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/elements/MeshElementAccess.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SceneLocker.h"
#include "ostrel/history/SceneSavepointBlocks.h"
#include "ostrel/commands/StructureRefusal.h"
#include "ostrel/scene/StructureHolders.h"

#include <QIcon>
#include <QSet>

#include <algorithm>
#include <memory>
#include <vector>

namespace qel {
namespace scene {

namespace blocks = savepointblocks;
using qel::history::HistoryHandler;

namespace {
/// The claims the restores running on this thread took in their checks, innermost last;
/// null for a check that claimed nothing. Given back when the restore ends.
thread_local std::vector<std::unique_ptr<structureholders::ChangeClaim>> t_RestoreClaims;

// These strings are both the registered types and the keys of the blocks inside a savepoint, so
// saving, restoring and unregistering must use the same ones.
const QString PositionsType = QStringLiteral("positions");
const QString SelectionType = QStringLiteral("selection");
const QString MeshTypeName = QStringLiteral("SceneVCGModel");
} // namespace

SceneHistory::SceneHistory(SceneProvider scene) : m_Scene(std::move(scene))
{
    HistoryHandler *handler = HistoryHandler::getInstance();
    // The callbacks and the event functions below hold this object's address. That is why the
    // destructor removes both, and why the object must stay where it is while registered.
    handler->registerType(PositionsType,
                          new HistoryHandler::Callback([this](qel::history::Savepoint *s) { savePositions(s); }),
                          QStringLiteral("Positions"), QIcon(QStringLiteral(":/ostrel/image/scenemodule.png")));
    handler->registerType(SelectionType,
                          new HistoryHandler::Callback([this](qel::history::Savepoint *s) { saveSelection(s); }),
                          QStringLiteral("Selection"), QIcon(QStringLiteral(":/ostrel/image/selectface.png")));

    auto *manager = qel::main::EventManager::getInstance();
    manager->registerEventFunction(qel::events::history::SAVEPOINT_RESTORE_CHECK, this, &SceneHistory::checkRestore);
    manager->registerEventFunction(qel::events::history::SAVEPOINT_RESTORE, this, &SceneHistory::savepointRestore);
    manager->registerEventFunction(qel::events::history::SAVEPOINT_RESTORE_END, this, &SceneHistory::restoreEnded);
    manager->registerEventFunction(qel::events::scene::SCENE_ELEMENT_ADDED, this, &SceneHistory::sceneElementChanged);
    manager->registerEventFunction(qel::events::scene::SCENE_ELEMENT_REMOVED, this, &SceneHistory::sceneElementChanged);
}

SceneHistory::~SceneHistory()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    HistoryHandler *handler = HistoryHandler::getInstance();
    handler->unregisterType(PositionsType);
    handler->unregisterType(SelectionType);
}

bool SceneHistory::isTrackedKind(const QString &typeName)
{
    return typeName == MeshTypeName || typeName == QLatin1String("Lightsource") ||
           typeName == QLatin1String("ClippingPlane");
}

void SceneHistory::savePositions(qel::history::Savepoint *savepoint)
{
    Scene *scene = m_Scene ? m_Scene() : nullptr;
    // Without a scene the list stays empty but a block is still written, whereas saveSelection()
    // adds none in that case.
    std::vector<blocks::ElementMatrix> elements;
    if (scene)
        for (const SceneElement::Handle &element : scene->getElementList())
            if (element->isTransformable() && !element->isInternal() && isTrackedKind(element->getTypeName()))
                elements.push_back({element->getName(), element->transformMatrix()});
    savepoint->addData(PositionsType, blocks::writePositions(elements));
}

void SceneHistory::saveSelection(qel::history::Savepoint *savepoint)
{
    Scene *scene = m_Scene ? m_Scene() : nullptr;
    if (!scene)
        return;
    const SceneElement::HandleList meshes = scene->getSceneElementsOfType(MeshTypeName);
    if (meshes.empty())
        return;
    std::vector<blocks::FaceSelection> selections;
    // A mesh with nothing selected gets an entry too, so a restore also hands an empty face list
    // to that mesh.
    for (const SceneElement::Handle &element : meshes) {
        blocks::FaceSelection selection;
        selection.name = element->getName();
        const std::vector<const CFaceO *> selected = meshaccess::selectedFacesOf(element.get());
        // Counted before invalid faces are dropped: three selected faces with one invalid give a
        // count of 3 and two indices. readSelection() uses the count only to reserve memory.
        selection.count = static_cast<unsigned int>(selected.size());
        const CMeshO *mesh = meshaccess::loadedMeshOf(element.get());
        for (const CFaceO *face : selected) {
            const size_t index = mesh ? mesh->index(face) : size_t(-1);
            // Accepts only pointers into the mesh's own face array: with 800 faces, indices 0 to
            // 799 pass. The null test has to come first, since the other two read the mesh.
            if (!mesh || face < mesh->face.data() || index >= mesh->face.size()) {
                QEL_LOG(qel::log::Error, "Scene", "Invalid selected face detected!");
                continue;
            }
            selection.faces.push_back(static_cast<unsigned int>(index));
        }
        // Makes the block independent of the order in which the faces were delivered: 7, 2, 5 is
        // written as 2, 5, 7.
        std::sort(selection.faces.begin(), selection.faces.end());
        selections.push_back(std::move(selection));
    }
    savepoint->addData(SelectionType, blocks::writeSelection(selections));
}

void SceneHistory::savepointRestore(qel::main::Event *event)
{
    // The savepoint travels as the event's sender, and the data is free for the optional set of
    // types.
    const auto *savepoint = static_cast<const qel::history::Savepoint *>(event->getSender());
    if (!savepoint)
        return;
    // No set means the whole savepoint.
    const auto *types = static_cast<const QSet<QString> *>(event->getData());
    // The two types are restored independently, and a loader returns on an empty block without
    // touching the scene.
    if (!types || types->contains(PositionsType))
        loadPositions(savepoint->getData(PositionsType));
    if (!types || types->contains(SelectionType))
        loadSelection(savepoint->getData(SelectionType));
}

void SceneHistory::sceneElementChanged(qel::main::Event *event)
{
    const auto *element = static_cast<const SceneElement *>(event->getData());
    if (element && isTrackedKind(element->getTypeName()))
        HistoryHandler::getInstance()->clearSavepoints();
}

// A restore moves the elements a trajectory or a search is working on: it waits for the
// collision passes and is refused while such a computation holds the scene. Allowed, it
// claims the scene until it ends, so no computation begins while it restores.
void SceneHistory::checkRestore(qel::main::Event *event)
{
    auto *refusal = static_cast<QString *>(event->getData());
    Scene *scene = m_Scene ? m_Scene() : nullptr;
    std::unique_ptr<structureholders::ChangeClaim> claim;
    // A text already in the refusal means the restore has been turned down before, so no claim is
    // tried. Without a scene there is nothing to claim.
    if (refusal && refusal->isEmpty() && scene) {
        claim = std::make_unique<structureholders::ChangeClaim>(*scene);
        if (!claim->granted()) {
            // The holder's own purpose: a computation, or a report or save reading the scene.
            *refusal = qel::commands::scene::refusalText(*claim, QStringLiteral("restoresavepoint"));
            // Dropped only after refusalText() has read the claim.
            claim.reset();
        }
    }
    // Pushed even when null, so that one check matches one pop in restoreEnded(). If a refused
    // restore is nested in an allowed one, its end removes its own null and the outer claim stays.
    t_RestoreClaims.push_back(std::move(claim));
}

void SceneHistory::restoreEnded(qel::main::Event *)
{
    // The list belongs to the thread, so the end has to arrive on the thread that ran the check.
    // An end without a check is ignored.
    if (!t_RestoreClaims.empty())
        t_RestoreClaims.pop_back();
}

void SceneHistory::loadPositions(const QByteArray &block)
{
    if (block.isEmpty())
        return;
    Scene *scene = m_Scene ? m_Scene() : nullptr;
    if (!scene)
        return;
    // Parsed before the lock is taken, so the scene is held only while the matrices are set.
    const std::vector<blocks::ElementMatrix> elements = blocks::readPositions(block);
    {
        SceneLocker locker(scene, SceneLocker::ALL);
        for (const blocks::ElementMatrix &entry : elements) {
            // Elements are found by name alone. A missing one is logged and skipped, and the rest
            // are still restored.
            SceneElement::Handle element = scene->getSceneElement(entry.name);
            if (!element) {
                QEL_LOG(qel::log::Warning, "Scene", "Element with name '%s' was not found!", qPrintable(entry.name));
                continue;
            }
            element->transformStart(false);
            element->setTransformMatrix(entry.matrix);
            element->transformFinish(nullptr);
        }
    }
    // Called after the inner block has released the scene lock.
    scene->triggerUpdate();
}

void SceneHistory::loadSelection(const QByteArray &block)
{
    if (block.isEmpty())
        return;
    Scene *scene = m_Scene ? m_Scene() : nullptr;
    if (!scene)
        return;
    const std::vector<blocks::FaceSelection> selections = blocks::readSelection(block);
    {
        SceneLocker locker(scene, SceneLocker::ALL);
        for (const blocks::FaceSelection &entry : selections) {
            SceneElement::Handle element = scene->getSceneElement(entry.name);
            // The null test comes first, so replaceFaceSelection() is called only for an element
            // that was found. A false result from it is logged with the same warning.
            if (!element || !meshaccess::replaceFaceSelection(element.get(), entry.faces))
                QEL_LOG(qel::log::Warning, "Scene", "Element with name '%s' was not found!", qPrintable(entry.name));
        }
    }
    scene->triggerUpdate();
}

} // namespace scene
} // namespace qel
