/*
 * Keeps the default background colour of the scene views in the settings. The constructor reads
 * the stored colour to prefill the parameter, and execute() validates a new one, stores it,
 * refreshes the prefilled value and announces the change last. That order matters, as whoever
 * reacts to the announcement can then read the new colour from the settings.
 */
#include "ostrel/commands/SetBackgroundColor.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/QColorParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Logger.h"

#include <QColor>
#include <QSettings>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/setbackgroundcolor";
const QString Key = QStringLiteral("settings/scenedefaultbackgroundcolor");
const QString DefaultColor = QStringLiteral("#4c4c4c");
QString colorName() { return SetBackgroundColor::tr("Background Color"); }
} // namespace

const char *const SetBackgroundColor::CommandName = "setbackgroundcolor";
bool SetBackgroundColor::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetBackgroundColor::create);

qel::main::Command *SetBackgroundColor::create()
{
    return new SetBackgroundColor();
}

SetBackgroundColor::SetBackgroundColor()
    : qel::main::SettingsCommand(
          new qel::main::CommandDescriptor(QStringLiteral("Sets the background color"), QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Scene"), 10,
                                              QString::fromLatin1(CommandName),
                                              tr("The background color of the scene views"))),
      mp_PanelFactory(new qel::main::QColorParameterPanelFactory())
{
    QSettings *settings = qelSettings();
    QString stored = settings->value(Key, DefaultColor).toString();
    // Repairs an unusable entry at once: a stored "nocolor" is replaced by #4c4c4c both here and
    // in the settings, so the text passed on below can be parsed.
    if (!QColor::isValidColor(stored)) {
        stored = DefaultColor;
        settings->setValue(Key, stored);
    }
    qel::main::ParameterSet set(0, tr("Scene attributes"));
    auto *color = new qel::main::Parameter<QColor>(colorName(), tr("The background color of the scene views"),
                                                   QString(), true, mp_PanelFactory);
    color->setDefaultParameterForDefaultGUI(stored);
    set.addParameter(color);
    addParameterSet(set);
}

SetBackgroundColor::~SetBackgroundColor()
{
    // The parameter holds a pointer to the panel factory. The base class destructor runs after
    // this one, so leaving the sets to it would let them outlive the factory.
    getParameterSets().clear();
    delete mp_PanelFactory;
}

void SetBackgroundColor::execute()
{
    qel::main::CommandParameters parameters(*this);
    QColor color;
    if (parameters.setId() != 0 || !parameters.read(colorName(), color)) {
        refuse(Category, QStringLiteral("Parameter failure"));
    }
    // An invalid QColor still has a name, #000000, so without this test it would be stored as
    // black.
    if (!color.isValid()) {
        refuse(Category, QStringLiteral("Invalid colorname specified"));
    }
    // name() gives the form #rrggbb without alpha, so pure red is stored as #ff0000.
    const QString name = color.name();
    qelSettings()->setValue(Key, name);
    getParameterSets().front().getParameter(0)->setDefaultParameterForDefaultGUI(name);
    announceChange();
}

} // namespace scene
} // namespace commands
} // namespace qel
