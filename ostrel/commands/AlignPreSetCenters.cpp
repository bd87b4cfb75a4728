/*
 * Places the selected mesh models relative to the first of them, by the differences between their
 * preset centres. The constructor asks for a command thread, and focusChanged leaves the enabled
 * state to the base class. execute collects the models, puts the first at the identity and shifts
 * the others from there, all through the same place lambda. The scene's transform lock is taken
 * before the selection is read and is held until execute returns.
 */
#include "ostrel/commands/AlignPreSetCenters.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/math/NumericTraits.h"
#include "ostrel/commands/ElementMoveLock.h"
#include "ostrel/commands/StructureRefusal.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SceneLocker.h"

#include <QIcon>

#include <cmath>
#include <vector>

namespace qel {
namespace commands {
namespace scene {

const char *const AlignPreSetCenters::CommandName = "alignpresetcenters";
bool AlignPreSetCenters::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AlignPreSetCenters::create);

qel::main::Command *AlignPreSetCenters::create()
{
    return new AlignPreSetCenters();
}

AlignPreSetCenters::AlignPreSetCenters()
    : SceneCommand(
          new qel::main::CommandDescriptor(
              QStringLiteral("Aligns all selected elements by their external defined relative positions"),
              QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ContextMenu, QStringLiteral("scenetree"),
                                              75, QString::fromLatin1(CommandName), QStringLiteral("Align elements"),
                                              QIcon(QStringLiteral(":/ostrel/image/alignpresetcenters.png"))))
{
    m_CommandExecution = InCommandThread;
    followTransformLock();
}

AlignPreSetCenters::~AlignPreSetCenters()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

void AlignPreSetCenters::focusChanged()
{
    enableForTransformableFocus();
}

void AlignPreSetCenters::execute()
{
    using qel::scene::SceneElement;
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    qel::scene::SceneLocker locker(scene, qel::scene::SceneLocker::TRANSFORM);

    std::vector<qel::scene::SceneVCGModel *> models;
    const qel::scene::Scene::HandleList selected = scene->getSelectedElements();
    for (const SceneElement::Handle &element : selected) {
        // The type name is compared before the cast because the selection can hold other kinds of
        // element, which are skipped.
        if (element->getTypeName() == qel::scene::SceneVCGModel::TypeName)
            models.push_back(static_cast<qel::scene::SceneVCGModel *>(element.get()));
    }
    // A single model has nothing to be aligned with, so it is left untouched and not reset to the
    // identity.
    if (models.size() < 2)
        return;
    // Models placed under a running trajectory or search corrupt its steps.
    const auto move = claimMove("ostrel/commands/alignpresetcenters", QString::fromLatin1(CommandName));

    const SceneElement::Matrix identity = SceneElement::Matrix::identity();
    // Each model is held on its own while it is placed (never two at once): moves of one
    // element run one after another.
    auto place = [&identity](SceneElement *element, const SceneElement::Matrix &transform) {
        const auto moving = holdElementMove("ostrel/commands/alignpresetcenters", QString::fromLatin1(CommandName),
                                            *element, element->getName());
        element->transformStart(true);
        // A point is placed by the transform times the origin, so an origin left from before would
        // add to the new placement.
        element->setOrigin(identity);
        element->setTransformMatrix(transform);
        element->transformFinish(nullptr);
    };
    qel::scene::SceneVCGModel *reference = models.front();
    place(reference, identity);
    const SceneElement::Vector3 c0 = reference->getPreSetCenter();
    // The shifts of all the other models use the reference's scaling factor, not their own.
    const double k = reference->getScalingFactor();
    for (std::size_t i = 1; i < models.size(); ++i) {
        const SceneElement::Vector3 centre = models[i]->getPreSetCenter();
        double d[3];
        for (int axis = 0; axis < 3; ++axis) {
            d[axis] = centre[axis] - c0[axis];
            // Differences smaller than Epsilon count as zero, and this is decided before scaling.
            // With c0 = (10,0,0), a centre of (25,0,4) and k = 2, d becomes (30,0,8).
            if (std::fabs(d[axis]) < qel::math::NumericTraits<double>::Epsilon)
                d[axis] = 0.0;
            d[axis] *= k;
        }
        place(models[i], SceneElement::Matrix::translation(d[0], d[1], d[2]));
    }
    scene->setFocus(reference);
}

} // namespace scene
} // namespace commands
} // namespace qel
