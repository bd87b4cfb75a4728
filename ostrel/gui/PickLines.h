#pragma once

#include "ostrel/OstrelExport.h"

#include <QString>

#include <functional>

namespace qel {
namespace main {
class Command;
}
namespace scene {
class SceneElement;
}
namespace gui {
/// The script lines that views and the scene tree hand to the framework. Every element
/// name goes through the one quoting helper, so a name can never change which command
/// runs or what its arguments are.
namespace picklines {

/// command([name]): select one element.
OSTREL_EXPORT QString elementLine(const QString &command, const QString &name);
/// command(name,face): a face of a mesh element.
OSTREL_EXPORT QString faceLine(const QString &command, const QString &name, long long face);
/// command(name,[x,y,z],face): a picked point, coordinates at Qt's default precision.
OSTREL_EXPORT QString pointLine(const QString &command, const QString &name, double x, double y, double z,
                                long long face);
/// transform(name,[16 entries]): the element's transform in storage order, 16 digits.
OSTREL_EXPORT QString transformLine(const qel::scene::SceneElement &element);

/// Hands a line built from a user action to the framework (execution mode 0, recorded
/// in macros); true when it was understood and started.
OSTREL_EXPORT bool run(const QString &line);
/// Hands a command made for a user action to the command processor (its own execution
/// mode, recorded in macros), which takes it over; true when it was started. With a
/// runner installed the runner gets the command's script line and the command is deleted.
OSTREL_EXPORT bool runCommand(qel::main::Command *command);
/// Takes the lines instead of the framework while installed (null restores it); lets
/// tests see exactly what a view or the tree produced.
using Runner = std::function<bool(const QString &)>;
OSTREL_EXPORT void setRunner(Runner runner);

} // namespace picklines
} // namespace gui
} // namespace qel
