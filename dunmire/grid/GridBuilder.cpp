// The grid kinds: where the positions lie and how the lattice plane is found.

#include "dunmire/grid/GridBuilder.h"

#include "dunmire/scene/SceneIndentationPlane.h"

#include "kernel/math/Flush.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"

#include <cmath>
#include <limits>
#include <memory>

namespace qel {
namespace indentation {

using qel::math::flushed;
using qel::scene::SceneElement;
using qel::scene::indentation::SceneIndentationPlane;

namespace {

using ListPtr = std::unique_ptr<Grid::VectorList, void (*)(Grid::VectorList *)>;

// The list carries its own deleter, so when a later check or builder throws, Grid::deleteVectors
// still gets it. Builders call release() once the list is complete and its next holder takes over.
ListPtr newList()
{
    return ListPtr(new Grid::VectorList, &Grid::deleteVectors);
}

/// The indentation plane element of that name in the global scene, null when there is
/// none or the element is of another kind.
const SceneIndentationPlane *findPlane(const QString &name, SceneElement::Handle *holder)
{
    // exists() comes before get(), so a process without a global scene takes the "not found" path.
    // The returned pointer comes from *holder, so callers declare the holder in the same scope in
    // which they use the pointer.
    if (!qel::scene::GlobalScene::exists())
        return nullptr;
    *holder = qel::scene::GlobalScene::get()->getSceneElement(name);
    // The cast of a null handle gives null too, so an unknown name and an element of another kind
    // look the same to callers. That is why they log one message for both.
    return dynamic_cast<const SceneIndentationPlane *>(holder->get());
}

// The counts travel as doubles because the counting functions return infinity for huge lattices,
// which no int could carry. An empty text from checkLimits means the sizes are accepted; otherwise
// the text itself becomes the exception's reason.
void throwWhenBeyond(double positions, double directions, const ShieldInfo &shield, bool fromZero)
{
    const QString limits = Grid::checkLimits(positions, directions, Grid::countSelfAngles(shield, fromZero));
    if (!limits.isEmpty())
        QEL_THROW(limits);
}

} // namespace

Grid::VectorList *GridBuilder::directionsOf(const ShieldInfo &shield)
{
    ListPtr directions = newList();
    // buildShieldDirections checks the shield and the limit once more and may throw. The list is
    // still held by its guard at that point.
    buildShieldDirections(*directions, shield, shield.radianAzimuthalStepping, shield.sphereDirection,
                          shield.polarStart, shield.polarEnd, shield.azimuthalStart, shield.azimuthalEnd);
    return directions.release();
}

Grid *GridBuilder::makeGrid(int type, const ShieldInfo &shield, Grid::VectorList *positions,
                            Grid::VectorList *directions, double distance, double combinedRadius, double offset,
                            int parallel, bool selfAnglesFromZero, const QString &planeName)
{
    return new Grid(type, &shield, positions, directions, distance, combinedRadius, offset, parallel,
                    selfAnglesFromZero, planeName);
}

Grid *GridBuilder::buildGrid(int type, const ShieldInfo &shield, double combinedRadius, double distance,
                             const Matrix *matrix, ElementHandle staticElement, ElementHandle movingElement,
                             bool selfAnglesFromZero, int parallel, double offset, const QString &planeName)
{
    // Unknown values end in the default branch and give a full sphere. The single plane kinds
    // differ mainly in how they find a normal; the lattice itself is made in buildPlaneBasedGrid.
    switch (type) {
    case Grid::HALF_SPHERE:
        return buildHalfSphereGrid(shield, combinedRadius, distance, matrix, selfAnglesFromZero, planeName);
    case Grid::TRAJECTORY_GROUP_PLANE:
        return buildTrajectoryPlaneBasedGrid(shield, combinedRadius, distance, matrix, staticElement,
                                             selfAnglesFromZero, parallel, offset);
    case Grid::CENTER_CENTER_CYLINDER:
        return buildCenterCenterCylinderGrid(shield, combinedRadius, distance, matrix, staticElement, movingElement,
                                             selfAnglesFromZero, parallel, offset);
    case Grid::INDENTATION_PLANE:
        // The caller's matrix matters here just for the full sphere fallback. When the plane is
        // found, its own transform places the lattice.
        return buildIndentationPlaneBasedGrid(shield, combinedRadius, distance, matrix, selfAnglesFromZero, parallel,
                                              offset, planeName);
    case Grid::BOUNDING_BOX_STATIC:
        return buildBoundingBoxGrid(shield, combinedRadius, distance, matrix, staticElement, movingElement,
                                    selfAnglesFromZero, parallel, offset, true);
    case Grid::BOUNDING_BOX_MOBILE: {
        // This check can't be left to buildBoundingBoxGrid, which tests the same handle, because
        // the transform is read from the element before that call.
        if (!movingElement)
            QEL_THROW(QStringLiteral("a bounding box grid needs the moving element"));
        // The mobile kind puts the lattice at the moving element's origin, so its transform
        // replaces the caller's matrix. The local copy outlives the call that gets its address.
        const Matrix moving = movingElement->transformMatrix();
        return buildBoundingBoxGrid(shield, combinedRadius, distance, &moving, staticElement, movingElement,
                                    selfAnglesFromZero, parallel, offset, false);
    }
    default:
        return buildFullSphereGrid(shield, combinedRadius, distance, matrix, selfAnglesFromZero);
    }
}

Grid::VectorList *GridBuilder::checkedBallPositions(const ShieldInfo &shield, double combinedRadius, double distance,
                                                    const Matrix *matrix, bool selfAnglesFromZero)
{
    // Both checks must precede the counting. The counts return 0 for a distance that is not above
    // 0, a number that is not finite or a stepping of 0, and 0 would pass the limits.
    checkBall(combinedRadius, distance);
    checkShield(shield);
    // Counting allocates nothing, so an oversized search is refused before its vectors exist.
    // Radius 2 with distance 1 counts the layers 1 + 9 + 13 + 9 + 1 = 33 positions.
    throwWhenBeyond(countSpherePositions(combinedRadius, distance), countShieldDirections(shield), shield,
                    selfAnglesFromZero);
    ListPtr positions = newList();
    buildSpherePositions(*positions, combinedRadius, distance, matrix);
    return positions.release();
}

Grid *GridBuilder::buildFullSphereGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                       const Matrix *matrix, bool selfAnglesFromZero)
{
    ListPtr positions(checkedBallPositions(shield, combinedRadius, distance, matrix, selfAnglesFromZero),
                      &Grid::deleteVectors);
    // The directions are built while the positions are still guarded, since this call can throw.
    // release() comes afterwards, in the call that makes the grid.
    Grid::VectorList *directions = directionsOf(shield);
    return makeGrid(Grid::FULL_SPHERE, shield, positions.release(), directions, distance, combinedRadius, 0.0, 0,
                    selfAnglesFromZero, QString());
}

Grid *GridBuilder::buildHalfSphereGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                       const Matrix *matrix, bool selfAnglesFromZero, const QString &planeName)
{
    ListPtr positions(checkedBallPositions(shield, combinedRadius, distance, matrix, selfAnglesFromZero),
                      &Grid::deleteVectors);
    SceneElement::Handle holder;
    if (const SceneIndentationPlane *planeElement = findPlane(planeName, &holder)) {
        const Plane plane = planeElement->getPlane();
        ListPtr above = newList();
        for (Vector4 *&p : *positions) {
            // The template's dot product: cleaned and in single precision.
            const double s = p->dot(plane.getNormal());
            // The comparison is strict, so points on the plane itself are dropped. A ball of
            // radius 2 and distance 1 about the origin, with normal +z and plane distance 0, keeps
            // 9 + 1 = 10 of its 33 positions.
            if (s - plane.getDistance() > 0.0) {
                above->push_back(p);
                // Ownership moves with the pointer. The emptied slot makes the delete loop below
                // skip this vector, as deleting null does nothing.
                p = nullptr;
            }
        }
        for (Vector4 *p : *positions)
            delete p;
        // The old list now holds dangling pointers. It must be empty before the swap, because it
        // then belongs to "above", whose deleter runs at the end of this block and would free the
        // vectors a second time.
        positions->clear();
        positions.swap(above);
    } else {
        // Without a plane the whole ball stays, yet the grid is still made as HALF_SPHERE with the
        // name as given. The indentation plane kind differs: it falls back to a grid of type
        // FULL_SPHERE.
        QEL_LOG(log::Warning, "Indentation", "indentation plane name not found or type wrong");
    }
    Grid::VectorList *directions = directionsOf(shield);
    return makeGrid(Grid::HALF_SPHERE, shield, positions.release(), directions, distance, combinedRadius, 0.0, 0,
                    selfAnglesFromZero, planeName);
}

// Of the plane just the normal is used, not its distance, and of the matrix just the translation.
// A rotation in the matrix therefore has no effect on the lattice.
Grid *GridBuilder::buildPlaneBasedGrid(const Plane &plane, const ShieldInfo &shield, double combinedRadius,
                                       double distance, const Matrix *matrix, bool selfAnglesFromZero, int parallel,
                                       double offset, int type, const QString &planeName)
{
    const Vector4 n = plane.getNormal();
    // The negated comparison also catches a length that is NaN, and the sum catches infinite
    // components. Callers such as the cylinder kind rely on this refusal for directions they could
    // not determine.
    if (!(Vector3(n[0], n[1], n[2]).length() > 0.0) || !std::isfinite(n[0] + n[1] + n[2]))
        QEL_THROW(QStringLiteral("the plane of the grid has no normal (equal centres or no models to fit)"));
    // countDiscPositions returns 0 for a radius or distance that is not finite, which would slip
    // through the limits, so such numbers are refused first.
    if (!std::isfinite(offset) || !std::isfinite(combinedRadius) || !std::isfinite(distance))
        QEL_THROW(QStringLiteral("radius, distance and offset have to be finite numbers"));
    checkShield(shield);
    // A negative parallel counts as 0, matching the layer loop below, which then does not run.
    // Adding in double avoids an int overflow at the largest values. Radius 2, distance 1 and
    // parallel 2 give 13 * 3 = 39 positions.
    const double layers = 1.0 + std::max(0, parallel);
    throwWhenBeyond(countDiscPositions(combinedRadius, distance) * layers, countShieldDirections(shield), shield,
                    selfAnglesFromZero);

    ListPtr positions = newList();
    const Matrix identity = Matrix::identity();
    buildDiscPositions(*positions, combinedRadius, distance, 0.0, &identity);
    // Further layers lie on the normal's side of the first disc and use the lattice distance as
    // their spacing: distance 0.5 and parallel 2 give heights 0, 0.5 and 1.
    for (int i = 1; i <= parallel; ++i)
        buildDiscPositions(*positions, combinedRadius, distance, i * distance, &identity);

    // An exact +z normal needs no turn, so the lattice coordinates stay free of rotation rounding.
    if (!(n[0] == 0.0 && n[1] == 0.0 && n[2] == 1.0)) {
        // This is the cross product of n and +z, in that order. buildShieldDirections crosses its
        // direction with +y in the same order, so the sign must fit the sense in which setRotation
        // turns; change neither alone.
        Vector3 axis(n[1], -n[0], 0.0);
        const double length = axis.length();
        double angle = n.getAngle(Vector4(0.0, 0.0, 1.0, 0.0));
        bool turned = !std::isnan(angle);
        if (length > 0.0) {
            axis = axis / length;
        } else if (n[2] < 0.0) {
            // Straight down: the axis vanishes; a half turn about x carries +z onto -z.
            axis = Vector3(1.0, 0.0, 0.0);
            angle = M_PI;
        } else {
            // The normal lies along +z without being exactly (0, 0, 1), for example (0, 0, 2). The
            // discs already face the right way, and there is no axis to turn about.
            turned = false;
        }
        if (turned) {
            Matrix turn;
            turn.setRotation(axis, angle);
            for (Vector4 *p : *positions) {
                *p = turn * *p;
                // The discs were cleaned when built, but the turn computes new coordinates, so
                // they are flushed again.
                for (int i = 0; i < 4; ++i)
                    (*p)[i] = flushed((*p)[i]);
            }
        }
    }
    // The move follows the turn, so the lattice turns about its own centre. In the opposite order
    // the positions would swing around the scene origin.
    const Vector3 t = matrix->getTranslation();
    if (t.length() > 0.0)
        for (Vector4 *p : *positions)
            for (int i = 0; i < 3; ++i)
                (*p)[i] += t[i];
    // The shift is n times the offset, so the offset is a true length when n is a unit vector.
    // With n = (0, 0, 1) and offset -2 the positions drop by 2 in z; w is left alone.
    if (offset != 0.0)
        for (Vector4 *p : *positions)
            for (int i = 0; i < 3; ++i)
                (*p)[i] = flushed((*p)[i] + flushed(n[i] * offset));
    Grid::VectorList *directions = directionsOf(shield);
    return makeGrid(type, shield, positions.release(), directions, distance, combinedRadius, offset, parallel,
                    selfAnglesFromZero, planeName);
}

Grid *GridBuilder::buildIndentationPlaneBasedGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                                  const Matrix *matrix, bool selfAnglesFromZero, int parallel,
                                                  double offset, const QString &planeName)
{
    SceneElement::Handle holder;
    const SceneIndentationPlane *planeElement = findPlane(planeName, &holder);
    if (!planeElement) {
        QEL_LOG(log::Warning, "Indentation", "indentation plane name not found or type wrong");
        // The fallback grid reports FULL_SPHERE, not the type asked for, and drops parallel,
        // offset and the plane name.
        return buildFullSphereGrid(shield, combinedRadius, distance, matrix, selfAnglesFromZero);
    }
    const Matrix planeMatrix = planeElement->transformMatrix();
    // The lattice is centred on the plane element's own origin, so moving that element in the
    // scene moves the start positions.
    return buildPlaneBasedGrid(planeElement->getPlane(), shield, combinedRadius, distance, &planeMatrix,
                               selfAnglesFromZero, parallel, offset, Grid::INDENTATION_PLANE, planeName);
}

Grid *GridBuilder::buildTrajectoryPlaneBasedGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                                 const Matrix *matrix, ElementHandle staticElement,
                                                 bool selfAnglesFromZero, int parallel, double offset)
{
    using qel::scene::trajectory::SceneTrajectoryGroup;
    // The null test comes first because the type name is read from the element. A wrong kind is
    // treated as a set-up mistake and answered with a full sphere.
    if (!staticElement || staticElement->getTypeName() != SceneTrajectoryGroup::TypeName) {
        QEL_LOG(log::Warning, "Indentation", "sceneElement %s is no trajectorygroup",
                qPrintable(staticElement ? staticElement->getName() : QString()));
        return buildFullSphereGrid(shield, combinedRadius, distance, matrix, selfAnglesFromZero);
    }
    const auto *group = dynamic_cast<const SceneTrajectoryGroup *>(staticElement.get());
    // The type name and the C++ class are checked separately, since a matching name does not prove
    // the cast. A mismatch is logged as an error, but the search still gets a grid.
    if (!group) {
        QEL_LOG(log::Error, "Indentation", "element declared as trajectorygroup but its cast is not!?");
        return buildFullSphereGrid(shield, combinedRadius, distance, matrix, selfAnglesFromZero);
    }
    std::vector<Vector3> centres;
    // A null set or null models are passed over, so the list of centres may stay empty; the fit
    // then fails.
    if (const qel::collision::ElementSetPtr models = group->getVCGModelPartSet())
        for (const qel::collision::ElementHandle &model : *models)
            if (model) {
                const Vector4 c = model->getCenter();
                centres.emplace_back(c[0], c[1], c[2]);
            }
    Plane plane;
    // A failed fit throws and does not fall back to a sphere, unlike the wrong element kinds
    // above. It fails without centres or when their covariance is not finite.
    if (!fitPlane(centres, plane))
        QEL_THROW(QStringLiteral("the plane of the grid has no normal (equal centres or no models to fit)"));
    // The fitted plane gives just the orientation. The lattice goes through the matrix's origin,
    // not through the mean of the centres.
    return buildPlaneBasedGrid(plane, shield, combinedRadius, distance, matrix, selfAnglesFromZero, parallel, offset,
                               Grid::TRAJECTORY_GROUP_PLANE, QString());
}

Grid *GridBuilder::buildCenterCenterCylinderGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                                 const Matrix *matrix, ElementHandle staticElement,
                                                 ElementHandle movingElement, bool selfAnglesFromZero, int parallel,
                                                 double offset)
{
    if (!staticElement || !movingElement)
        QEL_THROW(QStringLiteral("a cylinder grid needs the static and the moving element"));
    // The normal points from the static to the moving element, so parallel layers and a positive
    // offset go towards the moving one. With centres (0, 0, 0) and (0, 0, 8) it becomes (0, 0, 1).
    Vector4 n = movingElement->getCenter() - staticElement->getCenter();
    // Clearing w keeps the fourth component out of the length, so x, y and z alone form the unit
    // vector.
    n[3] = 0.0;
    n.normalize();
    // The plane distance of 0 is a filler, as buildPlaneBasedGrid does not read it. Equal centres
    // have no direction and are refused there.
    return buildPlaneBasedGrid(Plane(0.0, n), shield, combinedRadius, distance, matrix, selfAnglesFromZero, parallel,
                               offset, Grid::CENTER_CENTER_CYLINDER, QString());
}

Grid *GridBuilder::buildBoundingBoxGrid(const ShieldInfo &shield, double combinedRadius, double distance,
                                        const Matrix *matrix, ElementHandle staticElement, ElementHandle movingElement,
                                        bool selfAnglesFromZero, int parallel, double offset, bool staticSide)
{
    if (!staticElement || !movingElement)
        QEL_THROW(QStringLiteral("a bounding box grid needs the static and the moving element"));
    // Both boxes are brought into the scene's frame, the origin matrix applied before the
    // transform. Angles and distances between their faces would mean nothing in two different
    // local frames.
    auto sceneBox = [](const SceneElement &element) {
        return element.getBoundingBox(true).transformed((element.transformMatrix()) * (*element.getOrigin()));
    };
    const Box a = sceneBox(*staticElement);
    const Box b = sceneBox(*movingElement);
    double least = std::numeric_limits<double>::max();
    int chosen = -1;
    // The search goes through all 36 face pairs for the closest two that face opposite ways. With
    // unit boxes centred at x = 0 and x = 3, the +x and -x faces between them are 2 apart, the
    // outer pair 4 and the sideways pairs about 3.16, so the inner pair wins.
    for (int i = 0; i < 6; ++i) {
        const Vector4 normalA = getBoxFaceNormal(a, i).getNormalized();
        const Vector4 centreA = getBoxFaceCenter(a, i);
        for (int j = 0; j < 6; ++j) {
            const double angle = normalA.getAngle(getBoxFaceNormal(b, j).getNormalized()) * 180.0 / M_PI;
            // Outward normals of facing sides are opposed, near 180 degrees; 10 degrees of tilt
            // either way is tolerated, the bounds themselves excluded. NaN is skipped explicitly.
            if (std::isnan(angle) || !(angle > 170.0 && angle < 190.0))
                continue;
            Vector4 difference;
            const Vector4 centreB = getBoxFaceCenter(b, j);
            for (int k = 0; k < 4; ++k)
                difference[k] = flushed(centreA[k] - centreB[k]);
            const double d = difference.length();
            // The strict comparison keeps the first pair found when distances are equal, so the
            // order of the face indices decides ties.
            if (d < least) {
                least = d;
                // The index refers to the static box or the moving box depending on staticSide.
                // The normal below must be taken from that same box.
                chosen = staticSide ? i : j;
            }
        }
    }
    // Boxes turned against each other may have no pair within the tolerance. The full sphere made
    // then uses the given matrix, which buildGrid sets to the moving element's transform for the
    // mobile kind.
    if (chosen < 0)
        return buildFullSphereGrid(shield, combinedRadius, distance, matrix, selfAnglesFromZero);
    const Vector4 n = staticSide ? getBoxFaceNormal(a, chosen) : getBoxFaceNormal(b, chosen);
    // The lattice runs through the matrix's origin, parallel to the chosen face, not through the
    // face centre. The offset is what moves it outwards along the normal.
    return buildPlaneBasedGrid(Plane(0.0, n), shield, combinedRadius, distance, matrix, selfAnglesFromZero, parallel,
                               offset, staticSide ? Grid::BOUNDING_BOX_STATIC : Grid::BOUNDING_BOX_MOBILE, QString());
}

QList<int> GridBuilder::getAvailableGridTypes(ElementHandle element)
{
    // These kinds need no particular element type or scene content to be offered, so they are
    // listed even for a null element.
    QList<int> types{Grid::FULL_SPHERE, Grid::CENTER_CENTER_CYLINDER, Grid::BOUNDING_BOX_STATIC,
                     Grid::BOUNDING_BOX_MOBILE};
    if (!element)
        return types;
    // The test asks whether the scene holds an indentation plane at all. Whether a given name fits
    // is settled later, when the grid is built.
    if (qel::scene::GlobalScene::exists()
        && qel::scene::GlobalScene::get()->getFirstSceneElementByType(SceneIndentationPlane::TypeName))
        types << Grid::HALF_SPHERE << Grid::INDENTATION_PLANE;
    // The cheap type test comes first, so children are searched just for trajectory groups. Three
    // models are asked for because fewer centres do not determine a plane;
    // buildTrajectoryPlaneBasedGrid does not repeat this count.
    if (element->getTypeName() == qel::scene::trajectory::SceneTrajectoryGroup::TypeName
        && element->findAllChildsOfType(QStringLiteral("SceneVCGModel"), false).size() >= 3)
        types << Grid::TRAJECTORY_GROUP_PLANE;
    return types;
}

} // namespace indentation
} // namespace qel
