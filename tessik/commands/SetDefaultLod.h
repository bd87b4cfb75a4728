#pragma once

#include "tessik/TessikExport.h"

#include "kernel/main/commands/SettingsCommand.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

class QSlider;

namespace qel {
namespace main {
class SliderParameterPanelFactory;
}
namespace scene {
class SceneElement;
}
namespace commands {
namespace lod {

/// "setdefaultlod": the level (per mill, 1 to 1000) that every mesh model gets when it
/// is added to the scene, kept in "settings/defaultlod" (1000: no simplification).
///
/// The first instance hooks applyDefaultLod into the global scene's adding of mesh
/// models; models already in the scene keep what they show.
class TESSIK_EXPORT SetDefaultLod : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetDefaultLod)

public:
    static const QString CommandName;
    static const QString SettingKey;
    static bool m_Registered;

    SetDefaultLod();
    ~SetDefaultLod() override;

    void execute() override;

    /// A horizontal slider over 1 to 1000 at the stored level, ticks every 100 below the
    /// groove; the panel takes it over.
    QSlider *createSlider();
    /// Runs "setlod" with the default level on a mesh model about to join the scene and
    /// waits for it, in the adding thread. Nothing at the level 1000. Static: the scene
    /// keeps the hook for its whole life, longer than the instance that registered it.
    static void applyDefaultLod(qel::scene::SceneElement *element);

    static qel::main::Command *create();

private:
    std::unique_ptr<qel::main::SliderParameterPanelFactory> mp_SliderFactory;
};

} // namespace lod
} // namespace commands
} // namespace qel
