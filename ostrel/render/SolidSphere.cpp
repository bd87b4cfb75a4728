/*
 * Builds a sphere as vertex lists first and draws them in a second step. Both tables come from
 * circleTable: one walks the longitudes, the other the latitudes from pole to pole. Each point is
 * computed on the unit sphere, so it serves as the normal and, times the radius, as the position.
 */
#include "ostrel/render/SolidSphere.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

namespace qel {
namespace scene {

CircleTable circleTable(int n)
{
    const double fullCircle = 6.283185307179586;
    const double angle = fullCircle / (n == 0 ? 1 : n);
    const int size = std::abs(n);
    CircleTable table;
    table.sine.assign(size + 1, 0.0);
    table.cosine.assign(size + 1, 0.0);
    table.sine[0] = 0.0;
    table.cosine[0] = 1.0;
    for (int i = 1; i < size; ++i) {
        table.sine[i] = std::sin(angle * i);
        table.cosine[i] = std::cos(angle * i);
    }
    // The closing entry copies the first, so the seam has no rounding gap. For n = 4 the sines are
    // about 0, 1, 0, -1, 0.
    table.sine[size] = table.sine[0];
    table.cosine[size] = table.cosine[0];
    return table;
}

namespace {

void addVertex(SpherePrimitive &primitive, double radius, double x, double y, double z)
{
    primitive.normals.insert(primitive.normals.end(), {x, y, z});
    primitive.vertices.insert(primitive.vertices.end(), {x * radius, y * radius, z * radius});
}

} // namespace

std::vector<SpherePrimitive> solidSpherePrimitives(double radius, int slices, int stacks)
{
    std::vector<SpherePrimitive> primitives;
    if (slices < 0)
        slices = 0;
    // Negative n turns the longitudes clockwise seen from +z; the fans and strips rely on this for
    // counter-clockwise winding seen from outside.
    const CircleTable longitudes = circleTable(-slices);
    // 2 * stacks steps make a full circle, so the first stacks + 1 entries run from pole to pole:
    // with stacks = 4, entry 1 is at 45 degrees.
    const CircleTable latitudes = circleTable(2 * stacks);
    if (stacks > 0 && latitudes.sine.size() < 2)
        return primitives;

    double z1 = stacks > 0 ? latitudes.cosine[1] : latitudes.cosine[0];
    double r1 = stacks > 0 ? latitudes.sine[1] : latitudes.sine[0];

    SpherePrimitive top;
    top.mode = GL_TRIANGLE_FAN;
    top.normals.insert(top.normals.end(), {0.0, 0.0, 1.0});
    top.vertices.insert(top.vertices.end(), {0.0, 0.0, radius});
    // Counts down, as the top cap is seen from the opposite side to the bottom one, which counts
    // up.
    for (int j = slices; j >= 0; --j)
        addVertex(top, radius, longitudes.cosine[j] * r1, longitudes.sine[j] * r1, z1);
    primitives.push_back(std::move(top));

    for (int i = 1; i < stacks - 1; ++i) {
        const double z0 = z1;
        const double r0 = r1;
        z1 = latitudes.cosine[i + 1];
        r1 = latitudes.sine[i + 1];
        SpherePrimitive ring;
        ring.mode = GL_QUAD_STRIP;
        for (int j = 0; j <= slices; ++j) {
            addVertex(ring, radius, longitudes.cosine[j] * r1, longitudes.sine[j] * r1, z1);
            addVertex(ring, radius, longitudes.cosine[j] * r0, longitudes.sine[j] * r0, z0);
        }
        primitives.push_back(std::move(ring));
    }

    SpherePrimitive bottom;
    bottom.mode = GL_TRIANGLE_FAN;
    bottom.normals.insert(bottom.normals.end(), {0.0, 0.0, -1.0});
    bottom.vertices.insert(bottom.vertices.end(), {0.0, 0.0, -radius});
    for (int j = 0; j <= slices; ++j)
        addVertex(bottom, radius, longitudes.cosine[j] * r1, longitudes.sine[j] * r1, z1);
    primitives.push_back(std::move(bottom));
    return primitives;
}

void drawSolidSphere(double radius, int slices, int stacks)
{
    for (const SpherePrimitive &primitive : solidSpherePrimitives(radius, slices, stacks)) {
        glBegin(primitive.mode);
        for (int v = 0; v < primitive.vertexCount(); ++v) {
            // The normal goes first: glVertex takes the normal that is current at that moment.
            glNormal3dv(&primitive.normals[3 * v]);
            glVertex3dv(&primitive.vertices[3 * v]);
        }
        glEnd();
    }
}

} // namespace scene
} // namespace qel
