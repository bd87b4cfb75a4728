// "fittoline" on a jaw-like mesh of about 1,000,000 faces, cut by a plane nearly parallel
// to the surface so that the section has about 10,000 points, beside the plain way in the
// same run (bench/FitLinePlain.h: known cut points by a linear search, every cut point
// scanned at every walk step against an ordered visited set). The command runs as a
// script line would ("fittoline(jaw,[a,b,n])" in this thread); its lines "left" and
// "right" must equal the plain walks' chains point for point.
//
// Prints: faces, cut points, the lengths of both lines, the time of the command (median
// of three runs) and of its parts (cut, walks), the plain way's cut and walks, the ratio.
//
// Usage: fit_line_bench [faces] [level]      (defaults 1,000,000 and 1.0)

#include "bench/FitLinePlain.h"
#include "bench/JawGrid.h"

#include "fennick/geometry/PlaneCut.h"
#include "fennick/geometry/SurfaceWalk.h"
#include "fennick/scene/SceneFittingLine.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

using Clock = std::chrono::steady_clock;
using qel::scene::Point3d;
using qel::scene::SceneElement;
using qel::scene::fittingtools::SceneFittingLine;
namespace geometry = qel::fittingtools::geometry;

namespace {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool sameChain(const SceneFittingLine *line, const std::deque<Point3d> &chain)
{
    if (!line)
        return chain.size() <= 3;
    return line->getPoints() == chain;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const long faces = argc > 1 ? std::atol(argv[1]) : 1000000;
    const double level = argc > 2 ? std::atof(argv[2]) : 1.0;
    const int n = int(std::sqrt(double(faces) / 2.0));

    auto *mesh = new qel::scene::MeshModel();
    bench::fillJawGrid(mesh->m_LoadedMesh, n);
    qel::scene::mesh::updateFaceNormalsNormalized(mesh->m_LoadedMesh);
    qel::scene::mesh::updateBoundingBox(mesh->m_LoadedMesh);
    qel::scene::mesh::updateFaceFaceTopology(mesh->m_LoadedMesh);
    mesh->m_Loading = false;
    auto *model = new qel::scene::SceneVCGModel(mesh, QStringLiteral("jaw"));
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    scene->addElement(model);
    const qel::scene::CMeshO &m = mesh->m_LoadedMesh;

    // The plane: slightly tilted, near the cusps' flanks, so that the section is long.
    const Point3d normal = Point3d(0.01, 0.004, 1.0).normalized();
    const double d = level;
    const double gap = 3.0 * model->getAverageEdgeLength(1000);
    const geometry::PlaneCut probe = geometry::cutMesh(m, normal, d, nullptr);
    if (probe.points.size() < 2) {
        std::printf("the plane misses the mesh\n");
        return 1;
    }
    // a: the first cut point; b: half way along the part of the section a's walk reaches.
    geometry::SurfaceWalker probeWalker(probe, gap);
    probeWalker.markVisited(0);
    const std::vector<long> reach = probeWalker.walk(0, 0, nullptr, nullptr);
    const Point3d a = probe.points[0];
    const Point3d b = probe.points[std::size_t(reach[reach.size() / 2])];
    std::printf("faces %d, cut points %zu, section reached from a %zu points\n", m.fn, probe.points.size(), reach.size());

    QStringList numbers;
    for (double v : {a.x(), a.y(), a.z(), b.x(), b.y(), b.z(), normal.x(), normal.y(), normal.z()})
        numbers << QString::number(v, 'g', 17);
    const QString line = QStringLiteral("fittoline(jaw,[%1])").arg(numbers.join(QLatin1Char(',')));

    std::vector<double> commandMs, cutMs, walkMs, plainCutMs, plainWalkMs;
    const SceneFittingLine *left = nullptr, *right = nullptr;
    bench::PlainCut plain;
    std::deque<Point3d> plainLeft, plainRight;
    for (int run = 0; run < 3; ++run) {
        for (const SceneElement::Handle &child : model->findAllChildsOfType(SceneFittingLine::TypeName, false))
            scene->removeElement(child);
        {
            std::unique_ptr<qel::main::Command> command(qel::main::SimpleCommandInterpreter::interpret(line));
            const Clock::time_point start = Clock::now();
            command->execute();
            commandMs.push_back(msSince(start));
        }
        // The command's parts, timed apart.
        Clock::time_point start = Clock::now();
        const geometry::PlaneCut cut = geometry::cutMesh(m, normal, normal.dot(a), nullptr);
        cutMs.push_back(msSince(start));
        start = Clock::now();
        geometry::SurfaceWalker walker(cut, gap);
        const long from = geometry::nearestPoint(cut.points, a), to = geometry::nearestPoint(cut.points, b);
        for (int side = 0; side < 2; ++side) {
            walker.markVisited(from);
            walker.walk(from, to, nullptr, nullptr);
        }
        walkMs.push_back(msSince(start));

        start = Clock::now();
        plain = bench::plainCut(m, normal, normal.dot(a));
        plainCutMs.push_back(msSince(start));
        start = Clock::now();
        std::set<Point3d, bench::PointOrder> visited;
        const Point3d &plainA = plain.points[std::size_t(geometry::nearestPoint(plain.points, a))];
        const Point3d &plainB = plain.points[std::size_t(geometry::nearestPoint(plain.points, b))];
        plainLeft = bench::plainWalk(plain, visited, plainA, plainB, gap);
        plainRight = bench::plainWalk(plain, visited, plainA, plainB, gap);
        plainWalkMs.push_back(msSince(start));
        std::printf("run %d: command %.1f ms (cut %.1f, walks %.1f); plain cut %.1f ms, walks %.1f ms\n", run + 1,
                    commandMs.back(), cutMs.back(), walkMs.back(), plainCutMs.back(), plainWalkMs.back());
    }
    const SceneElement::Handle leftHandle = model->findChildWithName(QStringLiteral("left"), false);
    const SceneElement::Handle rightHandle = model->findChildWithName(QStringLiteral("right"), false);
    left = dynamic_cast<const SceneFittingLine *>(leftHandle.get());
    right = dynamic_cast<const SceneFittingLine *>(rightHandle.get());
    const bool same = sameChain(left, plainLeft) && sameChain(right, plainRight) && plain.points.size() == probe.points.size();
    std::printf("lines: left %zu points %.3f mm, right %zu points %.3f mm; plain chains %zu and %zu: %s\n",
                left ? left->getPoints().size() : 0, left ? left->getLength() : 0.0,
                right ? right->getPoints().size() : 0, right ? right->getLength() : 0.0, plainLeft.size(),
                plainRight.size(), same ? "identical" : "DIFFERENT");
    const double ours = median(commandMs), reference = median(plainCutMs) + median(plainWalkMs);
    std::printf("median: command %.1f ms (cut %.1f, walks %.1f); plain %.1f ms (cut %.1f, walks %.1f); ratio %.1f x\n",
                ours, median(cutMs), median(walkMs), reference, median(plainCutMs), median(plainWalkMs),
                reference / ours);
    return same ? 0 : 2;
}
