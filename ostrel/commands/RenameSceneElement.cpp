/*
 * Gives a scene element a new name and tells the rest of the program about it. Both parameter sets
 * are reduced to a current and a new name, after which one path looks up the element, checks the
 * new name, sets it and fires the event. The static helpers build script lines that lead back into
 * this command, with one name for the focused element and two for a named one.
 */
#include "ostrel/commands/RenameSceneElement.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QRegExp>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/renamesceneelement";
// The constructor declares the parameters under these keys and execute() reads them by the same
// ones, so both must change together.
const QString NameParameter = QStringLiteral("name");
const QString CurrentNameParameter = QStringLiteral("currentname");
const QString NewNameParameter = QStringLiteral("newname");
} // namespace

const char *const RenameSceneElement::CommandName = "renamesceneelement";
bool RenameSceneElement::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&RenameSceneElement::create);

qel::main::Command *RenameSceneElement::create()
{
    return new RenameSceneElement();
}

RenameSceneElement::RenameSceneElement()
    : SceneCommand(new qel::main::CommandDescriptor(QStringLiteral("Renames a scene element"),
                                                    QString::fromLatin1(CommandName)),
                   nullptr)
{
    using qel::main::Parameter;
    qel::main::ParameterSet focused(0);
    focused.addParameter(new Parameter<QString>(NameParameter, QStringLiteral("The new name of the selected sceneelement"),
                                                QString(), true));
    addParameterSet(focused);
    qel::main::ParameterSet named(1);
    named.addParameter(new Parameter<QString>(CurrentNameParameter, QStringLiteral("The current name of a sceneelement"),
                                              QString(), true));
    named.addParameter(new Parameter<QString>(NewNameParameter, QStringLiteral("The new name of the sceneelement"),
                                              QString(), true));
    addParameterSet(named);
}

QString RenameSceneElement::getCommandString(const QString &newName)
{
    return qel::main::ScriptLine::build(QString::fromLatin1(CommandName), {newName});
}

QString RenameSceneElement::getCommandString(const QString &currentName, const QString &newName)
{
    return qel::main::ScriptLine::build(QString::fromLatin1(CommandName), {currentName, newName});
}

void RenameSceneElement::execute()
{
    qel::main::CommandParameters parameters(*this);
    QString currentName;
    QString newName;
    bool ok = false;
    switch (parameters.setId()) {
    case 0:
        // Checked before the name is read from the focused element a few lines below, which needs
        // one.
        if (!m_FocusedElement) {
            refuse(Category, QStringLiteral("no element selected"));
        }
        ok = parameters.read(NameParameter, newName);
        // The focused element is turned into its name and looked up again, so it passes the same
        // checks as a named one.
        currentName = m_FocusedElement->getName();
        break;
    case 1:
        ok = parameters.read(CurrentNameParameter, currentName) && parameters.read(NewNameParameter, newName);
        break;
    default:
        // Since refuse() never returns, no unknown set reaches the code below with ok unset by a
        // read.
        refuse(Category, QStringLiteral("ParameterSet failure"));
    }
    if (!ok) {
        refuse(Category, QStringLiteral("Parameter failure"));
    }
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::scene::Scene::Handle element = scene->getSceneElement(currentName);
    if (!element) {
        refuse(Category, tr("Sceneelement '%1' not found").arg(currentName));
    }
    // An element without a name could no longer be named by scripts or macros.
    if (newName.isEmpty()) {
        // Both names go into one arg() call, which fills %0 and %1 in a single pass. With chained
        // calls, a current name containing "%1" would itself be filled in.
        refuse(Category, tr("Cannot rename element from '%0' to '%1', because the new name is empty")
                               .arg(currentName, newName));
    }
    if (!scene->isNameAvailable(newName)) {
        refuse(Category, tr("Cannot rename element from '%0' to '%1', because it already exists")
                               .arg(currentName, newName));
    }
    // Searches for one forbidden character anywhere in the name: "Arm_2-b" passes, "Arm.2" fails
    // at the dot. In QRegExp, \w also covers letters outside ASCII, and the hyphen stands last so
    // that it is not read as a range.
    if (newName.contains(QRegExp(QStringLiteral("[^\\w _-]")))) {
        refuse(Category, tr("Cannot rename element from '%0' to '%1', because an invalid character was found.")
                               .arg(currentName, newName));
    }
    element->setName(newName);
    // Fired after setName(), so receivers that ask the element for its name get the new one.
    qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENTS_RENAMED, element.get(), nullptr);
}

} // namespace scene
} // namespace commands
} // namespace qel
