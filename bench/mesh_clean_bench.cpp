// Times the loader's clean-up steps on a generated mesh of about the given number of
// faces: an indexed grid as scanners write it, or with "soup" every face with its own
// three vertices, the worst case for duplicate removal.
// Beside them, in the same run, the floor of any pass over the mesh: one copy of its vertex
// and face arrays into memory already touched; every step is printed as a ratio to it.
// Usage: mesh_clean_bench [faces] [soup]
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshClean.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

using namespace qel::scene;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char **argv)
{
    const long faces = argc > 1 ? std::atol(argv[1]) : 1000000;
    const bool soup = argc > 2 && std::string(argv[2]) == "soup";
    const long side = long(std::sqrt(double(faces) / 2.0)) + 1;
    CMeshO m;
    if (!soup) {
        m.addVertices(std::size_t((side + 1) * (side + 1)));
        for (long y = 0; y <= side; ++y)
            for (long x = 0; x <= side; ++x)
                m.vert[std::size_t(y * (side + 1) + x)].P() = Point3d(x, y, 0.01 * ((x * 7 + y * 13) % 5));
        m.reserveFaces(std::size_t(side * side * 2));
        for (long y = 0; y < side && m.fn < faces; ++y) {
            for (long x = 0; x < side && m.fn < faces; ++x) {
                const std::size_t a = std::size_t(y * (side + 1) + x);
                const std::size_t d = a + std::size_t(side + 1);
                m.addFace(a, a + 1, d + 1);
                m.addFace(a, d + 1, d);
            }
        }
    }
    m.reserveVertices(std::size_t(side * side * 6));
    m.reserveFaces(std::size_t(side * side * 2));
    for (long y = 0; soup && y < side && m.fn < faces; ++y) {
        for (long x = 0; x < side && m.fn < faces; ++x) {
            const Point3d a(x, y, 0.01 * ((x * 7 + y * 13) % 5)), b(x + 1, y, 0), c(x + 1, y + 1, 0), d(x, y + 1, 0);
            CVertexO *v = m.addVertices(6);
            v[0].P() = a; v[1].P() = b; v[2].P() = c;
            v[3].P() = a; v[4].P() = c; v[5].P() = d;
            m.addFace(&v[0], &v[1], &v[2]);
            m.addFace(&v[3], &v[4], &v[5]);
        }
    }
    std::printf("mesh: %d vertices, %d faces\n", m.vn, m.fn);
    double floor = 0;
    {
        // Copied once to touch the memory, then timed copying again into it: the floor is
        // the memory traffic of one pass, not the kernel's work for fresh pages.
        CMeshO::VertexContainer vertices(m.vert);
        CMeshO::FaceContainer faces(m.face);
        const auto t0 = std::chrono::steady_clock::now();
        vertices = m.vert;
        faces = m.face;
        floor = seconds(t0);
        std::printf("reference: one copy of the vertex and face arrays (%zu + %zu bytes): %.3f s\n",
                    vertices.size() * sizeof(CVertexO), faces.size() * sizeof(CFaceO), floor);
    }
    auto ofCopy = [floor](double s) { return floor > 0 ? s / floor : 0.0; };

    auto t = std::chrono::steady_clock::now();
    const auto start = t;
    const int dup = mesh::removeDuplicateVertices(m, true);
    std::printf("duplicates (%d): %.3f s = %.2fx the copy\n", dup, seconds(t), ofCopy(seconds(t)));
    t = std::chrono::steady_clock::now();
    const int unref = mesh::removeUnreferencedVertices(m);
    std::printf("unreferenced (%d): %.3f s = %.2fx the copy\n", unref, seconds(t), ofCopy(seconds(t)));
    t = std::chrono::steady_clock::now();
    mesh::compactVertices(m);
    mesh::compactFaces(m);
    std::printf("compaction: %.3f s = %.2fx the copy\n", seconds(t), ofCopy(seconds(t)));
    const double clean = seconds(start);
    std::printf("clean in all: %.3f s = %.2fx the copy\n", clean, ofCopy(clean));

    t = std::chrono::steady_clock::now();
    mesh::updateVertexNormalsNormalizedFaceNormalized(m);
    mesh::updateBoundingBox(m);
    std::printf("normals and box: %.3f s = %.2fx the copy\n", seconds(t), ofCopy(seconds(t)));

    t = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    mesh::updateFaceFaceTopology(m);
    std::printf("face-face topology: %.3f s = %.2fx the copy (cpu %.3f s)\n", seconds(t), ofCopy(seconds(t)),
                double(std::clock() - cpu) / CLOCKS_PER_SEC);
    t = std::chrono::steady_clock::now();
    mesh::updateVertexFaceTopology(m);
    std::printf("vertex-face topology: %.3f s = %.2fx the copy\n", seconds(t), ofCopy(seconds(t)));
    t = std::chrono::steady_clock::now();
    mesh::updateTopology(m);
    std::printf("both in one pass, face-face from the fans (as loading builds them): %.3f s = %.2fx the copy\n",
                seconds(t), ofCopy(seconds(t)));
    return clean < 1.0 ? 0 : 1;
}
