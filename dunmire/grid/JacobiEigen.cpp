/*
 * Repeated plane rotations drive the entries above the diagonal to zero, until the diagonal holds
 * the eigenvalues and the product of the rotations holds the eigenvectors. Each sweep visits all
 * six index pairs once. The work is done on local copies, and the results are stored after the
 * last sweep.
 */
#include "dunmire/grid/JacobiEigen.h"

#include <cmath>

namespace qel {
namespace math {

void jacobiEigenDecomposition(const Matrix<double, 4, 4> &symmetric, Vector<double, 4> *eigenvalues,
                              Matrix<double, 4, 4> *eigenvectors)
{
    constexpr int n = 4;
    double a[n][n];
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            a[r][c] = c >= r ? symmetric(r, c) : symmetric(c, r);
    double v[n][n] = {};
    double d[n];
    double b[n];
    double z[n] = {};
    for (int i = 0; i < n; ++i) {
        v[i][i] = 1.0;
        d[i] = b[i] = a[i][i];
    }
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q)
                off += std::fabs(a[p][q]);
        if (off == 0.0)
            break;
        // The first three sweeps leave small entries alone: a sum of 8 gives 0.2 * 8 / 16 = 0.1,
        // and entries up to 0.1 wait.
        const double threshold = sweep < 3 ? 0.2 * off / (n * n) : 0.0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q) {
                const double g = 100.0 * std::fabs(a[p][q]);
                // From the fifth sweep on, an entry too small to change either diagonal value even
                // a hundredfold is dropped without a rotation.
                if (sweep > 3 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.0;
                    continue;
                }
                // With a threshold of 0 this skips exact zeros, which could otherwise lead to 0 /
                // 0 below.
                if (std::fabs(a[p][q]) <= threshold)
                    continue;
                double h = d[q] - d[p];
                double t;
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = a[p][q] / h;
                } else {
                    // Takes the smaller rotation, so |t| is at most 1. For diagonal values 2 and 2
                    // with entry 1, theta is 0 and t is 1, giving 1 and 3.
                    const double theta = 0.5 * h / a[p][q];
                    t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                    if (theta < 0.0)
                        t = -t;
                }
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = t * c;
                const double tau = s / (1.0 + c);
                h = t * a[p][q];
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                a[p][q] = 0.0;
                auto rotate = [s, tau](double &x, double &y) {
                    const double gx = x;
                    const double hy = y;
                    x = gx - s * (hy + gx * tau);
                    y = hy + s * (gx - hy * tau);
                };
                // The three loops touch only entries above the diagonal, swapping indices where a
                // column would run below it.
                for (int j = 0; j < p; ++j)
                    rotate(a[j][p], a[j][q]);
                for (int j = p + 1; j < q; ++j)
                    rotate(a[p][j], a[j][q]);
                for (int j = q + 1; j < n; ++j)
                    rotate(a[p][j], a[q][j]);
                for (int j = 0; j < n; ++j)
                    rotate(v[j][p], v[j][q]);
            }
        for (int p = 0; p < n; ++p) {
            // Adding the sweep's summed changes to the saved diagonal keeps rounding errors from
            // piling up in d.
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0;
        }
    }
    for (int i = 0; i < n; ++i) {
        (*eigenvalues)[i] = d[i];
        for (int r = 0; r < n; ++r)
            (*eigenvectors)(r, i) = v[r][i];
    }
}

} // namespace math
} // namespace qel
