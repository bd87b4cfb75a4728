/*
 * Inserts a new indentation plane into the global scene: the constructor puts the command in the
 * Scene menu, and execute() claims the right to change the scene's structure, checks that a scene
 * exists and adds the element.
 */
#include "dunmire/commands/AddIndentationPlane.h"
#include "ostrel/commands/StructureRefusal.h"

#include "dunmire/scene/SceneIndentationPlane.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/util/Exception.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace indentation {

const QString AddIndentationPlane::CommandName = QStringLiteral("addindentationplane");

qel::main::Command *AddIndentationPlane::create()
{
    return new AddIndentationPlane();
}

AddIndentationPlane::AddIndentationPlane()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Add a Indentation-Plane"), CommandName))
{
    auto *entry = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Scene"), 19,
                                                      CommandName, tr("Add indentation plane"),
                                                      QIcon(QStringLiteral(":/dunmire/image/plane.png")));
    entry->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_I), QKeySequence(Qt::CTRL + Qt::Key_P));
    addCommandGUIDescriptor(entry);
}

AddIndentationPlane::~AddIndentationPlane() = default;

void AddIndentationPlane::execute()
{
    // The claim is bound to a local so that it lives until execute() is left, by return or by
    // exception, and so covers both the scene check and the insertion.
    const auto structureChange =
        qel::commands::scene::claimStructureChange("dunmire/commands/addindentationplane", CommandName);
    // Checked before get() is dereferenced; the exception fails the command and ends the claim on
    // its way out.
    if (!qel::scene::GlobalScene::exists())
        QEL_THROW(QStringLiteral("there is no scene to add the indentation plane to"));
    qel::scene::GlobalScene::get()->addElement(
        new qel::scene::indentation::SceneIndentationPlane(QStringLiteral("IndentationPlane")));
}

} // namespace indentation
} // namespace commands
} // namespace qel
