#pragma once

#include "dunmire/DunmireExport.h"
#include "dunmire/grid/Grid.h"

#include "kernel/math/Box4.h"
#include "kernel/math/Matrix.h"
#include "kernel/math/Plane.h"
#include "kernel/util/VyrPointer.h"

#include <QList>
#include <QString>

#include <vector>

namespace qel {
namespace scene {
class SceneElement;
}
namespace indentation {

/// Turns a search set-up into a Grid: a lattice of start positions in a ball or in plane
/// layers, a half sphere ("shield") of approach directions and the self angles the grid
/// derives from the shield. Static operations only, no state; runs in the caller's thread
/// and reads the global scene (names, kinds, transforms, boxes) without locking it.
///
/// Failures throw qel::Exception with the reason (bad distance or shield, a normal with no
/// direction, a grid beyond Grid's size limits, which are checked before anything is
/// allocated); nothing is returned then. Missing planes or groups fall back to a full
/// sphere with a warning in the log.
class DUNMIRE_EXPORT GridBuilder
{
public:
    using Matrix = qel::math::Matrix<double, 4, 4>;
    using Vector4 = qel::math::Vector<double, 4>;
    using Vector3 = qel::math::Vector<double, 3>;
    using ElementHandle = qel::util::VyrPointer<qel::scene::SceneElement>;
    using Plane = qel::math::Plane<double>;
    using Box = qel::math::Box4<double>;

    /// A new grid of the type (see Grid::GridType; any other value builds a full sphere);
    /// the caller owns it. matrix: the static element's transform.
    static Grid *buildGrid(int type, const ShieldInfo &shield, double combinedRadius, double distance,
                           const Matrix *matrix, ElementHandle staticElement, ElementHandle movingElement,
                           bool selfAnglesFromZero, int parallel, double offset, const QString &planeName);

    static Grid *buildFullSphereGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                     const Matrix *matrix, bool selfAnglesFromZero);
    static Grid *buildHalfSphereGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                     const Matrix *matrix, bool selfAnglesFromZero, const QString &planeName);
    static Grid *buildTrajectoryPlaneBasedGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                               const Matrix *matrix, ElementHandle staticElement,
                                               bool selfAnglesFromZero, int parallel, double offset);
    static Grid *buildCenterCenterCylinderGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                               const Matrix *matrix, ElementHandle staticElement,
                                               ElementHandle movingElement, bool selfAnglesFromZero, int parallel,
                                               double offset);
    static Grid *buildIndentationPlaneBasedGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                                const Matrix *matrix, bool selfAnglesFromZero, int parallel,
                                                double offset, const QString &planeName);
    static Grid *buildBoundingBoxGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                      const Matrix *matrix, ElementHandle staticElement, ElementHandle movingElement,
                                      bool selfAnglesFromZero, int parallel, double offset, bool staticSide);

    // Building blocks -------------------------------------------------------------------
    /// Appends the lattice points (i, j, k) * distance within the ball of the radius, each
    /// transformed by the matrix: heights 0, d, ..., then -d, ...
    static void buildSpherePositions(Grid::VectorList &list, double radius, double distance, const Matrix *matrix);
    /// Appends the approach directions of the shield (see addShieldPoints), turned so that
    /// the shield's pole (+y) lies on the sphere direction.
    static void buildShieldDirections(Grid::VectorList &list, const ShieldInfo &shield, double azimuthalStepping,
                                      const Vector4 &sphereDirection, double polarStart, double polarEnd,
                                      double azimuthalStart, double azimuthalEnd);
    /// Appends the lattice points of the disc at height z (local coordinates) under the
    /// matrix; a spacing of 0 or below gives none, a radius of 0 the centre only.
    static void buildDiscPositions(Grid::VectorList &list, double radius, double distance, double z,
                                   const Matrix *matrix);
    /// The point loop of buildShieldDirections, turn given (null: no turn).
    static void addShieldPoints(Grid::VectorList &list, double polarStepping, double azimuthalStepping,
                                double polarStart, double polarEnd, double azimuthalStart, double azimuthalEnd,
                                const Matrix *turn);
    /// The layered lattice of the plane-based kinds: discs at heights 0, d, ..., parallel * d
    /// turned from +z onto the normal, moved to the matrix's origin and along the normal by
    /// the offset. Refuses a normal with no direction.
    static Grid *buildPlaneBasedGrid(const Plane &plane, const ShieldInfo &shield, double combinedRadius,
                                     double distance, const Matrix *matrix, bool selfAnglesFromZero, int parallel,
                                     double offset, int type, const QString &planeName);
    /// The least-squares plane through the points (smallest eigenvalue's eigenvector of the
    /// covariance); false when it has no direction (no points, points not finite).
    static bool fitPlane(const std::vector<Vector3> &points, Plane &plane);
    static Vector4 getBoxFaceCenter(const Box &box, int face);
    static Vector4 getBoxFaceNormal(const Box &box, int face);
    /// The kinds offered for a static element (1, 16, 64, 128; 2 and 32 while the scene
    /// holds an indentation plane; 4 for a trajectory group with three mesh models).
    static QList<int> getAvailableGridTypes(ElementHandle element);

    /// How many points buildSpherePositions / buildDiscPositions would make; infinity when
    /// far beyond Grid::MaxPositions (counted without allocating).
    static double countSpherePositions(double radius, double distance);
    static double countDiscPositions(double radius, double distance);
    /// An upper bound of the directions buildShieldDirections would make.
    static double countShieldDirections(const ShieldInfo &shield);

private:
    /// Throws the ball kinds' refusals: numbers not finite, distance not above 0, radius
    /// below the distance.
    static void checkBall(double radius, double distance);
    static void checkShield(const ShieldInfo &shield);
    /// The ball kinds' checks (ball, shield, limits), then the ball's positions.
    static Grid::VectorList *checkedBallPositions(const ShieldInfo &shield, double combinedRadius, double distance,
                                                  const Matrix *matrix, bool selfAnglesFromZero);
    static Grid::VectorList *directionsOf(const ShieldInfo &shield);
    static Grid *makeGrid(int type, const ShieldInfo &shield, Grid::VectorList *positions,
                          Grid::VectorList *directions, double distance, double combinedRadius, double offset,
                          int parallel, bool selfAnglesFromZero, const QString &planeName);
};

} // namespace indentation
} // namespace qel
