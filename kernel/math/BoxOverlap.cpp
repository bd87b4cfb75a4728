#include "kernel/math/BoxOverlap.h"

#include "kernel/math/NumericTraits.h"

#include <cmath>

namespace qel {
namespace io {
namespace scene {

namespace {

using Box = qel::math::Box4<double>;

struct Vec
{
    double v[3];
    double operator[](int i) const { return v[i]; }
};

double dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec cross(const Vec &a, const Vec &b)
{
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

double flush(double x)
{
    return std::fabs(x) < qel::math::NumericTraits<double>::Epsilon ? 0.0 : x;
}

/// Rounded to single precision after flushing: tiny numeric noise must not decide
/// between touching and separated.
double settle(double x)
{
    return double(float(flush(x)));
}

Vec edge(const Box &box, int from, int to)
{
    const auto &a = box.getCorner(from);
    const auto &b = box.getCorner(to);
    return {{flush(b[0] - a[0]), flush(b[1] - a[1]), flush(b[2] - a[2])}};
}

bool normalise(Vec &a)
{
    const double length = std::sqrt(dot(a, a));
    if (!(length > 0.0))
        return false;
    for (double &x : a.v)
        x /= length;
    return true;
}

/// The box's unit directions along its own x, y and z. Corner 0 is (+,+,+); corners 3, 1
/// and 6 differ from it only in x, y and z.
void axesOf(const Box &box, Vec axes[3])
{
    axes[0] = edge(box, 3, 0);
    axes[1] = edge(box, 1, 0);
    axes[2] = edge(box, 6, 0);
    bool ok[3];
    for (int i = 0; i < 3; ++i)
        ok[i] = normalise(axes[i]);
    for (int i = 0; i < 3; ++i) {
        if (ok[i])
            continue;
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        if (ok[j] && ok[k]) {
            axes[i] = cross(axes[j], axes[k]);
            ok[i] = normalise(axes[i]);
        }
    }
    // Boxes collapsed to a line or a point: measure along the world axes.
    for (int i = 0; i < 3; ++i) {
        if (!ok[i]) {
            axes[i] = {{i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0}};
        }
    }
}

} // namespace

bool boxesOverlap(const Box &first, const Box &second)
{
    Vec a[3], b[3];
    axesOf(first, a);
    axesOf(second, b);
    const double ea[3] = {std::fabs(first.getSize()[0]) * 0.5, std::fabs(first.getSize()[1]) * 0.5,
                          std::fabs(first.getSize()[2]) * 0.5};
    const double eb[3] = {std::fabs(second.getSize()[0]) * 0.5, std::fabs(second.getSize()[1]) * 0.5,
                          std::fabs(second.getSize()[2]) * 0.5};
    const Vec d = {{flush(second.getCenter()[0] - first.getCenter()[0]),
                    flush(second.getCenter()[1] - first.getCenter()[1]),
                    flush(second.getCenter()[2] - first.getCenter()[2])}};

    double r[3][3], ar[3][3], t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = settle(dot(d, a[i]));
        for (int j = 0; j < 3; ++j) {
            r[i][j] = settle(dot(a[i], b[j]));
            ar[i][j] = std::fabs(r[i][j]);
        }
    }

    // The first box's face directions.
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(t[i]) > ea[i] + eb[0] * ar[i][0] + eb[1] * ar[i][1] + eb[2] * ar[i][2])
            return false;
    }
    // The second box's face directions.
    for (int j = 0; j < 3; ++j) {
        const double projection = std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]);
        if (projection > ea[0] * ar[0][j] + ea[1] * ar[1][j] + ea[2] * ar[2][j] + eb[j])
            return false;
    }
    // The nine cross products a[i] x b[j].
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const double projection = std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]);
            const double radius = ea[i1] * ar[i2][j] + ea[i2] * ar[i1][j] + eb[j1] * ar[i][j2] + eb[j2] * ar[i][j1];
            if (projection > radius)
                return false;
        }
    }
    return true;
}

} // namespace scene
} // namespace io
} // namespace qel
