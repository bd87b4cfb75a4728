/*
 * Moves the focused element's local origin to three typed coordinates. The focus callback switches
 * the command on or off, and execution asks the element again because its state may have changed
 * since. Execution reads and converts the numbers, then takes the hold on the element, the claim
 * on moves and the scene's transform lock in that order, and writes the new matrix between
 * transformStart and transformFinish.
 */
#include "ostrel/commands/OriginTranslate.h"
#include "ostrel/commands/Refusal.h"
#include "ostrel/commands/ElementMoveLock.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/parameters/TypeSolver.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/origintranslate";
} // namespace

const char *const OriginTranslate::CommandName = "origintranslate";
bool OriginTranslate::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&OriginTranslate::create);

qel::main::Command *OriginTranslate::create()
{
    return new OriginTranslate();
}

OriginTranslate::OriginTranslate()
    : SceneCommand(new qel::main::CommandDescriptor(tr("Translates the local origin of an element"),
                                                    QString::fromLatin1(CommandName)),
                   nullptr)
{
    // Execution can wait for another move of the element, which in the application thread would
    // stall the user interface.
    m_CommandExecution = InCommandThread;
    qel::main::ParameterSet set(0);
    for (const char *axis : {"x", "y", "z"}) {
        set.addParameter(new qel::main::Parameter<double>(
            tr(axis), tr("%1 part of the absolute origin position in the model coordinatesystem").arg(QLatin1String(axis))));
    }
    addParameterSet(set);
    // Without a focused element the command stays off; with one, the callback decides at once
    // instead of at the next focus change.
    disableCommand(true);
    if (m_FocusedElement)
        focusChanged();
}

void OriginTranslate::focusChanged()
{
    qel::scene::SceneElement *focused = m_FocusedElement;
    disableCommand(!(focused && focused->isOriginChangeable()));
}

void OriginTranslate::execute()
{
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    if (!set || set->getParameterSetId() != 0)
        return;
    double position[3];
    for (std::size_t i = 0; i < 3; ++i) {
        qel::main::Parameter<double> read(QStringLiteral("noName"), QStringLiteral("noDesc"));
        // Index i follows the order in which the constructor added x, y and z. NaN and infinities
        // are refused, as they would spoil the origin matrix.
        if (!qel::main::TypeSolver::solve(&read, set->getParameter(i)) || !allFinite({*read.getValue()})) {
            refuse(Category, tr("Parameter failure"));
        }
        position[i] = *read.getValue();
    }
    const double x = position[0];
    const double y = position[1];
    const double z = position[2];
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // With a scaling factor of 0.5 and a measuring factor of 2 this is 0.25, so a typed 10 becomes
    // 2.5 in the scene.
    const double toScene = scene->getGlobalScalingFactor() / scene->getMeasuring();
    qel::scene::SceneElement *element = m_FocusedElement;
    if (!element)
        return;
    if (!element->isOriginChangeable()) {
        refuse(Category, tr("Origin of the element %1 cannot changed!").arg(element->getName()));
    }
    // Moves of one element run one after another (another line's move of it waits).
    const auto moving = holdElementMove(Category, QString::fromLatin1(CommandName), *element, element->getName());
    // An origin moved under a running trajectory or search corrupts its steps.
    const auto move = claimMove(Category, QString::fromLatin1(CommandName));
    scene->transformLock();
    element->transformStart(true);
    // Works on a copy: entries 12 to 14 are the translation, and the others keep the origin's
    // rotation.
    qel::scene::SceneElement::Matrix origin = *element->getOrigin();
    origin[12] = x * toScene;
    origin[13] = y * toScene;
    origin[14] = z * toScene;
    element->setOrigin(origin);
    element->transformFinish(nullptr);
    scene->transformUnlock();
}

} // namespace scene
} // namespace commands
} // namespace qel
