// Detection passes between two generated jaw-like meshes in contact.
//
// 1. Whole detection passes (the "detectcollision" command with the default handler,
//    octrees + kd-trees, and the collision groups of the new time step) on jaws of 50k,
//    200k and 1M faces each (or the sizes given), collision distance 0.2 mm, two workloads:
//    - cusped: the upper jaw moves 20 steps of 0.02 mm towards the lower one, from a gap
//      of 0.15 mm into an overlap of 0.25 mm, so every step has contacts and the deeper
//      ones large regions;
//    - grazing: two sheets whose flat facets face each other 0.05 mm apart in ten small
//      patches (about 15 mm² within 0.2 mm), the rest 2 to 4 mm apart; the upper sheet
//      slides 20 steps of 0.01 mm sideways, so every step has the same shallow contacts
//      with many partners within reach of every near vertex, as two scans in flat contact.
//    Per thread count (1, 4 and all of the global pool): the first pass and the median
//    of the later ones, phase by phase, and the resident memory after 20 and 200 passes.
//    In the same run, as the reference, a plain nanoflann radius search of every moved
//    vertex against the other jaw's vertices (tree built once) on the same thread
//    counts; its contacts, and the groups they make (faces around the contact vertices
//    joined at shared corners), must equal the pass's at every step. Memory: the peak
//    resident growth of the passes on one thread beside the reference's own structures
//    (its point cloud and tree) and the two meshes.
//    Each thread count runs twice: with the handler's reuse of a widened traversal for
//    close poses off (every pass places and intersects the octrees: what a pass at a new
//    pose costs) and on (the program's default, the path its small steps take: most
//    passes here take the kept traversal's vertices). A summary line per workload gives
//    the thread scaling and the ratios to the reference of both.
// 2. The real-time check of a grazing pair, warm (its structures built), per answer.
// 3. On a small pair, the kd-tree and brute-force handlers beside the default one: the
//    colliding faces of all three must agree.
// 4. Each workload's pair with a third, distant model (a copy of the upper jaw 200 mm
//    away, a unit of its own): its passes by turns with the pair's alone, both paths, on
//    all threads. The distant model only adds the culling of its octree against the moved
//    jaw's: the contacts and groups of both jaws must be the pair's, the distant model's
//    steps empty; the line gives both medians and what the third model adds.
//
// Usage: collision_bench [cusped|grazing] [reuse-on|reuse-off] [faces per jaw ...]
//        (both workloads and both paths without a name; exit code 1 when any result
//        disagrees)

#include "kestovar/commands/DetectCollision.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/bruteforce/BruteForceHandler.h"
#include "kestovar/handler/kdtree/KDTreeHandlerThCPLIGL.h"
#include "kestovar/handler/kdtree/OctreeKDTreeHandlerThCPLIGL.h"
#include "kestovar/handler/realtime/RealTimeCollision.h"
#include "bench/JawModel.h"
#include "bench/ProcStatus.h"
#include "harrowby/ProjectSettings.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <nanoflann.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <numeric>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

using namespace qel::collision;
using qel::scene::CMeshO;
using qel::scene::CVertexO;
using Matrix = qel::math::Matrix<double, 4, 4>;
using Vector4 = qel::math::Vector<double, 4>;
using handler::kdtree::OctreeKDTreeHandlerThCPLIGL;

namespace {

constexpr double Distance = 0.2;
constexpr int Steps = 20;
constexpr double StartGap = 0.15;
/// Where the distant third model stands along x (mm): far beyond both jaws and the distance.
constexpr double FarAway = 200.0;

enum class Workload { Cusped, Grazing };

const char *nameOf(Workload w)
{
    return w == Workload::Cusped ? "cusped" : "grazing";
}

ElementHandle jaw(const QString &name, int n, double base, double sign, double phase)
{
    return bench::jawModel(name, n, base, sign, phase);
}

CMeshO &meshOf(const ElementHandle &e)
{
    return static_cast<qel::scene::SceneVCGModel *>(e.get())->getMeshModel()->m_LoadedMesh;
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// The lower jaw's vertices for nanoflann.
struct Cloud
{
    std::vector<std::array<double, 3>> points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t k) const { return points[i][k]; }
    template <class Box>
    bool kdtree_get_bbox(Box &) const
    {
        return false;
    }
};
using FlannTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 3, unsigned int>;

struct Counts
{
    std::size_t upper = 0, lower = 0;
};

/// Vertices of upper within d of a lower vertex, and the lower vertices met, by radius search.
Counts reference(FlannTree &tree, const CMeshO &upper, const Matrix &m, std::size_t lowerCount)
{
    Counts c;
    std::vector<unsigned char> met(lowerCount, 0);
    std::vector<std::pair<unsigned int, double>> found;
    nanoflann::SearchParams params;
    params.sorted = false;
    for (const CVertexO &v : upper.vert) {
        const Vector4 p = m * Vector4(v.P()[0], v.P()[1], v.P()[2], 1.0);
        const double q[3] = {p[0], p[1], p[2]};
        found.clear();
        tree.radiusSearch(q, Distance * Distance, found, params);
        bool any = false;
        for (const auto &f : found)
            if (std::sqrt(f.second) < Distance) {
                any = true;
                met[f.first] = 1;
            }
        c.upper += any ? 1 : 0;
    }
    for (unsigned char x : met)
        c.lower += x;
    return c;
}

Counts handlerCounts(const CollisionHandler &h, const ElementHandle &upper)
{
    Counts c;
    for (const auto &entry : h.getDistanceFieldCopy())
        (entry.first->owner() == upper.get() ? c.upper : c.lower) += 1;
    return c;
}

struct Scene
{
    ElementHandle lower, upper;
    /// With distant: a copy of the upper model 200 mm away along x, touching nothing.
    ElementHandle far;
    GroupBindingMap first, second;
    CollisionGroupsMap groups;
    Workload workload;
    Scene(int n, Workload w, bool distant = false) : workload(w)
    {
        if (w == Workload::Cusped) {
            lower = jaw(QStringLiteral("lower"), n, 0.0, 1.0, 0.0);
            upper = jaw(QStringLiteral("upper"), n, bench::upperBase(n, StartGap), -1.0, 0.4);
            if (distant)
                far = jaw(QStringLiteral("far"), n, bench::upperBase(n, StartGap), -1.0, 0.4);
        } else {
            lower = bench::grazingModel(QStringLiteral("lower"), n, false);
            upper = bench::grazingModel(QStringLiteral("upper"), n, true);
            if (distant)
                far = bench::grazingModel(QStringLiteral("far"), n, true);
        }
        std::vector<ElementHandle> models{lower, upper};
        if (far)
            models.push_back(far);
        for (const ElementHandle &e : models) {
            ElementSetPtr set(new ElementSet{e});
            first[e] = set;
            second[e] = set;
            groups[e.get()] = new CollisionGroups(static_cast<qel::scene::SceneVCGModel *>(e.get()));
        }
    }
    ~Scene()
    {
        for (auto &entry : groups)
            delete entry.second;
    }
    /// Matrices of the step (0 .. Steps - 1, going back and forth beyond): 0.02 mm down
    /// (cusped) or 0.01 mm sideways (grazing) per step.
    ElementMatrixMap at(int pass) const
    {
        const int cycle = pass % (2 * Steps);
        const int k = cycle < Steps ? cycle : 2 * Steps - 1 - cycle;
        const Matrix move = workload == Workload::Cusped ? Matrix::translation(0, 0, -0.02 * (k + 1))
                                                         : Matrix::translation(0.01 * (k + 1), 0, 0);
        ElementMatrixMap matrices{{lower, Matrix::identity()}, {upper, move}};
        if (far)
            matrices[far] = Matrix::translation(FarAway, 0, 0);
        return matrices;
    }
    /// Drops the oldest time steps so that long runs measure the handler, not the store.
    void trim()
    {
        for (auto &entry : groups)
            while (entry.second->getCollisionTimes() > 2 * Steps)
                entry.second->deleteTimestep(0);
    }
};

/// The reference's radius searches of the moved vertices on the given number of threads
/// of the global pool (each thread a slice of the vertices); answers the vertices with a hit.
std::size_t referenceParallel(FlannTree &tree, const CMeshO &upper, const Matrix &m, int threads)
{
    std::atomic<std::size_t> hits{0};
    const std::size_t n = upper.vert.size();
    QSemaphore done(0);
    for (int k = 0; k < threads; ++k) {
        const std::size_t from = n * std::size_t(k) / std::size_t(threads);
        const std::size_t to = n * std::size_t(k + 1) / std::size_t(threads);
        QThreadPool::globalInstance()->start(QRunnable::create([&, from, to]() {
            std::vector<std::pair<unsigned int, double>> found;
            nanoflann::SearchParams params;
            params.sorted = false;
            std::size_t local = 0;
            for (std::size_t i = from; i < to; ++i) {
                const CVertexO &v = upper.vert[i];
                const Vector4 p = m * Vector4(v.P()[0], v.P()[1], v.P()[2], 1.0);
                const double q[3] = {p[0], p[1], p[2]};
                found.clear();
                tree.radiusSearch(q, Distance * Distance, found, params);
                for (const auto &f : found)
                    if (std::sqrt(f.second) < Distance) {
                        ++local;
                        break;
                    }
            }
            hits += local;
            done.release();
        }));
    }
    done.acquire(threads);
    return hits.load();
}

/// Groups the reference's contacts make: the faces around the contact vertices, joined
/// where they share a corner (the rule of the collision groups); answers (groups, faces).
std::pair<std::size_t, std::size_t> referenceGroups(const CMeshO &mesh, const std::vector<unsigned char> &contact)
{
    std::vector<int> parent;
    std::map<const qel::scene::CFaceO *, int> faceIndex;
    std::map<const CVertexO *, int> firstAtCorner;
    std::function<int(int)> root = [&](int i) { return parent[std::size_t(i)] == i ? i : parent[std::size_t(i)] = root(parent[std::size_t(i)]); };
    for (std::size_t i = 0; i < mesh.vert.size(); ++i)
        if (contact[i])
            qel::scene::mesh::forEachFaceAroundVertex(mesh.vert[i], [&](qel::scene::CFaceO &f, int) {
                if (faceIndex.count(&f))
                    return;
                const int k = int(parent.size());
                faceIndex[&f] = k;
                parent.push_back(k);
                for (int j = 0; j < 3; ++j) {
                    auto e = firstAtCorner.emplace(f.V(j), k);
                    if (!e.second)
                        parent[std::size_t(root(k))] = root(e.first->second);
                }
            });
    std::set<int> roots;
    for (std::size_t k = 0; k < parent.size(); ++k)
        roots.insert(root(int(k)));
    return {roots.size(), parent.size()};
}

/// Groups and faces of the model's newest time step.
std::pair<std::size_t, std::size_t> handlerGroups(CollisionGroups *g)
{
    std::pair<std::size_t, std::size_t> out{0, 0};
    if (g->getCollisionTimes() == 0)
        return out;
    for (CollisionGroup *group : *g->getCollisionGroupTimeT(g->getCollisionTimes() - 1)) {
        ++out.first;
        out.second += std::size_t(group->getNumberOfFaces());
    }
    return out;
}

/// One whole pass at step p as the controller runs it: the detection command with its
/// lock, the handler, and the groups of the new time step. Answers its time in ms.
double timedPass(Scene &scene, CollisionHandler &handler, int p)
{
    qel::commands::collision::DetectCollision pass(scene.upper, scene.first, scene.second, &scene.groups, scene.at(p));
    pass.setHandler(&handler);
    QElapsedTimer t;
    t.start();
    pass.execute();
    return double(t.nsecsElapsed()) / 1e6;
}

/// The paths a run measures: reuse off and on, or the one named on the command line.
std::vector<bool> &reusePaths()
{
    static std::vector<bool> paths{false, true};
    return paths;
}

bool runSize(int faces, Workload workload)
{
    const int n = std::max(4, int(std::lround(std::sqrt(faces / 2.0))));
    Scene scene(n, workload);
    const CMeshO &lowerMesh = meshOf(scene.lower);
    const CMeshO &upperMesh = meshOf(scene.upper);
    const std::size_t vertices = lowerMesh.vert.size();
    if (workload == Workload::Cusped)
        std::printf("\n== cusped: two jaws of %d faces and %zu vertices each, d = %.2f mm, %d steps of 0.02 mm from a gap "
                    "of %.2f mm (contacts in every step)\n",
                    2 * n * n, vertices, Distance, Steps, StartGap);
    else
        std::printf("\n== grazing: two sheets of %d faces and %zu vertices each, d = %.2f mm, flat facets %.2f mm apart "
                    "in ten patches, %d sideways steps of 0.01 mm\n",
                    2 * n * n, vertices, Distance, bench::GrazingGap, Steps);
    const double meshMiB =
        double(2 * (lowerMesh.vert.size() * sizeof(CVertexO) + lowerMesh.face.size() * sizeof(qel::scene::CFaceO))) /
        1048576.0;
    const long long beforeReference = bench::statusBytes("VmRSS");

    // Reference: nanoflann over the lower jaw, every moved vertex searched; its contacts
    // and the groups they make are what every pass must find.
    Cloud cloud;
    for (const CVertexO &v : lowerMesh.vert)
        cloud.points.push_back({v.P()[0], v.P()[1], v.P()[2]});
    QElapsedTimer t;
    t.start();
    FlannTree flann(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    flann.buildIndex();
    const double flannBuild = double(t.nsecsElapsed()) / 1e6;
    const double flannMiB = double(cloud.points.size() * sizeof(cloud.points[0]) + flann.usedMemory(flann)) / 1048576.0;
    std::vector<Counts> expected;
    std::vector<std::pair<std::size_t, std::size_t>> expectedUpper, expectedLower;
    for (int s = 0; s < Steps; ++s) {
        const Matrix m = scene.at(s).at(scene.upper);
        expected.push_back(reference(flann, upperMesh, m, vertices));
        // The contact vertices of both jaws, for the groups they make.
        std::vector<unsigned char> up(upperMesh.vert.size(), 0), low(vertices, 0);
        std::vector<std::pair<unsigned int, double>> found;
        nanoflann::SearchParams params;
        params.sorted = false;
        for (std::size_t i = 0; i < upperMesh.vert.size(); ++i) {
            const CVertexO &v = upperMesh.vert[i];
            const Vector4 p = m * Vector4(v.P()[0], v.P()[1], v.P()[2], 1.0);
            const double q[3] = {p[0], p[1], p[2]};
            found.clear();
            flann.radiusSearch(q, Distance * Distance, found, params);
            for (const auto &f : found)
                if (std::sqrt(f.second) < Distance)
                    up[i] = low[f.first] = 1;
        }
        expectedUpper.push_back(referenceGroups(upperMesh, up));
        expectedLower.push_back(referenceGroups(lowerMesh, low));
    }
    const int all = QThreadPool::globalInstance()->maxThreadCount();
    std::vector<int> threadCounts{1, 4};
    if (all != 1 && all != 4)
        threadCounts.push_back(all);
    std::map<int, double> flannMs;
    for (int threads : threadCounts) {
        std::vector<double> ms;
        for (int s = 0; s < Steps; ++s) {
            t.restart();
            const std::size_t hits = referenceParallel(flann, upperMesh, scene.at(s).at(scene.upper), threads);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (hits != expected[std::size_t(s)].upper)
                std::printf("reference on %d threads disagrees with itself at step %d\n", threads, s);
        }
        flannMs[threads] = median(ms);
    }
    std::printf("reference nanoflann: build %.1f ms; radius search of every moved vertex (median of %d steps):", flannBuild,
                Steps);
    for (int threads : threadCounts)
        std::printf(" %.2f ms on %d thread%s;", flannMs[threads], threads, threads == 1 ? "" : "s");
    std::printf("\n  contacts: %zu + %zu vertices at the first step, %zu + %zu at the last; groups at the last step "
                "%zu + %zu of %zu + %zu faces\n",
                expected.front().upper, expected.front().lower, expected.back().upper, expected.back().lower,
                expectedUpper.back().first, expectedLower.back().first, expectedUpper.back().second,
                expectedLower.back().second);
    std::printf("  memory: the two meshes %.1f MiB; the reference's cloud and tree %.1f MiB (resident growth with its "
                "checks %.1f MiB)\n",
                meshMiB, flannMiB, double(bench::statusBytes("VmRSS") - beforeReference) / 1048576.0);

    bool agree = true;
    // Both paths a pass can take: reuse off (every pass places and intersects the
    // octrees, what a pass at a new pose costs) and reuse on (the program's default: close
    // poses take the kept widened traversal's vertices).
    // A pass is quicker or slower by what ran before it in the process (at 50k faces the
    // first run of a process was 5-10 % quicker than the later ones, whatever their thread
    // count; in another session the slowest). So a first run on one thread is not counted,
    // then each thread count runs twice, by turns (1, 4, all, all, 4, 1), and its figure is
    // the mean of its two medians.
    std::vector<int> runOrder{threadCounts.front()};
    runOrder.insert(runOrder.end(), threadCounts.begin(), threadCounts.end());
    runOrder.insert(runOrder.end(), threadCounts.rbegin(), threadCounts.rend());
    std::map<std::pair<bool, int>, double> passMs;
    std::map<std::pair<bool, int>, std::vector<double>> runMs;
    for (bool reuse : reusePaths())
    for (std::size_t run = 0; run < runOrder.size(); ++run) {
        const int threads = runOrder[run];
        OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(reuse);
        CollisionHandler::m_GlobalThreads.store(threads);
        const long long startRss = bench::statusBytes("VmRSS");
        bench::resetPeak();
        OctreeKDTreeHandlerThCPLIGL handler;
        std::vector<double> total, place, pairs, queries, closing;
        int reusedPasses = 0;
        unsigned long shares = 0;
        long threadSum = 0;
        double firstMs = 0;
        OctreeKDTreeHandlerThCPLIGL::Phases firstPhases;
        long rss20 = 0, rss200 = 0;
        for (int p = 0; p < 200; ++p) {
            const double ms = timedPass(scene, handler, p);
            if (p < Steps) {
                const std::size_t s = std::size_t(p);
                const Counts got = handlerCounts(handler, scene.upper);
                const auto gotUpper = handlerGroups(scene.groups[scene.upper.get()]);
                const auto gotLower = handlerGroups(scene.groups[scene.lower.get()]);
                if (got.upper != expected[s].upper || got.lower != expected[s].lower || gotUpper != expectedUpper[s]
                    || gotLower != expectedLower[s]) {
                    std::printf("step %d: handler %zu + %zu vertices, groups %zu + %zu of %zu + %zu faces; reference "
                                "%zu + %zu, %zu + %zu of %zu + %zu\n",
                                p, got.upper, got.lower, gotUpper.first, gotLower.first, gotUpper.second,
                                gotLower.second, expected[s].upper, expected[s].lower, expectedUpper[s].first,
                                expectedLower[s].first, expectedUpper[s].second, expectedLower[s].second);
                    agree = false;
                }
            }
            const auto &ph = handler.lastPhases();
            if (p == 0) {
                firstMs = ms;
                firstPhases = ph;
            } else {
                total.push_back(ms);
                place.push_back(ph.place);
                pairs.push_back(ph.pairs);
                // The queries phase runs from the end of the kd-tree phase, so it holds the
                // leaf pairs too.
                queries.push_back(ph.queries - ph.pairs);
                closing.push_back(ph.closing);
                reusedPasses += handler.lastPassReusedLeaves() ? 1 : 0;
                shares += ph.shares;
                threadSum += ph.threads;
            }
            scene.trim();
            if (p == Steps - 1)
                rss20 = residentKiB();
        }
        rss200 = residentKiB();
        const double peakMiB = double(bench::statusBytes("VmHWM") - startRss) / 1048576.0;
        handler.stopAnyGlobalCollisionTools();
        const double ms = median(total);
        if (run == 0) {
            std::printf("whole pass, reuse %s, %d thread%s, the process's first run (not counted): %.2f ms a pass\n",
                        reuse ? "on" : "off", threads, threads == 1 ? "" : "s", ms);
            continue;
        }
        std::vector<double> &runs = runMs[{reuse, threads}];
        runs.push_back(ms);
        passMs[{reuse, threads}] = std::accumulate(runs.begin(), runs.end(), 0.0) / double(runs.size());
        std::printf("whole pass, reuse %s, %d thread%s: first %.1f ms (octrees and point indexes %.1f, leaf pairs %.1f, "
                    "exact stage %.1f, groups %.1f)\n",
                    reuse ? "on" : "off", threads, threads == 1 ? "" : "s", firstMs, firstPhases.build, firstPhases.pairs,
                    firstPhases.queries - firstPhases.pairs, firstPhases.closing);
        std::printf("  later passes (median of 199): %.2f ms = re-placing %.2f + leaf pairs %.2f + exact stage %.2f + "
                    "groups %.2f (+ lock and hand-over); %lu vertices in the exact stage at the last pass; %d of 199 "
                    "reused the kept traversal; %.1f shares on %.1f threads a pass\n",
                    ms, median(place), median(pairs), median(queries), median(closing), handler.lastPhases().vertices,
                    reusedPasses, double(shares) / 199.0, double(threadSum) / 199.0);
        std::printf("  = %.2f x the reference on 1 thread, %.2f x the reference on %d; resident memory %ld KiB after "
                    "20 passes, %ld KiB after 200\n",
                    ms / flannMs[1], ms / flannMs[threads], threads, rss20, rss200);
        std::printf("  peak resident growth over the 200 passes %.1f MiB = %.2f x the reference's cloud and tree "
                    "(%.2f x them plus the meshes)\n",
                    peakMiB, peakMiB / flannMiB, peakMiB / (flannMiB + meshMiB));
    }
    for (bool reuse : reusePaths())
        for (int threads : threadCounts)
            if (threads != 1)
                std::printf("reuse %s, %d threads (mean of the runs' medians %.2f ms against %.2f): %.2f x faster than 1 "
                            "(reference: %.2f x)\n",
                            reuse ? "on" : "off", threads, passMs[{reuse, threads}], passMs[{reuse, 1}],
                            passMs[{reuse, 1}] / passMs[{reuse, threads}], flannMs[1] / flannMs[threads]);
    CollisionHandler::m_GlobalThreads.store(1);
    OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(false);
    for (bool reuse : reusePaths()) {
        std::printf("summary, reuse %s:", reuse ? "on (the program's path)" : "off (a pass at a new pose)");
        for (int threads : threadCounts)
            if (threads != 1)
                std::printf(" 1 thread / %d threads %.2f; %d threads / nanoflann on 1 %.2f, / nanoflann on %d %.2f;",
                            threads, passMs[{reuse, 1}] / passMs[{reuse, threads}], threads,
                            passMs[{reuse, threads}] / flannMs[1], threads, passMs[{reuse, threads}] / flannMs[threads]);
        std::printf("\n");
    }

    // The real-time check at the last pose, warm.
    handler::RealTimeCollision realTime;
    realTime.setPercentageOfPoints(50);
    const ElementMatrixMap pose = scene.at(Steps - 1);
    realTime.isColliding(scene.upper, scene.first, scene.second, nullptr, pose);
    std::vector<double> answers;
    bool answer = false;
    for (int i = 0; i < 50; ++i) {
        t.restart();
        answer = realTime.isColliding(scene.upper, scene.first, scene.second, nullptr, pose);
        answers.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("real-time check (50%% of the vertices, warm): %s in %.3f ms (median)\n",
                answer ? "collision" : "free", median(answers));
    return agree;
}

std::size_t facesOf(CollisionGroups *g)
{
    std::size_t n = 0;
    for (CollisionGroup *group : *g->getCollisionGroupTimeT(g->getCollisionTimes() - 1))
        n += std::size_t(group->getNumberOfFaces());
    return n;
}

/// The three handlers on a small pair: the same colliding faces.
bool smallComparison()
{
    CollisionHandler::m_GlobalThreads.store(1);
    Scene octree(60, Workload::Cusped), kd(60, Workload::Cusped), brute(60, Workload::Cusped);
    handler::kdtree::OctreeKDTreeHandlerThCPLIGL h1;
    handler::kdtree::KDTreeHandlerThCPLIGL h2;
    handler::bruteforce::BruteForceHandler h3;
    QElapsedTimer t;
    double ms[3];
    t.start();
    h1.calculateCollision(octree.upper, octree.first, octree.second, &octree.groups, octree.at(Steps - 1));
    h1.stopAnyGlobalCollisionTools();
    ms[0] = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    h2.calculateCollision(kd.upper, kd.first, kd.second, &kd.groups, kd.at(Steps - 1));
    h2.stopAnyGlobalCollisionTools();
    ms[1] = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    h3.calculateCollision(brute.upper, brute.first, brute.second, &brute.groups, brute.at(Steps - 1));
    ms[2] = double(t.nsecsElapsed()) / 1e6;
    const std::size_t f[3] = {facesOf(octree.groups[octree.upper.get()]) + facesOf(octree.groups[octree.lower.get()]),
                              facesOf(kd.groups[kd.upper.get()]) + facesOf(kd.groups[kd.lower.get()]),
                              facesOf(brute.groups[brute.upper.get()]) + facesOf(brute.groups[brute.lower.get()])};
    std::printf("\n== small pair (7200 faces each), first pass: default %.1f ms, kd-tree %.1f ms, brute force %.1f ms; "
                "colliding faces %zu / %zu / %zu\n",
                ms[0], ms[1], ms[2], f[0], f[1], f[2]);
    return f[0] == f[2] && f[1] == f[2];
}

/// Contacts (distance field per jaw) and groups of both jaws of the newest step.
struct PassResult
{
    Counts counts;
    std::pair<std::size_t, std::size_t> upper, lower;
    bool operator!=(const PassResult &o) const
    {
        return counts.upper != o.counts.upper || counts.lower != o.counts.lower || upper != o.upper || lower != o.lower;
    }
};

/// The pair's passes by turns with and without a distant third model, on all threads of
/// the pool, both paths: the third model must change no contact, group or step of the
/// jaws and get no group itself; prints both medians and the difference.
bool distantComparison(int faces, Workload workload)
{
    const int n = std::max(4, int(std::lround(std::sqrt(faces / 2.0))));
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    std::printf("\n== %s, %d faces a model, a third, distant model (%.0f mm away) beside the pair, %d thread%s:\n",
                nameOf(workload), 2 * n * n, FarAway, threads, threads == 1 ? "" : "s");
    CollisionHandler::m_GlobalThreads.store(threads);
    bool agree = true;
    for (bool reuse : reusePaths()) {
        OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(reuse);
        Scene pair(n, workload), three(n, workload, true);
        OctreeKDTreeHandlerThCPLIGL alone, beside;
        std::vector<double> msAlone, msBeside, pairsAlone, pairsBeside;
        // By turns, pass by pass: the machine's swings fall on both alike.
        for (int p = 0; p < 200; ++p) {
            PassResult results[2];
            for (int k = 0; k < 2; ++k) {
                Scene &scene = k == 0 ? pair : three;
                OctreeKDTreeHandlerThCPLIGL &handler = k == 0 ? alone : beside;
                const double ms = timedPass(scene, handler, p);
                if (p > 0)
                    (k == 0 ? msAlone : msBeside).push_back(ms);
                if (p > 0)
                    (k == 0 ? pairsAlone : pairsBeside).push_back(handler.lastPhases().pairs);
                results[k] = PassResult{handlerCounts(handler, scene.upper),
                                        handlerGroups(scene.groups[scene.upper.get()]),
                                        handlerGroups(scene.groups[scene.lower.get()])};
                if (k == 1 && handlerGroups(scene.groups[scene.far.get()]) != std::make_pair(std::size_t(0), std::size_t(0))) {
                    std::printf("pass %d: the distant model has groups\n", p);
                    agree = false;
                }
                scene.trim();
            }
            if (results[0] != results[1]) {
                std::printf("pass %d: with the distant model %zu + %zu vertices, groups %zu + %zu of %zu + %zu faces; "
                            "without %zu + %zu, %zu + %zu of %zu + %zu\n",
                            p, results[1].counts.upper, results[1].counts.lower, results[1].upper.first,
                            results[1].lower.first, results[1].upper.second, results[1].lower.second,
                            results[0].counts.upper, results[0].counts.lower, results[0].upper.first,
                            results[0].lower.first, results[0].upper.second, results[0].lower.second);
                agree = false;
            }
        }
        alone.stopAnyGlobalCollisionTools();
        beside.stopAnyGlobalCollisionTools();
        const double a = median(msAlone), b = median(msBeside);
        std::printf("  reuse %s: pair alone %.3f ms a pass, with the distant model %.3f ms (%+.3f ms, %+.1f %%; leaf "
                    "pairs %.3f ms against %.3f; medians of 199)\n",
                    reuse ? "on" : "off", a, b, b - a, a > 0.0 ? 100.0 * (b - a) / a : 0.0, median(pairsBeside),
                    median(pairsAlone));
    }
    CollisionHandler::m_GlobalThreads.store(1);
    OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(false);
    return agree;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), Distance);
    OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(false);
    std::printf("global pool: %d threads\n", QThreadPool::globalInstance()->maxThreadCount());
    bool ok = smallComparison();
    std::vector<Workload> workloads;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String(nameOf(Workload::Cusped)))
            workloads.push_back(Workload::Cusped);
        else if (arg == QLatin1String(nameOf(Workload::Grazing)))
            workloads.push_back(Workload::Grazing);
        else if (arg == QLatin1String("reuse-on") || arg == QLatin1String("reuse-off"))
            reusePaths() = {arg == QLatin1String("reuse-on")};
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (workloads.empty())
        workloads = {Workload::Cusped, Workload::Grazing};
    if (sizes.empty())
        sizes = {50000, 200000, 1000000};
    for (int faces : sizes)
        for (Workload w : workloads)
            ok = runSize(faces, w) && ok;
    for (int faces : sizes)
        for (Workload w : workloads)
            ok = distantComparison(faces, w) && ok;
    std::printf("\n%s\n", ok ? "all results agree" : "RESULTS DISAGREE");
    return ok ? 0 : 1;
}
