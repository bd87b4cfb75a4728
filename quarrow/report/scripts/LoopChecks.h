#pragma once

#include "quarrow/QuarrowExport.h"

#include <QString>

namespace qel {
namespace diagram {
namespace report {

/// Qt Script tells an engine agent about every statement and call, except in a loop whose
/// body runs no statement (`while (x) {}`): such a loop would never see the run's time
/// budget. Before a form script runs, every `while`, `do … while` and three-part `for`
/// head is made to call a function once per round, so the agent sees each round:
///   while (C)         ->  while (check(), C)
///   for (A; B; C)     ->  for (A; check(), B; C)      (an empty B becomes `check(), true`)
/// `for … in` is left alone (it ends by itself). The rewrite only inserts text inside the
/// heads: lines and everything else stay as they were, and a loop's value and effects
/// are unchanged. Strings, comments and regular expressions are skipped; a text the
/// scanner cannot follow comes back with fewer insertions, never broken.
namespace loopchecks {
QUARROW_EXPORT QString instrument(const QString &code, const QString &checkFunction);
}

} // namespace report
} // namespace diagram
} // namespace qel
