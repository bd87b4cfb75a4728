#pragma once

#include "dunmire/DunmireExport.h"
#include "dunmire/grid/ShieldInfo.h"
#include "dunmire/jobs/GridJob.h"

#include "kernel/main/commands/Command.h"

#include <QCoreApplication>

#include <map>
#include <set>
#include <vector>

namespace qel {
namespace main {
class CastClass;
}
namespace commands {
namespace indentation {

/// "refine" ("Refine all": the best results of a job; "Refine predefined points": the
/// results at the given places of its area ranking): for each of the top entries a small
/// grid around the entry's position, direction and self angle is run as a job of its own
/// through the grid-job manager; the results of an iteration are collected, the best per
/// position kept, and the next iteration refines them with smaller steps. The results
/// become new jobs "Iteration: <i> <time>" in the manager's list (only the last one while
/// "settings/showonlylastrefineresult" is on). The refined job is not changed and cannot
/// be deleted while it is refined.
///
/// Refusals log their reason and fail the line before anything is locked; the scene's locks
/// are released on every way out. Ownership: entries and vectors taken from the sub-jobs
/// belong to the run until a result job takes them; what none takes is freed at the end.
/// Thread: its own (mode 3).
class DUNMIRE_EXPORT Refine : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(Refine)

public:
    static const QString CommandName; ///< "refine"
    /// The most iterations a run takes; more are refused.
    static constexpr int MaxIterations = 100;

    Refine();
    ~Refine() override;

    void execute() override;
    static qel::main::Command *create();

    using Entry = qel::indentation::GridJob::GridResultEntry;
    /// The next iteration's entries: the working list by area (greater first, stable),
    /// one per position key; at the key of an entry refined in this iteration (used) an
    /// entry of another info text stays only when its area rounded to 4 decimals is greater.
    static qel::indentation::GridJob::ResultList selectNext(qel::indentation::GridJob::ResultList working,
                                                            const std::map<QString, Entry *> &used);

private:
    using Vector4 = qel::indentation::GridJob::Vector4;

    struct Settings
    {
        int iterations = 2;
        double degreeStepping = 5;
        double degreeReduction = 0.2;
        double selfStepping = 2;
        double selfReduction = 0.2;
        double distanceReduction = 0.5;
        int topUsage = 5;
        int distanceMultiplier = 2;
        int degreeMultiplier = 2;
        int selfMultiplier = 2;
    };
    /// What one run holds: the sub-jobs of the iteration, the entries and vectors taken
    /// from them and not yet given to a result job.
    struct Run;

    /// The sub-job's grid around the entry, or null when the entry has no place.
    qel::indentation::Grid *refineGrid(const Entry *entry, const Settings &settings, double d, double s, double r,
                                       qel::indentation::ShieldInfo &shield, const qel::indentation::GridJob *job);

    qel::main::CastClass *mp_EntriesCastClass;
};

} // namespace indentation
} // namespace commands
} // namespace qel
