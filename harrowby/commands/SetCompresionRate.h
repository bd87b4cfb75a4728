#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/main/commands/SettingsCommand.h"

#include <memory>

namespace qel {
namespace main {
class ComboBoxParameterPanelFactory;
}
namespace commands {
namespace project {

/// "setcompressionrate": the compression level (0 to 9) of saved projects, kept in the
/// application setting "settings/compressionrate" (default 9).
class HARROWBY_EXPORT SetCompresionRate : public qel::main::SettingsCommand
{
public:
    static const QString CommandName;
    static bool m_Registered;

    SetCompresionRate();
    ~SetCompresionRate() override;

    void execute() override;

    /// The combo box text that stands for a rate.
    static QString rateText(int rate);
    static qel::main::Command *create();

private:
    std::unique_ptr<qel::main::ComboBoxParameterPanelFactory> mp_Factory;
};

} // namespace project
} // namespace commands
} // namespace qel
