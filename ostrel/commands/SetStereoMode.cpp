/*
 * Keeps the stereo mode and the disparity in the application settings and offers both in one
 * parameter set. The constructor reads the stored pair, replaces values it can't use and shows the
 * result as the panel defaults. When the command runs, both parameters are read first; each
 * acceptable value is then stored and its panel default moved along with it. A single announcement
 * follows if at least one value was stored, and nothing here touches a view directly.
 */
#include "ostrel/commands/SetStereoMode.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "kernel/main/panels/SliderParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Logger.h"

#include <QSettings>

#include <map>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/setstereomode";
const QString ModeKey = QStringLiteral("settings/stereomode");
const QString DisparityKey = QStringLiteral("settings/stereodisparity");
QString modeName() { return SetStereoMode::tr("Stereo Mode"); }
QString disparityName() { return SetStereoMode::tr("Disparity"); }

// The map sorts by caption, not by number: iteration gives None (0), Red/Blue (2), Red/Cyan (1).
// Code that needs a mode must use the mapped value, not the position.
const std::map<QString, int> &modes()
{
    static const std::map<QString, int> table{
        {QStringLiteral("None"), 0}, {QStringLiteral("Red/Cyan"), 1}, {QStringLiteral("Red/Blue"), 2}};
    return table;
}

// Searches the table backwards, from number to caption: 2 gives "Red/Blue". A number outside the
// table gives a null string, so both callers bring the mode into 0 to 2 first.
QString captionOf(int mode)
{
    for (const auto &entry : modes())
        if (entry.second == mode)
            return entry.first;
    return QString();
}
} // namespace

const char *const SetStereoMode::CommandName = "setstereomode";
bool SetStereoMode::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetStereoMode::create);

qel::main::Command *SetStereoMode::create()
{
    return new SetStereoMode();
}

SetStereoMode::SetStereoMode()
    : qel::main::SettingsCommand(
          new qel::main::CommandDescriptor(QStringLiteral("Sets the stereo mode"), QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Scene"), 20,
                                              QString::fromLatin1(CommandName), tr("The stereo mode to render the scene"))),
      mp_ModePanelFactory(new qel::main::ComboBoxParameterPanelFactory(modes())),
      // Tenths of the disparity, 0.0 to 10.0.
      mp_DisparityPanelFactory(new qel::main::SliderParameterPanelFactory(0, 100, 1))
{
    QSettings *settings = qelSettings();
    int mode = settings->value(ModeKey, 0).toInt();
    // An unknown mode is also corrected in the settings, so a stored 7 becomes 0 there and not
    // just in this panel.
    if (mode < 0 || mode > 2) {
        mode = 0;
        settings->setValue(ModeKey, mode);
    }
    float disparity = settings->value(DisparityKey, 0.6).toFloat();
    if (disparity < 0.0f) {
        disparity = 0.6f;
        settings->setValue(DisparityKey, double(disparity));
    }
    qel::main::ParameterSet set(0, tr("Stereo options"));
    auto *modeParameter = new qel::main::Parameter<int>(modeName(), tr("The stereo mode to render the scene"), QString(),
                                                        true, mp_ModePanelFactory);
    // The combo box default is given as a caption, not as the mode number.
    modeParameter->setDefaultParameterForDefaultGUI(captionOf(mode));
    auto *disparityParameter = new qel::main::Parameter<double>(disparityName(), tr("The disparity of the view"),
                                                                QString(), true, mp_DisparityPanelFactory);
    // Six significant digits hide the rounding of the float: 0.6f widened to double is about
    // 0.60000002, but the text is "0.6".
    disparityParameter->setDefaultParameterForDefaultGUI(QString::number(double(disparity), 'g', 6));
    // The order matters: execute updates the defaults by position, mode at 0 and disparity at 1.
    set.addParameter(modeParameter);
    set.addParameter(disparityParameter);
    addParameterSet(set);
}

SetStereoMode::~SetStereoMode()
{
    // The parameters were given pointers to the two factories, so they are dropped before the
    // factories are deleted.
    getParameterSets().clear();
    delete mp_ModePanelFactory;
    delete mp_DisparityPanelFactory;
}

void SetStereoMode::execute()
{
    qel::main::CommandParameters parameters(*this);
    int mode = 0;
    double disparity = 0.0;
    // Both values are read before the first write, so a refusal here leaves the settings as they
    // were.
    if (parameters.setId() != 0 || !parameters.read(modeName(), mode) || !parameters.read(disparityName(), disparity)) {
        refuse(Category, QStringLiteral("Parameter failure"));
    }
    qel::main::ParameterSet &set = getParameterSets().front();
    bool stored = false;
    // Each value is judged on its own. Mode 5 with disparity 0.8 stores just the disparity and
    // still announces; mode 5 with disparity 0 stores nothing and ends without an announcement.
    if (mode >= 0 && mode <= 2) {
        qelSettings()->setValue(ModeKey, mode);
        set.getParameter(0)->setDefaultParameterForDefaultGUI(captionOf(mode));
        stored = true;
    }
    if (disparity > 0.0) {
        qelSettings()->setValue(DisparityKey, disparity);
        set.getParameter(1)->setDefaultParameterForDefaultGUI(QString::number(disparity, 'g', 6));
        stored = true;
    }
    if (stored)
        announceChange();
}

} // namespace scene
} // namespace commands
} // namespace qel
