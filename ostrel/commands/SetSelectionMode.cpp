/*
 * Offers five selection modes as tool bar buttons and as a script command. A button calls its open
 * function, which goes through runMode() to run this same command as a script line; execute() then
 * translates the mode number into an id obtained from the scene and switches the scene to it. The
 * buttons' actions sit in one exclusive group that belongs to a single instance, and other modules
 * can add actions through registerActionForGroup(), before or after that group exists.
 */
#include "ostrel/commands/SetSelectionMode.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QThread>

#include <list>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/setselectionmode";
const QString ModeParameter = QStringLiteral("mode");

/// Actions of other modules for the group; touched only on the application thread,
/// while modules load.
std::list<QPointer<QAction>> &registeredActions()
{
    // Created on the first call, so a module may register an action before this file's own statics
    // are initialised. A QPointer turns null when its action is deleted, so stale entries can be
    // skipped.
    static std::list<QPointer<QAction>> actions;
    return actions;
}

/// The instance whose actions form the group: the first made where widgets can be made
/// (the registered one behind the tool bar); instances made for single runs while it
/// lives keep out of the group. Application thread only.
SetSelectionMode *g_GroupOwner = nullptr;

/// Whether widgets can be made here: a widget application and its thread.
bool widgetsHere()
{
    const QCoreApplication *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    return application && QThread::currentThread() == application->thread();
}

// One tool bar button. The text stays untranslated here, marked for the translation tools, and
// goes through tr() when the constructor uses it.
struct ModeEntry
{
    const char *text;
    const char *icon;
    const char *shortcut;
};

// The position is the mode number: entry i goes with open function i and case i in execute(), so
// all three must keep the same order.
const ModeEntry Entries[] = {
    {QT_TRANSLATE_NOOP("SetSelectionMode", "Select none"), ":/ostrel/image/selectnone.png", "Ctrl+1"},
    {QT_TRANSLATE_NOOP("SetSelectionMode", "Select model"), ":/ostrel/image/selectmodel.png", "Ctrl+2"},
    {QT_TRANSLATE_NOOP("SetSelectionMode", "(Un-)Select face"), ":/ostrel/image/selectface.png", "Ctrl+3"},
    {QT_TRANSLATE_NOOP("SetSelectionMode", "Select point"), ":/ostrel/image/selectpoint.png", "Ctrl+4"},
    {QT_TRANSLATE_NOOP("SetSelectionMode", "Select nearest vertex"), ":/ostrel/image/selectnextpoint.png", "Ctrl+5"},
};
} // namespace

const char *const SetSelectionMode::CommandName = "setselectionmode";
bool SetSelectionMode::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetSelectionMode::create);

qel::main::Command *SetSelectionMode::create()
{
    return new SetSelectionMode();
}

SetSelectionMode::SetSelectionMode()
    : qel::main::Command(new qel::main::CommandDescriptor(tr("Sets the selection mode"), QString::fromLatin1(CommandName))),
      m_Modes{{tr("None"), 0}, {tr("Model"), 1}, {tr("Face"), 2}, {tr("Point"), 3}, {tr("Nearest vertex"), 4}}
{
    mp_PanelFactory = new qel::main::ComboBoxParameterPanelFactory(m_Modes);
    qel::main::ParameterSet set(0);
    set.addParameter(new qel::main::Parameter<int>(
        ModeParameter, tr("The selection mode to set (0=none, 1=model, 2=face, 3=point, 4=nearest vertex)"), QString(),
        true, mp_PanelFactory));
    addParameterSet(set);

    using OpenFunction = void (SetSelectionMode::*)();
    const OpenFunction openFunctions[] = {&SetSelectionMode::setSelectNone, &SetSelectionMode::setSelectElements,
                                          &SetSelectionMode::setSelectFaces, &SetSelectionMode::setSelectPointsFree,
                                          &SetSelectionMode::setSelectPoints};
    for (int i = 0; i < 5; ++i) {
        auto *descriptor = new qel::main::CommandGUIDescriptor(
            qel::main::CommandGUIDescriptor::ToolBar, tr("Selection Mode"), i, QString::fromLatin1(CommandName),
            tr(Entries[i].text), QIcon(QString::fromLatin1(Entries[i].icon)));
        descriptor->setShortcut(QKeySequence(QString::fromLatin1(Entries[i].shortcut)));
        // A fresh copy for each pass, captured by value, so every button keeps its own function.
        // The captured this means the function must not be called after the command is gone.
        const OpenFunction open = openFunctions[i];
        descriptor->setGUIOpenFunction([this, open] { (this->*open)(); });
        addCommandGUIDescriptor(descriptor);
    }

    // Actions and their group are widgets' business: only the owning instance has them.
    if (!widgetsHere() || g_GroupOwner)
        return;
    g_GroupOwner = this;
    mp_ActionGroup = new QActionGroup(qel::main::Overseer::getInstance()->getMainWindow());
    mp_ActionGroup->setExclusive(true);
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors()) {
        QAction *action = descriptor->getQAction();
        // The exclusive group can keep one button checked only if the actions are checkable.
        action->setCheckable(true);
        mp_ActionGroup->addAction(action);
    }
    // Picks up actions that were registered before there was a group; those deleted since read as
    // null.
    for (const QPointer<QAction> &action : registeredActions())
        if (action)
            mp_ActionGroup->addAction(action);
}

SetSelectionMode::~SetSelectionMode()
{
    // Lets a later instance take over the group, and keeps registerActionForGroup() from following
    // a pointer to a destroyed object.
    if (g_GroupOwner == this)
        g_GroupOwner = nullptr;
    if (mp_ActionGroup)
        mp_ActionGroup->deleteLater();
    getParameterSets().clear();
    delete mp_PanelFactory;
}

void SetSelectionMode::registerActionForGroup(QAction *action)
{
    if (!action)
        return;
    // Kept even when a group exists, so that a later owner can add the action to its group as
    // well.
    registeredActions().emplace_back(action);
    if (g_GroupOwner && g_GroupOwner->mp_ActionGroup)
        g_GroupOwner->mp_ActionGroup->addAction(action);
}

// Mode 2 becomes a setselectionmode line with the argument 2, so a button press takes the same
// path as a script.
void SetSelectionMode::runMode(int mode)
{
    qel::main::Overseer::getInstance()->executeNativeCommand(
        qel::main::ScriptLine::build(QString::fromLatin1(CommandName), {QString::number(mode)}));
}

void SetSelectionMode::setSelectNone() { runMode(0); }
void SetSelectionMode::setSelectElements() { runMode(1); }
void SetSelectionMode::setSelectFaces() { runMode(2); }
void SetSelectionMode::setSelectPointsFree() { runMode(3); }
void SetSelectionMode::setSelectPoints() { runMode(4); }

void SetSelectionMode::execute()
{
    int mode = 0;
    if (!qel::main::CommandParameters(*this).read(ModeParameter, mode))
        refuse(Category, QStringLiteral("Parameter failure"));
    using qel::scene::Scene;
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    // 0 marks an id not yet fetched; the ids are fetched whatever mode was asked for. The name
    // passed is that of a command, here SelectSceneElement's, so renaming that command means
    // changing it here too.
    if (m_ModelSelection == 0)
        m_ModelSelection = scene->registerSelectionMode(QStringLiteral("selectsceneelements"), Scene::SELECTION_ELEMENT);
    if (m_FaceSelection == 0)
        m_FaceSelection = scene->registerSelectionMode(QStringLiteral("selectface"), Scene::SELECTION_FACE);
    // The views snap a pick of type 3 to the nearest vertex and keep the exact hit for 4.
    if (m_NearestVertexSelection == 0)
        m_NearestVertexSelection =
            scene->registerSelectionMode(QStringLiteral("selectpoint"), Scene::SELECTION_NEAREST_VERTEX);
    // Same command as for the nearest vertex; the two modes differ in the selection type alone.
    if (m_PointSelection == 0)
        m_PointSelection = scene->registerSelectionMode(QStringLiteral("selectpoint"), Scene::SELECTION_POINT);

    quint32 selection = 0;
    switch (mode) {
    case 0:
        selection = 0;
        break;
    case 1:
        selection = m_ModelSelection;
        break;
    case 2:
        selection = m_FaceSelection;
        break;
    case 3:
        selection = m_PointSelection;
        break;
    case 4:
        selection = m_NearestVertexSelection;
        break;
    // Also catches negative numbers; the scene isn't switched then.
    default:
        refuse(Category, tr("Invalid mode specified"));
    }
    scene->switchSelectionMode(selection);
}

} // namespace scene
} // namespace commands
} // namespace qel
