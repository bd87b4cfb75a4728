// Level of detail on a jaw-like mesh: our quadric edge-collapse simplification as "setlod"
// runs it (copy of the loaded mesh, quadrics and heap, rounds of 0.1 s, writing back),
// beside meshoptimizer's meshopt_simplify on the same indexed triangles in the same run,
// its error bound open so that it goes for the same face count.
//
// For the fractions 0.5 and 0.1 (medians of three runs of each, taken by turns): time per
// phase, peak resident memory above the start,
// the face counts both reach, and the one-sided distances original -> simplified and
// simplified -> original (max and mean, exact distances to the nearest face of the other
// mesh, at vertices, face centres and edge midpoints) of both results.
// Also how long an abort takes to be noticed in the copy, while quadrics and heap are
// built, and between rounds.
//
// Usage: lod_bench [faces]        (default 1,000,000)

#include "tests/tessik/SurfaceDistance.h"

#include "bench/JawGrid.h"
#include "bench/ProcStatus.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "tessik/simplify/MeshCopy.h"
#include "tessik/simplify/QuadricSimplifier.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using qel::scene::CMeshO;
using Clock = std::chrono::steady_clock;

using bench::resetPeak;
using bench::statusBytes;

namespace {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

CMeshO jaw(long faces)
{
    CMeshO m;
    bench::fillJawGrid(m, int(std::sqrt(double(faces) / 2.0)));
    qel::scene::mesh::updateVertexNormalsNormalizedFaceNormalized(m);
    qel::scene::mesh::updateBoundingBox(m);
    qel::scene::mesh::updateTopology(m);
    return m;
}

struct OurRun
{
    double copyMs = 0, initMs = 0, roundsMs = 0, finishMs = 0, longestRoundMs = 0;
    int faces = 0;
    long long peakBytes = 0;
};

int targetOf(int faces, double fraction)
{
    const double wanted = std::ceil(double(faces) * fraction);
    return std::max(2, wanted >= double(faces) ? faces : int(wanted));
}

OurRun ours(const CMeshO &loaded, double fraction, CMeshO &copy)
{
    OurRun run;
    const long long before = statusBytes("VmRSS");
    resetPeak();
    Clock::time_point t = Clock::now();
    qel::lod::simplify::copyForSimplification(loaded, copy, nullptr);
    run.copyMs = msSince(t);
    const int target = targetOf(copy.fn, fraction);
    t = Clock::now();
    qel::lod::simplify::QuadricSimplifier simplifier(copy);
    simplifier.init();
    simplifier.setTargetFaces(target);
    simplifier.setTimeBudget(0.1);
    run.initMs = msSince(t);
    t = Clock::now();
    for (;;) {
        const Clock::time_point round = Clock::now();
        const bool more = simplifier.doOptimization();
        run.longestRoundMs = std::max(run.longestRoundMs, msSince(round));
        if (!more || simplifier.faceCount() <= target)
            break;
    }
    run.roundsMs = msSince(t);
    t = Clock::now();
    simplifier.finish();
    run.finishMs = msSince(t);
    run.faces = copy.fn;
    run.peakBytes = std::max(0LL, statusBytes("VmHWM") - before);
    return run;
}

/// How long a step goes on after the abort flag is set a quarter of its usual time into
/// it; -1 when it ended before the flag was set.
template <typename Step>
double abortLatencyMs(double usualMs, Step step)
{
    std::atomic<bool> abort{false};
    Clock::time_point setAt;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(usualMs / 4));
        setAt = Clock::now();
        abort = true;
    });
    step(&abort);
    const Clock::time_point stopped = Clock::now();
    aborter.join();
    return stopped < setAt ? -1.0 : std::chrono::duration<double, std::milli>(stopped - setAt).count();
}

constexpr int Rounds = 3;

} // namespace

int main(int argc, char **argv)
{
    const long faces = argc > 1 ? std::atol(argv[1]) : 1000000;
    const CMeshO loaded = jaw(faces);
    const surfacedistance::IndexedMesh original = surfacedistance::fromMesh(loaded);
    const std::vector<float> positions(original.xyz.begin(), original.xyz.end());
    // At a million faces every 16th sample point is measured (about 280,000 per direction).
    const std::size_t stride = loaded.fn > 200000 ? 16 : 1;
    std::printf("jaw-like mesh: %d faces, %d vertices; distances in mm over every %zu-th sample point\n", loaded.fn,
                loaded.vn, stride);

    for (double fraction : {0.5, 0.1}) {
        // Ours and meshoptimizer by turns, three times each: the machine is shared, and the
        // medians of the same rounds are compared.
        CMeshO copy;
        std::vector<OurRun> runs;
        std::vector<double> referenceMs;
        std::vector<unsigned int> reference;
        long long referencePeak = 0;
        const int target = targetOf(loaded.fn, fraction);
        for (int round = 0; round < Rounds; ++round) {
            copy = CMeshO();
            runs.push_back(ours(loaded, fraction, copy));

            reference.assign(original.corners.size(), 0);
            const long long before = statusBytes("VmRSS");
            resetPeak();
            const Clock::time_point t = Clock::now();
            float error = 0;
            reference.resize(meshopt_simplify(reference.data(), original.corners.data(), original.corners.size(),
                                              positions.data(), original.vertexCount(), 3 * sizeof(float),
                                              std::size_t(target) * 3, FLT_MAX, 0, &error));
            referenceMs.push_back(msSince(t));
            referencePeak = std::max(0LL, statusBytes("VmHWM") - before);
        }
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        auto medianOf = [&](double OurRun::*field) {
            std::vector<double> values;
            for (const OurRun &r : runs)
                values.push_back(r.*field);
            return median(values);
        };
        std::vector<double> totals;
        for (const OurRun &r : runs)
            totals.push_back(r.copyMs + r.initMs + r.roundsMs + r.finishMs);
        const double total = median(totals);
        const double referenceMedian = median(referenceMs);
        const OurRun &run = runs.back();

        std::printf("\n== fraction %.1f (target %d faces), medians of %d runs each\n", fraction, target, Rounds);
        std::printf("ours: copy %.0f ms, quadrics and heap %.0f ms, rounds %.0f ms (longest %.0f ms), "
                    "writing back %.0f ms; total %.0f ms (runs %.0f to %.0f); peak %.0f MiB above the start; %d faces\n",
                    medianOf(&OurRun::copyMs), medianOf(&OurRun::initMs), medianOf(&OurRun::roundsMs),
                    medianOf(&OurRun::longestRoundMs), medianOf(&OurRun::finishMs), total,
                    *std::min_element(totals.begin(), totals.end()), *std::max_element(totals.begin(), totals.end()),
                    double(run.peakBytes) / 1048576.0, run.faces);
        std::printf("meshopt_simplify: %.0f ms (runs %.0f to %.0f); peak %.0f MiB; %zu faces\n", referenceMedian,
                    *std::min_element(referenceMs.begin(), referenceMs.end()),
                    *std::max_element(referenceMs.begin(), referenceMs.end()), double(referencePeak) / 1048576.0,
                    reference.size() / 3);
        std::printf("ratio total / meshoptimizer: %.2f\n", total / referenceMedian);

        const surfacedistance::IndexedMesh oursIndexed = surfacedistance::fromMesh(copy);
        surfacedistance::IndexedMesh referenceIndexed;
        referenceIndexed.xyz = original.xyz;
        referenceIndexed.corners.assign(reference.begin(), reference.end());
        const auto oTo = surfacedistance::oneSided(original, oursIndexed, stride);
        const auto oFrom = surfacedistance::oneSided(oursIndexed, original, stride);
        const auto rTo = surfacedistance::oneSided(original, referenceIndexed, stride);
        const auto rFrom = surfacedistance::oneSided(referenceIndexed, original, stride);
        std::printf("original -> simplified: max %.5f / %.5f, mean %.6f / %.6f (ours / meshoptimizer)\n", oTo.max,
                    rTo.max, oTo.mean, rTo.mean);
        std::printf("simplified -> original: max %.5f / %.5f, mean %.6f / %.6f (ours / meshoptimizer)\n", oFrom.max,
                    rFrom.max, oFrom.mean, rFrom.mean);
        if (fraction == 0.1) {
            const double inCopy = abortLatencyMs(run.copyMs, [&loaded](const std::atomic<bool> *abort) {
                CMeshO partial;
                qel::lod::simplify::copyForSimplification(loaded, partial, abort);
            });
            CMeshO fresh;
            qel::lod::simplify::copyForSimplification(loaded, fresh, nullptr);
            const double inInit = abortLatencyMs(run.initMs, [&fresh](const std::atomic<bool> *abort) {
                qel::lod::simplify::QuadricSimplifier simplifier(fresh);
                simplifier.init(abort);
            });
            std::printf("abort noticed after: %.2f ms in the copy, %.2f ms while quadrics and heap are built, "
                        "at most one round (%.0f ms) between rounds\n",
                        inCopy, inInit, run.longestRoundMs);
        }
    }
    return 0;
}
