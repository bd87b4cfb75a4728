/*
 * Moves a named or the focused element to a point, or by an offset from its centre. Two parameter
 * sets serve the two cases and differ only in the leading name, so one reading path handles both.
 * The input is checked and the element found before the move lock and the scene claim are taken.
 * The move itself runs between transformLock and transformUnlock, and a veto by a listener is
 * reported as a failure once that bracket is closed.
 */
#include "ostrel/commands/Translate.h"
#include "ostrel/commands/VetoedMove.h"
#include "ostrel/commands/Refusal.h"
#include "ostrel/commands/ElementMoveLock.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/parameters/TypeSolver.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QIcon>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/translate";

// Appends the part both sets share: x, y, z, then the flag. Execute reads them by position, so a
// parameter added or moved here shifts what it reads.
void addCoordinates(qel::main::ParameterSet &set)
{
    using qel::main::Parameter;
    const char *const axes[3][2] = {{"x", "The x coordinate"}, {"y", "The y coordinate"}, {"z", "The z coordinate"}};
    for (const auto &axis : axes) {
        auto *parameter = new Parameter<double>(QString::fromLatin1(axis[0]), QString::fromLatin1(axis[1]));
        parameter->setDefaultParameterForDefaultGUI(QStringLiteral("0"));
        set.addParameter(parameter);
    }
    set.addParameter(new Parameter<bool>(QStringLiteral("absolute"), QStringLiteral("An absolute or relative translation")));
}
} // namespace

const char *const Translate::CommandName = "translate";
bool Translate::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&Translate::create);

qel::main::Command *Translate::create()
{
    return new Translate();
}

Translate::Translate()
    : SceneCommand(new qel::main::CommandDescriptor(QStringLiteral("Translates a scene element to the given coordinates"),
                                                    QString::fromLatin1(CommandName)),
                   nullptr)
{
    m_CommandExecution = InCommandThread;
    auto *menu = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ContextMenu,
                                                     QStringLiteral("scenetree"), 60, QString::fromLatin1(CommandName),
                                                     QStringLiteral("Translate element"),
                                                     QIcon(QStringLiteral(":/ostrel/image/translate.png")));
    // Limits the menu entry to set 1, which asks for no name and works on the focused element.
    menu->useOnly(1);
    addCommandGUIDescriptor(menu);

    qel::main::ParameterSet named(0);
    named.addParameter(new qel::main::Parameter<QString>(QStringLiteral("name"),
                                                         QStringLiteral("The name of the scene element to translate")));
    addCoordinates(named);
    addParameterSet(named);
    qel::main::ParameterSet focused(1);
    addCoordinates(focused);
    addParameterSet(focused);

    followTransformLock();
}

Translate::~Translate()
{
    // Removes what was registered under this pointer, so that no event reaches the command once it
    // is gone.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

// The arguments follow the order of set 0. An absolute move of "arm" to 1.5, 0, -2 reads
// translate(arm,1.5,0,-2,1) if the name needs no quotes.
QString Translate::buildCommandString(const QString &name, double x, double y, double z, bool absolute)
{
    return QStringLiteral("%1(%2,%3,%4,%5,%6)")
        .arg(QString::fromLatin1(CommandName), qel::main::ScriptLine::quote(name))
        .arg(x)
        .arg(y)
        .arg(z)
        .arg(absolute ? 1 : 0);
}

void Translate::focusChanged()
{
    enableForTransformableFocus();
}

void Translate::execute()
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    // No selected set gives -1, which fails the check of the id below and ends as a parameter
    // failure. An empty set 0 instead returns quietly.
    const int setId = set ? set->getParameterSetId() : -1;
    if (setId == 0 && set->isEmpty())
        return;
    using qel::main::TypeSolver;
    // Set 0 starts with the element's name; x, y, z and the flag follow in both sets.
    const std::size_t first = setId == 0 ? 1 : 0;
    qel::main::Parameter<QString> name(QStringLiteral("noName"), QStringLiteral("noDesc"));
    qel::main::Parameter<double> coordinates[3] = {{QStringLiteral("noName"), QStringLiteral("noDesc")},
                                                   {QStringLiteral("noName"), QStringLiteral("noDesc")},
                                                   {QStringLiteral("noName"), QStringLiteral("noDesc")}};
    qel::main::Parameter<bool> flag(QStringLiteral("noName"), QStringLiteral("noDesc"));
    // The id is tested first and a false ok skips the reads after it, so a null set is never used.
    bool ok = (setId == 0 || setId == 1) && (setId != 0 || TypeSolver::solve(&name, set->getParameter(0)));
    for (std::size_t i = 0; i < 3 && ok; ++i)
        ok = TypeSolver::solve(&coordinates[i], set->getParameter(first + i));
    ok = ok && TypeSolver::solve(&flag, set->getParameter(first + 3));
    // The zeros only stand in until the refusal below; they never reach an element.
    double x = ok ? *coordinates[0].getValue() : 0.0;
    double y = ok ? *coordinates[1].getValue() : 0.0;
    double z = ok ? *coordinates[2].getValue() : 0.0;
    const bool absolute = ok && *flag.getValue();
    if (!ok || !allFinite({x, y, z})) {
        refuse(Category, QStringLiteral("Parameter failure"), qel::log::Notice);
    }
    // Set 0 looks the element up by name, set 1 takes the focused node. Either can come back null,
    // and each case has its own message.
    const qel::scene::SceneElement::Handle element =
        setId == 0 ? scene->getSceneElement(*name.getValue()) : scene->getFocusedNode();
    if (!element && setId == 0)
        refuse(Category, QStringLiteral("Scene element '%1' does not exist").arg(*name.getValue()));
    if (!element)
        refuse(Category, QStringLiteral("No selected element"));
    if (!element->isTransformable()) {
        refuse(Category, QStringLiteral("Element '%1' is not transformable").arg(element->getName()), qel::log::Notice);
    }
    // Moves of one element run one after another: a relative move reads its start, and the
    // veto check reads the move just made, which another line's move must not change meanwhile.
    const auto moving = holdElementMove(Category, QString::fromLatin1(CommandName), *element, element->getName());
    // A model moved under a running trajectory or search corrupts its steps.
    const auto move = claimMove(Category, QString::fromLatin1(CommandName));
    // The refusals for bad input, a missing element or a held scene all lie above this line and
    // the one for a veto lies below the unlock, so none of them leaves the scene locked.
    scene->transformLock();
    // Converts the given lengths to scene units. With a scaling factor of 10 and a measuring of 2
    // the factor is 5, and an x of 3 becomes 15.
    const double toScene = scene->getGlobalScalingFactor() / scene->getMeasuring();
    x *= toScene;
    y *= toScene;
    z *= toScene;
    element->transformStart(true);
    // The centre is added after the conversion because it must not be scaled again. With a centre
    // at x = 4, a relative 3 gives 15 + 4 = 19; an absolute 3 stays at 15.
    if (!absolute) {
        const qel::scene::SceneElement::Vector4 current = element->getCenter();
        x += current[0];
        y += current[1];
        z += current[2];
    }
    // Gets a target position in both cases, as a relative move has been turned into one above.
    element->translate(x, y, z);
    // A listener may veto the move (the real-time collision check refuses a move into
    // contact): the element then stays where it was, and the line must say so.
    const bool vetoed = moveWasVetoed(*element);
    element->transformFinish(nullptr);
    scene->transformUnlock();
    if (vetoed)
        refuse(Category, vetoedMoveText(element->getName()));
}

} // namespace scene
} // namespace commands
} // namespace qel
