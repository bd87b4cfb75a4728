#pragma once

#include "marrable/MarrableExport.h"

#include "kernel/main/commands/Command.h"

#include <QObject>

namespace qel {
namespace commands {
namespace history {

/// "showsavepoints": shows or hides the dock with the savepoint panel. The dock is made
/// on the first run and lives as long as any instance of the command.
class MARRABLE_EXPORT ShowSavepointGUI : public QObject, public qel::main::Command
{
    Q_OBJECT
public:
    ShowSavepointGUI();
    ~ShowSavepointGUI() override;

    void execute() override;

    static const bool s_Registered;
};

} // namespace history
} // namespace commands
} // namespace qel
