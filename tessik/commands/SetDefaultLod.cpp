/*
 * Keeps a default level of detail in the settings and applies it to mesh models as they are added
 * to the scene. The first command instance registers a hook there; execute() only checks and
 * stores the level. The hook reads the setting afresh for each model, so a new level counts from
 * the next added model on without registering again. It then runs a "setlod" command on that model
 * and waits for its end.
 */
#include "tessik/commands/SetDefaultLod.h"

#include "tessik/commands/SetLod.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/SliderParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/Scene.h"

#include <QSettings>
#include <QSlider>

#include <atomic>

namespace qel {
namespace commands {
namespace lod {

namespace {

const QString LevelParameter = QStringLiteral("Level per mill");
constexpr int FullLevel = 1000;
/// Set by the first instance, which hooks the default level into the scene.
std::atomic<bool> g_HookRegistered{false};

int storedLevel()
{
    return qelSettings()->value(SetDefaultLod::SettingKey, FullLevel).toInt();
}

} // namespace

const QString SetDefaultLod::CommandName = QStringLiteral("setdefaultlod");
const QString SetDefaultLod::SettingKey = QStringLiteral("settings/defaultlod");
// Runs during static initialisation, after the strings defined above it, so they are ready by the
// time create() can be called.
bool SetDefaultLod::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetDefaultLod::create);

qel::main::Command *SetDefaultLod::create()
{
    return new SetDefaultLod();
}

SetDefaultLod::SetDefaultLod()
    : SettingsCommand(
          new qel::main::CommandDescriptor(QStringLiteral("Sets the default level of detail for all models"), CommandName),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Scene"), 70,
                                              CommandName, tr("The default level of detail value"))),
      mp_SliderFactory(new qel::main::SliderParameterPanelFactory([this] { return createSlider(); }))
{
    m_CommandExecution = InApplicationThread;
    qel::main::ParameterSet set(0, tr("Level of detail"));
    // The parameter gets a plain pointer; the command keeps owning the slider factory.
    auto *level = new qel::main::Parameter<int>(LevelParameter, QStringLiteral("1-1000"), QString(), true,
                                                mp_SliderFactory.get());
    level->setDefaultParameterForDefaultGUI(QStringLiteral("%1").arg(storedLevel()));
    set.addParameter(level);
    addParameterSet(set);

    // exchange() returns the old value, so just one instance sees false and registers the hook,
    // even if several are built at once.
    if (!g_HookRegistered.exchange(true)) {
        qel::gui::Viewer::getInstance()->getGlobalScene()->registerInitFunctionForElementTypeBeforeAdd(
            qel::scene::SceneVCGModel::TypeName,
            [](qel::scene::SceneElement *element, void *) { applyDefaultLod(element); }, nullptr);
    }
}

SetDefaultLod::~SetDefaultLod() = default;

QSlider *SetDefaultLod::createSlider()
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(1, FullLevel);
    // Must follow setRange(): a new slider ends at 99 and would cut a stored 1000 down to that.
    slider->setValue(storedLevel());
    slider->setTickInterval(100);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

void SetDefaultLod::execute()
{
    int level = 0;
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    if (!set || set->isEmpty() || !qel::main::CommandParameters(*this).read(LevelParameter, level)) {
        ::qConsole(tr("Parameter failure"));
        QEL_THROW(QStringLiteral("Parameter failure"));
    }
    if (level < 1 || level > FullLevel) {
        const QString text = tr("The default level of detail may only be between 1-1000");
        ::qConsole(text);
        QEL_THROW(text);
    }
    // Stored before the announcement, so whoever reacts to it already finds the new level.
    qelSettings()->setValue(SettingKey, level);
    // The constructor fixed this default from the level stored then; it has to follow the change.
    if (qel::main::AbstractParameter *parameter = getParameterSets().front().getParameter(0))
        parameter->setDefaultParameterForDefaultGUI(QStringLiteral("%1").arg(level));
    announceChange();
}

void SetDefaultLod::applyDefaultLod(qel::scene::SceneElement *element)
{
    // Turns per mill into the fraction "setlod" expects: 250 gives 0.25, passed on as the text
    // "0.25".
    const double fraction = qelSettings()->value(SettingKey, double(FullLevel)).toDouble() / 1000.0;
    // Comparing exactly is sound here, as 1000 / 1000.0 is precisely 1.
    if (fraction == 1.0 || element == nullptr)
        return;
    auto *command = new SetLod();
    if (!command->setParameters({element->getName(), QString::number(fraction, 'g', 6)})) {
        qWarning("SetDefaultLod: Couldn't set lod parameters");
        delete command;
        return;
    }
    const qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
    // Set up before the command is handed over. The wait below is for the released state, because
    // the command is deleted right after it.
    future->setWait(true, qel::main::Future::Released);
    qel::main::CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode(), false);
    future->wait();
    delete command;
}

} // namespace lod
} // namespace commands
} // namespace qel
