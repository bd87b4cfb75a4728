#pragma once

#include "kernel/main/commands/SettingsCommand.h"
#include "kernel/main/panels/PanelFactory.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "settransformspeed": sets the mouse speeds of interactive transforms (settings/wheelspeed, settings/leftrightspeed, settings/rightspeed, settings/midspeed).
/// Bad input never reaches the settings; after a stored value "SETTINGS_CHANGED" follows
/// while the command announces. Not undoable.
class OSTREL_EXPORT SetTransformSpeed : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetTransformSpeed)

public:
    static const char *const CommandName;
    static bool m_registered;

    SetTransformSpeed();
    ~SetTransformSpeed() override;
    void execute() override;

    static qel::main::Command *create();

    /// The panel of the command's first set: a TransformWidget (made in the GUI part).
    class OSTREL_EXPORT TransformPanelFactory : public qel::main::PanelFactory
    {
    public:
        explicit TransformPanelFactory(SetTransformSpeed *command) : mp_Command(command) {}
        QWidget *createPanel(qel::main::ParameterSet *set) override;

    private:
        SetTransformSpeed *mp_Command; ///< the owner
    };

private:
    /// Owned; installed on the first parameter set (and shared by its copies).
    TransformPanelFactory *mp_PanelFactory;
};

} // namespace scene
} // namespace commands
} // namespace qel
