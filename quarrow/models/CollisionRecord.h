#pragma once

#include "quarrow/QuarrowExport.h"

namespace qel {
namespace diagram {
namespace report {
class TableRecord;
}
namespace model {

/// The collision results as the data record of a report form, read by its scripts (the
/// shipped "masterdetails.qjs" lays out one copy of a defaults section per detail record):
/// - the record: "models" (models taking part), "timesteps" (time steps of the results),
///   "date" (today, ISO 8601);
/// - one detail record per collision group of each model's last time step, models in the
///   controller's order: "model", "group", "timestep", "area" (in the collision window's
///   unit, six significant digits), "unit", "faces"; at most MaxDetailRecords of them (a report run makes at most
///   that many elements anyway).
/// Read on the application thread (waited for from others) under the controller's GUI
/// delete lock and each model's step lock, as the collision window reads the results; a
/// lock that is not free at once (a pass or an edit changing the results) leaves those
/// results out, logged, so the application thread never waits for background work. A new
/// record each call, owned by the caller (counted).
class QUARROW_EXPORT CollisionRecord
{
public:
    static constexpr int MaxDetailRecords = 10000;

    static report::TableRecord *make();
    /// Makes every form without a record of its own read the collision results when it is
    /// shown, printed or exported (Form::setRecordProvider); false removes that again.
    static void install(bool on);
};

} // namespace model
} // namespace diagram
} // namespace qel
