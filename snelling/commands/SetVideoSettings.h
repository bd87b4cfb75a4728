#pragma once

#include "snelling/SnellingExport.h"

#include "kernel/main/commands/SettingsCommand.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

class QSlider;

namespace qel {
namespace main {
class SliderParameterPanelFactory;
}
namespace commands {
namespace grab {

/// "setvideosettings": the chunk size limit (1 to 1000 MB), frames per second (at least
/// 1), bit rate (at least 100 kbps) and whether chunks stay in memory first, stored in the
/// settings a recording reads when it starts. Out-of-range values are brought into range.
class SNELLING_EXPORT SetVideoSettings : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetVideoSettings)

public:
    static const QString CommandName;
    static bool m_Registered;

    SetVideoSettings();
    ~SetVideoSettings() override;

    void execute() override;

    /// A horizontal slider over 1 to 1000 at the stored chunk size; the panel takes it.
    QSlider *createSlider();

    static qel::main::Command *create();

private:
    std::unique_ptr<qel::main::SliderParameterPanelFactory> mp_SliderFactory;
};

} // namespace grab
} // namespace commands
} // namespace qel
