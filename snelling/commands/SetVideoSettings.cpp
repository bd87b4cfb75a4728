/*
 * Builds a settings command whose one parameter set mirrors four stored video settings. The
 * constructor reads the stored values to preset the input fields, while the chunk size gets its
 * value from a slider made on demand. When run, execute takes the selected parameters, brings the
 * numbers into range, writes them to the settings and copies them back into the parameter defaults
 * before announcing the change.
 */
#include "snelling/commands/SetVideoSettings.h"
#include "ostrel/commands/Refusal.h"

#include "snelling/gui/GrabDialogs.h"
#include "snelling/video/VideoSettings.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/SliderParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"

#include <QSettings>

#include <algorithm>

namespace qel {
namespace commands {
namespace grab {

using qel::grab::video::VideoSettings;

namespace {

// These names serve both to declare the parameters in the constructor and to look them up in
// execute, so each name has one definition for both uses.
const QString ChunkSizeParameter = QStringLiteral("max. tempfile-size (MB)");
const QString FpsParameter = QStringLiteral("fps");
const QString BitrateParameter = QStringLiteral("bitrate");
const QString MemoryParameter = QStringLiteral("use memory buffer");

} // namespace

const QString SetVideoSettings::CommandName = QStringLiteral("setvideosettings");
// Runs during static initialization, so the command is registered when the module is loaded,
// without an explicit call.
bool SetVideoSettings::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetVideoSettings::create);

qel::main::Command *SetVideoSettings::create()
{
    return new SetVideoSettings();
}

SetVideoSettings::SetVideoSettings()
    : SettingsCommand(new qel::main::CommandDescriptor(QStringLiteral("Sets the video settings"), CommandName)),
      mp_SliderFactory(new qel::main::SliderParameterPanelFactory([this] { return createSlider(); }))
{
    addCommandGUIDescriptor(new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu,
                                                                tr("Grab"), 10, CommandName, tr("Video settings")));
    const VideoSettings stored = VideoSettings::read();
    qel::main::ParameterSet set(0, tr("Video"));
    set.addParameter(new qel::main::Parameter<int>(ChunkSizeParameter, QStringLiteral("The max. filesize of a temp. encoding chunk"),
                                                   QString(), true, mp_SliderFactory.get()));
    auto *fps = new qel::main::Parameter<int>(FpsParameter, QStringLiteral("Frames per second"));
    fps->setDefaultParameterForDefaultGUI(QString::number(stored.framesPerSecond));
    set.addParameter(fps);
    auto *bitrate = new qel::main::Parameter<int>(BitrateParameter, QStringLiteral("Target bitrate in kbps"));
    bitrate->setDefaultParameterForDefaultGUI(QString::number(stored.kilobitsPerSecond));
    set.addParameter(bitrate);
    auto *memory = new qel::main::Parameter<bool>(
        MemoryParameter, QStringLiteral("If enabled (1=true, 0=false) memory will be used first to buffer temporary data"));
    memory->setDefaultParameterForDefaultGUI(stored.useMemoryAsBuffer ? QStringLiteral("1") : QStringLiteral("0"));
    set.addParameter(memory);
    addParameterSet(set);
}

SetVideoSettings::~SetVideoSettings() = default;

// Reads the settings anew on each call, so a slider created after a run starts at the chunk size
// that run stored.
QSlider *SetVideoSettings::createSlider()
{
    return qel::grab::gui::createChunkSizeSlider(VideoSettings::read().tempFileSizeMB);
}

void SetVideoSettings::execute()
{
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    qel::main::CommandParameters parameters(*this);
    int chunkSize = 0;
    int fps = 0;
    int kbps = 0;
    bool memory = true;
    // The reads stop at the first failure, and no setting is written until all four values are
    // there.
    if (set == nullptr || set->getParameterSetId() != 0 || !parameters.read(ChunkSizeParameter, chunkSize)
        || !parameters.read(FpsParameter, fps) || !parameters.read(BitrateParameter, kbps)
        || !parameters.read(MemoryParameter, memory)) {
        qel::commands::scene::refuse("snelling/commands/setvideosettings", QStringLiteral("Parameter failure"));
    }
    // Examples: a chunk size of 0 becomes 1 and 5000 becomes 1000; a bit rate of 50 becomes 100.
    // Frame rate and bit rate have no upper limit here.
    chunkSize = std::min(std::max(chunkSize, 1), 1000);
    fps = std::max(fps, 1);
    kbps = std::max(kbps, 100);

    QSettings *settings = qelSettings();
    settings->setValue(VideoSettings::TempFileSizeKey, chunkSize);
    settings->setValue(VideoSettings::FramesPerSecondKey, fps);
    settings->setValue(VideoSettings::KilobitsPerSecondKey, kbps);
    settings->setValue(VideoSettings::UseMemoryKey, memory);
    // The indices 0 to 3 follow the order of the addParameter calls in the constructor; reordering
    // those calls means changing these too. The defaults take the clamped values, so they match
    // what was just stored.
    qel::main::ParameterSet &own = getParameterSets().front();
    own.getParameter(0)->setDefaultParameterForDefaultGUI(QString::number(chunkSize));
    own.getParameter(1)->setDefaultParameterForDefaultGUI(QString::number(fps));
    own.getParameter(2)->setDefaultParameterForDefaultGUI(QString::number(kbps));
    own.getParameter(3)->setDefaultParameterForDefaultGUI(memory ? QStringLiteral("1") : QStringLiteral("0"));
    announceChange();
}

} // namespace grab
} // namespace commands
} // namespace qel
