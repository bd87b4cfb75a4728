#pragma once

#include "ostrel/mesh/MeshPoint3.h"
#include "tessik/TessikExport.h"

namespace qel {
namespace lod {
namespace simplify {

/// The squared distance to a sum of planes as a quadric form in ten doubles:
/// Q(x) = x^T A x + 2 b^T x + c with the symmetric A stored as its upper triangle.
struct TESSIK_EXPORT Quadric
{
    double a11 = 0, a12 = 0, a13 = 0, a22 = 0, a23 = 0, a33 = 0;
    double b1 = 0, b2 = 0, b3 = 0;
    double c = 0;

    /// The squared distance to the plane n . x = d, times |n|^2 (n is not normalised).
    static Quadric byPlane(const qel::scene::Point3d &n, double d)
    {
        Quadric q;
        q.a11 = n[0] * n[0];
        q.a12 = n[0] * n[1];
        q.a13 = n[0] * n[2];
        q.a22 = n[1] * n[1];
        q.a23 = n[1] * n[2];
        q.a33 = n[2] * n[2];
        q.b1 = -d * n[0];
        q.b2 = -d * n[1];
        q.b3 = -d * n[2];
        q.c = d * d;
        return q;
    }

    Quadric &operator+=(const Quadric &o)
    {
        a11 += o.a11;
        a12 += o.a12;
        a13 += o.a13;
        a22 += o.a22;
        a23 += o.a23;
        a33 += o.a33;
        b1 += o.b1;
        b2 += o.b2;
        b3 += o.b3;
        c += o.c;
        return *this;
    }
    Quadric operator+(const Quadric &o) const
    {
        Quadric q(*this);
        return q += o;
    }

    double apply(const qel::scene::Point3d &p) const
    {
        const double x = p[0], y = p[1], z = p[2];
        return x * (a11 * x + a12 * y + a13 * z) + y * (a12 * x + a22 * y + a23 * z)
               + z * (a13 * x + a23 * y + a33 * z) + 2.0 * (b1 * x + b2 * y + b3 * z) + c;
    }

    /// The point where the form is smallest (A x = -b); false when A is too close to
    /// singular for a meaningful answer (flat or cylindrical neighbourhoods).
    bool minimum(qel::scene::Point3d &x) const;
};

} // namespace simplify
} // namespace lod
} // namespace qel
