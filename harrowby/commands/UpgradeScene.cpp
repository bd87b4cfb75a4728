/*
 * Converts a scene from SCALE_SMALLEST to SCALE_LARGEST by multiplying the translations of its
 * elements by one common factor. execute() copies the matrices, lets upgradeFactor() derive the
 * factor from the element sizes, and writes back the results of scaled() while the scene is
 * locked. Data outside the matrices is left to the receivers of RESCALE_DATA, who get the same
 * factor. A scene already in the new mode returns early and is not marked as changed.
 */
#include "harrowby/commands/UpgradeScene.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SceneLocker.h"

#include <cmath>
#include <limits>
#include <map>

namespace qel {
namespace commands {
namespace project {

using qel::scene::Scene;
using qel::scene::SceneElement;
using Traits = qel::math::NumericTraits<double>;

const QString UpgradeScene::CommandName = QStringLiteral("upgradescene");
bool UpgradeScene::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&UpgradeScene::create);

qel::main::Command *UpgradeScene::create()
{
    return new UpgradeScene();
}

UpgradeScene::UpgradeScene()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Upgrades the scene to the newsest format"), CommandName))
{
    m_CommandExecution = InCommandThread;
    addParameterSet(qel::main::ParameterSet(0));
}

// The quotient reduces to smallest / largest: sizes 2 and 8 give (100 / 8) / (100 / 2) = 12.5 / 50
// = 0.25. The result is therefore at most 1, apart from rounding. If no element counts, largest is
// still 0 and the factor 1 leaves the placements alone.
double UpgradeScene::upgradeFactor(const Scene::HandleList &elements)
{
    double smallest = std::numeric_limits<double>::max();
    double largest = 0.0;
    for (const Scene::Handle &element : elements) {
        if (!element->hasScalingFactor() || !element->hasBoundingBox())
            continue;
        const auto size = static_cast<const SceneElement *>(element.get())->getBoundingBox(false).getSize();
        // The size is the length of the box's diagonal: extents 3, 4, 0, 0 give 5.
        double sum = 0.0;
        for (int i = 0; i < 4; ++i)
            sum += size[i] * size[i];
        const double length = std::sqrt(sum);
        // An empty or broken element has no size to scale by; taking it would give a
        // factor of 0 (or NaN) and throw every placement onto the origin.
        if (!(length > 0.0) || !std::isfinite(length))
            continue;
        smallest = std::min(smallest, length);
        largest = std::max(largest, length);
    }
    return largest > 0.0 ? (100.0 / largest) / (100.0 / smallest) : 1.0;
}

namespace {

// Only the last column, the translation, is scaled; rotation and scale in the other columns stay.
// With factor 0.25 a column 40, 0, -8, 1 becomes 10, 0, -2, 0.25, and the final assignment puts
// the corner back to 1. Values below the epsilon become exact zeros.
SceneElement::Matrix scaled(SceneElement::Matrix m, double factor)
{
    for (int row = 0; row < 4; ++row) {
        double &value = m(row, 3);
        value *= factor;
        if (std::abs(value) < Traits::Epsilon)
            value = Traits::Zero;
    }
    m(3, 3) = Traits::One;
    return m;
}

} // namespace

void UpgradeScene::execute()
{
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    if (scene->getScaleMode() == Scene::SCALE_LARGEST) {
        QEL_LOG(qel::log::Notice, "Project", "Scene is up to date");
        return;
    }
    if (scene->getScaleMode() == Scene::SCALE_SMALLEST) {
        QEL_LOG(qel::log::Notice, "Project", "Scene version 1 found -> upgrading to version 2");
        double factor = 1.0;
        {
            qel::scene::SceneLocker locker(scene, 7);
            const Scene::HandleList elements = scene->getElementList();
            // Copies of all matrices are taken before the first one is set, so each result comes
            // from the old placement even if setting one element affects another.
            std::map<SceneElement *, std::pair<SceneElement::Matrix, SceneElement::Matrix>> stored;
            for (const Scene::Handle &element : elements)
                stored.emplace(element.get(), std::make_pair(element->transformMatrix(), *element->getOrigin()));
            factor = upgradeFactor(elements);
            for (const Scene::Handle &element : elements) {
                const auto &matrices = stored.at(element.get());
                if (element->isTransformable())
                    element->setTransformMatrix(scaled(matrices.first, factor));
                if (element->isOriginChangeable())
                    element->setOrigin(scaled(matrices.second, factor));
            }
            scene->setScaleMode(Scene::SCALE_LARGEST);
        }
        // Fired after the locker's scope has ended. The event carries the address of a local
        // variable, so a receiver must copy the factor and not keep the pointer.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::RESCALE_DATA, &factor, scene.get());
    }
    scene->setChanged(true);
    scene->informObservers(nullptr);
}

} // namespace project
} // namespace commands
} // namespace qel
