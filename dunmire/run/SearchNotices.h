#pragma once

#include "dunmire/DunmireExport.h"

#include <QString>

#include <cstddef>

namespace qel {
namespace indentation {

/// What a search tells the user besides its results: the collision time steps it cleared
/// before it ran, and that it found no placement. The texts are shared by the console and
/// the result window.

/// "The indentation search cleared N collision time steps; ...": which savepoint brings
/// them back (savepointKept false: the savepoint was not made, nothing does).
DUNMIRE_EXPORT QString clearedStepsText(std::size_t cleared, const QString &savepoint, bool savepointKept);

/// That no placement of the job's grid met the search's conditions.
DUNMIRE_EXPORT QString noPlacementText();

/// Appends the text to the output console as plain text; any thread.
DUNMIRE_EXPORT void tellConsole(const QString &text);

} // namespace indentation
} // namespace qel
