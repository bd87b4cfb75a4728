// Deflection: the turn of a blocked movement along the obstacle's surface, shared by the
// simple and the triangle path.

#include "menrith/commands/TrajectoryCommand.h"

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/mesh/CFaceO.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qel {
namespace commands {
namespace trajectory {

namespace {

// Works out how a blocked movement turns at an obstacle. deflectAlongObstacle gathers the obstacle
// faces touched at the last time step, averages their scene normals into one, and derives from it
// and the movement direction an axis and an angle for rotating the position last about the contact
// point. The turn reaches the caller through axis and angle, and m_LastDeflectionAxis keeps the
// same axis in double precision. approximationStep stands apart and only turns a setting into a
// step size.
const char *const Category = "trajectorycommand";
using Vector3 = qel::math::Vector<double, 3>;

double dot3(const Vector3 &a, const Vector3 &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vector3 xyz(const TrajectoryCommand::Vector4 &v)
{
    return Vector3(v[0], v[1], v[2]);
}

} // namespace

// A k of 3 gives 0.001 in single precision, widened to double; 0 or a negative k is raised to 1
// and gives about 0.1, the largest step.
double TrajectoryCommand::approximationStep(int k)
{
    // As the engine has always computed it: in single precision. k is kept within the
    // settings' range, so the step is never 0 (10^50 is infinite in single precision).
    k = std::max(1, std::min(MaxApproximationValue, k));
    return double(1.0f / std::pow(10.0f, float(k)));
}

// Where no turn can be derived, the result is last itself and axis keeps the caller's value. angle
// is set to 0 only in the two geometric cases near the end; the other early returns leave it as it
// was passed in.
TrajectoryCommand::Vector4 TrajectoryCommand::deflectAlongObstacle(RunFrame &run, const Vector4 &direction,
                                                                  const Vector4 &last, const Vector4 &contact,
                                                                  qel::math::Vector<float, 3> &axis, double &angle)
{
    const size_t lastT = run.groups->empty() || !run.groups->begin()->second
                             ? 0
                             : run.groups->begin()->second->getCollisionTimes() - 1;
    updateProcessed(-1);
    updateText(QStringLiteral("deflecting..."));
    auto unit = run.groupMap.find(run.element);
    if (unit == run.groupMap.end() || !unit->second) {
        QEL_LOG(qel::log::Warning, Category, "deflect can not find element in elements map?");
        deleteLastTimeStep(run.groups);
        return last;
    }
    const qel::collision::ElementSet &moving = *unit->second;
    auto poseOf = [this](const qel::scene::SceneElement *element, Matrix4 &pose) {
        for (const auto &entry : m_MatrixMap)
            if (entry.first.get() == element) {
                pose = entry.second;
                return true;
            }
        return false;
    };
    FaceSet faces;
    // Each face's normal is turned by the pose of the model it belongs to.
    std::map<const qel::scene::CFaceO *, Matrix4> faceOwnerPose;
    // Models of the moving unit are skipped, so they are no obstacles to each other, and so is an
    // obstacle without a known pose, whose normals could not be turned into the scene.
    for (auto &obstacle : *run.groups) {
        Matrix4 obstaclePose;
        if (!obstacle.second ||
            std::any_of(moving.begin(), moving.end(),
                        [&obstacle](const qel::collision::ElementHandle &m) { return m.get() == obstacle.first; }) ||
            !poseOf(obstacle.first, obstaclePose))
            continue;
        for (const qel::collision::ElementHandle &model : moving) {
            auto own = run.groups->find(model.get());
            Matrix4 modelPose;
            if (own == run.groups->end() || !own->second || !poseOf(model.get(), modelPose))
                continue;
            FaceSet found;
            own->second->calculateTargetCollidingFaces(lastT, obstacle.second, modelPose, obstaclePose, found);
            for (const qel::scene::CFaceO *face : found) {
                faces.insert(face);
                faceOwnerPose.emplace(face, obstaclePose);
            }
        }
    }
    // Must come after the face search, which reads this time step through lastT. From here on the
    // blocked step is gone on every path, the exception included.
    deleteLastTimeStep(run.groups);
    if (faces.empty()) {
        QEL_LOG(qel::log::Error, Category, "collision found but no colliding faces detected");
        throw qel::Exception(QStringLiteral("collision found but no colliding faces detected"), __FILE__, __LINE__,
                             __func__);
    }
    checkSubordinatedFaces(faces);
    Vector3 e = xyz(direction);
    e.normalize();
    Vector3 sum;
    int count = 0;
    // Starts at a full turn; acos gives at most half a turn, so the first face beyond the limit
    // always replaces it.
    double best = 6.283185307179586;
    bool hasBest = false;
    Vector3 bestNormal;
    for (const qel::scene::CFaceO *face : faces) {
        // The fourth component 0 keeps the pose's translation out of the normal.
        const Vector4 turned = faceOwnerPose[face] * Vector4(face->cN()[0], face->cN()[1], face->cN()[2], 0.0);
        const Vector3 normal = xyz(turned);
        const double lengths = normal.length() * e.length();
        // Angle in radians between the movement and the reversed normal: direction (1,0,0) against
        // normal (-1,0,0) gives 0, a head-on hit. The clamp keeps rounding from pushing acos
        // outside its domain into NaN.
        const double alpha =
            lengths == 0.0 ? -1.0 : std::acos(std::max(-1.0, std::min(1.0, -dot3(normal, e) / lengths)));
        if (!m_DeflectAngleLimitation || alpha < m_DeflectAngleAllowed) {
            sum = sum + normal;
            ++count;
        } else if (m_SmallestPossible && alpha < best) {
            best = alpha;
            bestNormal = normal;
            hasBest = true;
        }
    }
    Vector3 n;
    if (count > 0)
        n = sum * (1.0 / count);
    else if (hasBest)
        n = bestNormal;
    else
        return last; // every face beyond the limit and no smallest one wanted: no deflection
    n.normalize();
    const double theta = (-n).angle(e);
    if (theta == 0.0 || theta < 0.0) {
        angle = 0.0;
        return last;
    }
    // Since n x n is zero, this equals (-n) x e, perpendicular to both normal and movement. It
    // vanishes when the two are parallel, and then no axis exists.
    Vector3 k = (-n).cross(e - n);
    if (k.length() == 0.0) {
        angle = 0.0;
        return last;
    }
    k.normalize();
    // A movement 45 degrees off the reversed normal is turned by 90 degrees.
    angle = 2.0 * theta;
    axis = qel::math::Vector<float, 3>(float(k[0]), float(k[1]), float(k[2]));
    m_LastDeflectionAxis = k;
    return rotate(axis, contact, last, angle);
}

} // namespace trajectory
} // namespace commands
} // namespace qel
