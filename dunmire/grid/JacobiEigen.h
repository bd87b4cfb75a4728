#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"

namespace qel {
namespace math {

/// The Jacobi eigen-decomposition of a symmetric 4 x 4 matrix, started from the identity:
/// eigenvalues[i] belongs to the eigenvector in column i of eigenvectors. The order and
/// the signs are those the cyclic rotations leave (deterministic for a given matrix).
/// Entries below the diagonal are ignored. Runs at most 50 sweeps.
DUNMIRE_EXPORT void jacobiEigenDecomposition(const Matrix<double, 4, 4> &symmetric, Vector<double, 4> *eigenvalues,
                                             Matrix<double, 4, 4> *eigenvectors);

} // namespace math
} // namespace qel
