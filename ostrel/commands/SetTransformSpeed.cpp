/*
 * Stores four integer mouse speeds in the application settings. One table drives the whole
 * command: the constructor makes a parameter from each row, and execute looks the parameters up by
 * the row's name and writes them under the row's key. Writing starts only when all four have been
 * read, and one announcement closes the run. The parameter set gets its panel from a factory that
 * the command owns.
 */
#include "ostrel/commands/SetTransformSpeed.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"

#include <QSettings>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/settransformspeed";
// Ties a parameter to its setting. The name is both what the parameter is called and what execute
// looks it up by, so the two can't drift apart while both come from here.
struct Speed
{
    const char *name;
    const char *help;
    const char *key;
};

// The row order is the order of the parameters in the set. The loops and the value array in
// execute are fixed at four, so a new row needs a change there too.
const Speed Speeds[] = {
    {"mouse wheel speed", "The speed for using transformations with the mouse wheel", "settings/wheelspeed"},
    {"mouse left+right", "The speed for using transformations with the left and right mouse button",
     "settings/leftrightspeed"},
    {"mouse right", "The speed for using transformations with the right mouse button", "settings/rightspeed"},
    {"mouse middle button", "The speed for using transformations with the middle mouse button", "settings/midspeed"},
};
} // namespace

const char *const SetTransformSpeed::CommandName = "settransformspeed";
bool SetTransformSpeed::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetTransformSpeed::create);

qel::main::Command *SetTransformSpeed::create()
{
    return new SetTransformSpeed();
}

SetTransformSpeed::SetTransformSpeed()
    : qel::main::SettingsCommand(
          new qel::main::CommandDescriptor(QStringLiteral("Sets the different transform speeds"),
                                           QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Scene"), 0,
                                              QString::fromLatin1(CommandName),
                                              QStringLiteral("Transformation speed settings"))),
      mp_PanelFactory(new TransformPanelFactory(this))
{
    qel::main::ParameterSet set(0, QStringLiteral("Transformations and their corresponding speed rating"));
    for (const Speed &speed : Speeds)
        set.addParameter(new qel::main::Parameter<int>(QString::fromLatin1(speed.name), QString::fromLatin1(speed.help),
                                                       QString(), true));
    // Installed while the set is still local, so that the set handed to the command already
    // carries the factory.
    set.setParameterSetPanelFactory(mp_PanelFactory);
    addParameterSet(set);
}

SetTransformSpeed::~SetTransformSpeed()
{
    // The sets (and any panel over them) go with the base; none may reach the factory then.
    for (qel::main::ParameterSet &set : getParameterSets())
        set.setParameterSetPanelFactory(nullptr);
    delete mp_PanelFactory;
}

void SetTransformSpeed::execute()
{
    qel::main::CommandParameters parameters(*this);
    int values[4] = {0, 0, 0, 0};
    // A missing or empty set counts as a failure, and the loop stops at the first value that can't
    // be read. If the third is unreadable, none of the four settings changes.
    bool ok = parameters.parameterSet() && !parameters.parameterSet()->isEmpty();
    for (int i = 0; ok && i < 4; ++i)
        ok = parameters.read(QString::fromLatin1(Speeds[i].name), values[i]);
    if (!ok)
        refuse(Category, QStringLiteral("Parameter failure"));
    QSettings *settings = qelSettings();
    // The index pairs value and key: values[2], read as "mouse right", goes to
    // settings/rightspeed.
    for (int i = 0; i < 4; ++i)
        settings->setValue(QString::fromLatin1(Speeds[i].key), values[i]);
    announceChange();
}

} // namespace scene
} // namespace commands
} // namespace qel
