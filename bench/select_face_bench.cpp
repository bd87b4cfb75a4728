// Times "selectface" on a generated grid of about a million faces: two discs of about
// 100,000 candidate faces each and a selected point in the first disc, whose region is
// the first disc.
//  - The region step: the plain way (ordered sets of face pointers and a depth-first walk
//    through the face-face adjacency) runs beside ours in the same run, on the same
//    candidates, and both results are compared; then ours without face-face adjacency.
//  - The whole interactive path on a mesh model in the global scene: filtering the
//    candidate map by the selected point, then the command that selects the region (its
//    values handed over as processFaces does), and the same command from its script line
//    (as a macro replays it).
// Usage: select_face_bench [faces] [region faces]
#include "kernel/main/commands/Command.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "ostrel/commands/SelectFace.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshRegion.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QGuiApplication>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace qel::scene;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/// Best of three runs, in seconds.
double timed(const std::function<void()> &run)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, seconds(start));
    }
    return best;
}

struct FacePosition
{
    bool operator()(const CFaceO *a, const CFaceO *b) const { return a < b; }
};

/// The plain way: candidate and reached faces in ordered sets, an explicit stack.
std::vector<unsigned int> plainRegion(const CMeshO &m, const std::vector<unsigned int> &candidates, unsigned int start)
{
    std::set<const CFaceO *, FacePosition> candidateSet;
    for (unsigned int f : candidates)
        candidateSet.insert(&m.face[f]);
    std::set<const CFaceO *, FacePosition> reached;
    std::vector<const CFaceO *> stack{&m.face[start]};
    while (!stack.empty()) {
        const CFaceO *face = stack.back();
        stack.pop_back();
        if (!face || face->IsD() || reached.count(face) || !candidateSet.count(face))
            continue;
        reached.insert(face);
        for (int j = 0; j < 3; ++j)
            stack.push_back(face->FFp(j));
    }
    std::vector<unsigned int> out;
    out.reserve(reached.size());
    for (const CFaceO *face : reached)
        out.push_back(static_cast<unsigned int>(m.index(face)));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const long faces = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long regionFaces = argc > 2 ? std::atol(argv[2]) : 100000;
    const long side = long(std::sqrt(double(faces) / 2.0));
    CMeshO m;
    m.addVertices(std::size_t((side + 1) * (side + 1)));
    for (long y = 0; y <= side; ++y)
        for (long x = 0; x <= side; ++x)
            m.vert[std::size_t(y * (side + 1) + x)].P() = Point3d(double(x), double(y), 0.0);
    m.reserveFaces(std::size_t(side * side * 2));
    for (long y = 0; y < side; ++y) {
        for (long x = 0; x < side; ++x) {
            const std::size_t a = std::size_t(y * (side + 1) + x), d = a + std::size_t(side + 1);
            m.addFace(a, a + 1, d + 1);
            m.addFace(a, d + 1, d);
        }
    }
    mesh::updateFaceFaceTopology(m);

    // Two discs of cells, each about regionFaces faces, apart from each other.
    const double radius = std::sqrt(double(regionFaces) / 2.0 / M_PI);
    const double cx1 = side * 0.25, cx2 = side * 0.75, cy = side * 0.5;
    std::vector<unsigned int> candidates;
    for (long y = 0; y < side; ++y)
        for (long x = 0; x < side; ++x) {
            const double d1 = std::hypot(x + 0.5 - cx1, y + 0.5 - cy), d2 = std::hypot(x + 0.5 - cx2, y + 0.5 - cy);
            if (d1 <= radius || d2 <= radius) {
                candidates.push_back(unsigned(2 * (y * side + x)));
                candidates.push_back(unsigned(2 * (y * side + x) + 1));
            }
        }
    const unsigned int start = unsigned(2 * (long(cy) * side + long(cx1)));
    std::printf("mesh: %d faces, %zu candidates in two discs\n", m.fn, candidates.size());

    std::vector<unsigned int> plain, ours;
    const double plainTime = timed([&] { plain = plainRegion(m, candidates, start); });
    const double oursTime = timed([&] { ours = mesh::FaceRegions(m, candidates).regionOf(start); });
    std::printf("region of %zu faces: plain sets and walk %.3f s, ours %.3f s (%.1fx)\n", ours.size(), plainTime,
                oursTime, plainTime / oursTime);
    if (plain != ours) {
        std::printf("RESULTS DIFFER (%zu vs %zu faces)\n", plain.size(), ours.size());
        return 1;
    }

    // Without face-face adjacency the regions come from the faces' corners.
    CMeshO bare = m;
    bare.disableFFAdjacency();
    std::vector<unsigned int> corners;
    const double cornersTime = timed([&] { corners = mesh::FaceRegions(bare, candidates).regionOf(start); });
    std::printf("same region without face-face adjacency: %.3f s%s\n", cornersTime,
                corners == ours ? "" : " (RESULT DIFFERS)");
    if (corners != ours)
        return 1;

    // The interactive path on a model of the global scene.
    auto *meshModel = new MeshModel();
    meshModel->m_LoadedMesh = std::move(m);
    meshModel->m_Loading = false;
    auto *model = new SceneVCGModel(meshModel, QStringLiteral("Model"));
    const qel::util::VyrPointer<Scene> scene = GlobalScene::get();
    scene->addElement(model);
    const CFaceO &startFace = meshModel->m_LoadedMesh.face[start];
    const Point3d centre = (startFace.cP(0) + startFace.cP(1) + startFace.cP(2)) / 3.0;
    const auto at = model->getCompleteTransformMatrix() * SceneElement::Vector4(centre[0], centre[1], centre[2], 1.0);
    scene->addSelectedPoint(Scene::PointHandle(new SelectedPoint(model, Point3f(float(at[0]), float(at[1]), float(at[2])))));

    FaceMap map;
    const double filterTime = timed([&] {
        map.clear();
        map[SceneElement::Handle(model)] = candidates;
        qel::commands::scene::SelectFace::filterFaces(map);
    });
    const std::vector<unsigned int> &region = map.begin()->second;
    const double commandTime = timed([&] {
        model->clearFaceSelection();
        qel::commands::scene::SelectFace command;
        command.selectParameterSet(1);
        qel::main::ParameterSet *set = command.getSelectedParameterSet();
        static_cast<qel::main::Parameter<QString> *>(set->getParameter(0))->updateValue(new QString("Model"));
        static_cast<qel::main::Parameter<std::vector<unsigned int>> *>(set->getParameter(1))
            ->updateValue(new std::vector<unsigned int>(region));
        static_cast<qel::main::Parameter<unsigned int> *>(set->getParameter(2))->updateValue(new unsigned int(1));
        command.execute();
    });
    const std::size_t selected = model->getSelectedFaces().size();
    const QString line = qel::commands::scene::SelectFace::scriptLine(QStringLiteral("Model"), region, 1);
    const double scriptTime = timed([&] {
        model->clearFaceSelection();
        std::unique_ptr<qel::main::Command> command(qel::main::SimpleCommandInterpreter::interpret(line));
        command->execute();
    });
    std::printf("filter the candidates by the point (nearest face, regions): %.3f s, %zu faces\n", filterTime,
                region.size());
    std::printf("selectface with the values handed over: %.3f s, %zu faces selected\n", commandTime, selected);
    std::printf("selectface from its script line (%d characters): %.3f s\n", int(line.size()), scriptTime);
    std::printf("filter and command in all: %.3f s\n", filterTime + commandTime);
    const bool same = region == ours && selected == ours.size() && model->getSelectedFaces().size() == ours.size();
    scene->clearSelectedPoints();
    GlobalScene::release();
    return same ? 0 : 1;
}
