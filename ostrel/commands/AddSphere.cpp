/*
 * Adds a selection sphere to the global scene and fits it to the first mesh model found there.
 * Static initialisation hands create to the module factory. execute claims the structure change,
 * adds the sphere, sets its radius through its first child and moves it to the model's position.
 * Without a model the radius stays 50 and the sphere is not moved.
 */
#include "ostrel/commands/AddSphere.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/elements/SceneSphere.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>
#include <QKeySequence>

#include <cmath>

namespace qel {
namespace commands {
namespace scene {

const char *const AddSphere::CommandName = "addsphere";
bool AddSphere::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddSphere::create);

qel::main::Command *AddSphere::create()
{
    return new AddSphere();
}

AddSphere::AddSphere()
    : qel::main::Command(
          new qel::main::CommandDescriptor(QStringLiteral("Add a Sphere"), QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Scene"), 17,
                                              QString::fromLatin1(CommandName), tr("Add selection sphere"),
                                              QIcon(QStringLiteral(":/ostrel/image/spherebox.png"))))
{
    m_CommandExecution = InApplicationThread;
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("S")));
}

void AddSphere::execute()
{
    // The claim sits in a local until execute returns, so it has to come before the first change
    // to the scene.
    const auto structureChange = claimStructureChange("ostrel/commands/addsphere", QString::fromLatin1(CommandName));
    using qel::scene::SceneElement;
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    double radius = 50.0;
    const SceneElement::Handle sphere(new qel::scene::SceneSphere());
    scene->addElement(sphere);

    const SceneElement::Handle model = scene->getFirstSceneElementByType(qel::scene::SceneVCGModel::TypeName);
    if (model) {
        // The radius is half the length of the size vector: a size of 30, 40, 0, 0 gives 0.5 * 50
        // + 0.01 = 25.01. The added 0.01 keeps the radius above zero for a box without extent.
        const SceneElement::Vector4 size = model->getBoundingBox(true).getSize();
        double sum = 0.0;
        for (int i = 0; i < 4; ++i)
            sum += size[i] * size[i];
        radius = 0.5 * std::sqrt(sum) + 0.01;
    }
    // The sphere's first child is the handle whose distance from the centre is the radius.
    const SceneElement::HandleList childs = sphere->getChilds();
    if (!childs.empty()) {
        childs.front()->setTransformMatrix(SceneElement::Matrix::translation(radius, 0.0, 0.0));
    }
    if (model) {
        // Entries 12 to 14 are the translation part of the model's matrix.
        const SceneElement::Matrix &placed = model->transformMatrix();
        sphere->translate(placed[12], placed[13], placed[14]);
    }
}

} // namespace scene
} // namespace commands
} // namespace qel
