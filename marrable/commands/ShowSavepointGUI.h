#pragma once

#include "marrable/MarrableExport.h"

#include "kernel/main/commands/Command.h"

#include <QObject>

namespace qel {
namespace commands {
namespace history {

/// "showsavepoints": hides the dock with the savepoint panel when it is visible, and
/// otherwise shows and raises it. The dock is made on the first run and lives as long as
/// any instance of the command; the menu action is checkable from the start and its check
/// mark follows the dock's visibility.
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
