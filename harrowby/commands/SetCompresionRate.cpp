/*
 * Lets the user choose the compression rate for saved projects and keeps it in the application
 * settings. The constructor builds a combo box from the texts of rateText and preselects the
 * stored rate; execute checks the chosen number, stores it and moves the preselection along. Both
 * go through the same setting key and the same texts, which have to stay in step.
 */
#include "harrowby/commands/SetCompresionRate.h"

#include "harrowby/commands/ConsoleText.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "kernel/util/Exception.h"

#include <QObject>
#include <QSettings>

#include <map>

namespace qel {
namespace commands {
namespace project {

namespace {

// Keep this above m_Registered: the constructor that create calls reads the key.
const QString SettingKey = QStringLiteral("settings/compressionrate");

} // namespace

const QString SetCompresionRate::CommandName = QStringLiteral("setcompressionrate");
bool SetCompresionRate::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetCompresionRate::create);

qel::main::Command *SetCompresionRate::create()
{
    return new SetCompresionRate();
}

// These texts are both the keys of the combo box table and the way the preselected entry is named,
// so a default not made here would match no entry.
QString SetCompresionRate::rateText(int rate)
{
    if (rate == 0)
        return QObject::tr("0 = no compression");
    if (rate == 9)
        return QObject::tr("9 = high compression");
    return QString::number(rate);
}

SetCompresionRate::SetCompresionRate()
    : SettingsCommand(new qel::main::CommandDescriptor(
                          QStringLiteral("Sets the compression rate for the project files when saving"), CommandName),
                      new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu,
                                                          QObject::tr("Project"), 10, CommandName,
                                                          QObject::tr("The compression rate for saving projects")))
{
    // The map sorts by text, and as each text starts with its own digit the entries still run from
    // 0 to 9.
    std::map<QString, int> table;
    for (int rate = 0; rate <= 9; ++rate)
        table.emplace(rateText(rate), rate);
    // The parameter receives a plain pointer to the factory, while mp_Factory keeps the ownership.
    mp_Factory.reset(new qel::main::ComboBoxParameterPanelFactory(table));
    auto *rate = new qel::main::Parameter<int>(QStringLiteral("rate"), QStringLiteral("0-9"), QString(), true,
                                               mp_Factory.get());
    // Preselects the current setting.
    rate->setDefaultParameterForDefaultGUI(rateText(qelSettings()->value(SettingKey, 9).toInt()));
    qel::main::ParameterSet set(0, QObject::tr("Compression rate"));
    set.addParameter(rate);
    addParameterSet(set);
}

SetCompresionRate::~SetCompresionRate() = default;

void SetCompresionRate::execute()
{
    int rate = 0;
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    if (!set || set->isEmpty() || !qel::main::CommandParameters(*this).read(QStringLiteral("rate"), rate)) {
        toConsole(QObject::tr("Parameter failure"));
        QEL_THROW(QStringLiteral("Parameter failure"));
    }
    // One comparison covers both ends: -1 turns into a huge unsigned value and is refused just
    // like 10.
    if (unsigned(rate) > 9u) {
        toConsole(QObject::tr("The compression rate can only be between 0 and 9 (inclusive)"));
        QEL_THROW(QStringLiteral("The compression rate can only be between 0 and 9 (inclusive)"));
    }
    qelSettings()->setValue(SettingKey, rate);
    // The preselection was set once in the constructor, so it is renewed here for the next time
    // this instance's panel is built.
    if (qel::main::AbstractParameter *parameter = getParameterSets().front().getParameter(0))
        parameter->setDefaultParameterForDefaultGUI(rateText(rate));
    // Comes after the value is stored, so that whoever reacts to it can read the new rate.
    announceChange();
}

} // namespace project
} // namespace commands
} // namespace qel
