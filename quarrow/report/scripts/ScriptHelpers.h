#pragma once

#include "quarrow/QuarrowExport.h"

class QScriptEngine;

namespace qel {
namespace diagram {
namespace report {

/// The helper functions of report scripts: "__myObject__" with "toCurrency",
/// "formatDate", "nl2br" and "numberFormat", and the level-0 script that puts them on
/// Number, Date and String.
namespace scripthelpers {
QUARROW_EXPORT void registerHelpers(QScriptEngine *engine);
}

} // namespace report
} // namespace diagram
} // namespace qel
