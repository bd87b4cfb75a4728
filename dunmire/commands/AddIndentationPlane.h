#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/main/commands/Command.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace indentation {

/// "addindentationplane": adds a new indentation plane named "IndentationPlane" to the
/// global scene (a free name when that one is taken). No parameters; runs in a command
/// thread; fails (throws) without a global scene.
class DUNMIRE_EXPORT AddIndentationPlane : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddIndentationPlane)

public:
    static const QString CommandName; ///< "addindentationplane"

    AddIndentationPlane();
    ~AddIndentationPlane() override;

    void execute() override;
    static qel::main::Command *create();
};

} // namespace indentation
} // namespace commands
} // namespace qel
