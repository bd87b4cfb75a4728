/*
 * Builds, copies and frees the candidate lists of a search, and works out its self-rotation angles
 * from the shield. The constructor takes over the vector lists and derives the angles at once; the
 * destructor frees lists and vectors together. countSelfAngles() and checkLimits() work on plain
 * numbers, so a size can be judged before any grid exists. buildSelfAngles() follows the same
 * division as the count when starting from zero, and caps its loops in both modes.
 */
#include "dunmire/grid/Grid.h"

#include <cmath>
#include <limits>

namespace qel {
namespace indentation {

namespace {

// Rounds to four decimals, halves upwards: 1.23456 becomes 12346.1 after scaling and adding 0.5,
// is floored to 12346 and gives 1.2346.
double round4(double x)
{
    return std::floor(x * 10000.0 + 0.5) / 10000.0;
}

// Covers the three values the angles are computed from. An infinite or NaN value would make the
// divisions and loop bounds below meaningless.
bool finiteShield(const ShieldInfo &s)
{
    return std::isfinite(s.directionStepping) && std::isfinite(s.directionSteppingStart)
           && std::isfinite(s.directionSteppingEnd);
}

// Copies the vectors themselves, not just the pointers, since each grid deletes its own.
Grid::VectorList *copyOf(const Grid::VectorList *list)
{
    auto *copy = new Grid::VectorList;
    for (const Grid::Vector4 *v : *list)
        copy->push_back(new Grid::Vector4(*v));
    return copy;
}

} // namespace

Grid::Grid() : mp_Positions(new VectorList), mp_Rotations(new VectorList) {}

Grid::Grid(int type, const ShieldInfo *shield, VectorList *positions, VectorList *rotations, double distance,
           double combinedRadius, double offset, int parallel, bool selfAnglesFromZero, const QString &planeName)
    : m_Type(type),
      mp_Positions(positions ? positions : new VectorList),
      mp_Rotations(rotations ? rotations : new VectorList),
      m_Distance(distance),
      m_CombinedRadius(combinedRadius),
      m_Offset(offset),
      m_Parallel(parallel),
      m_IndentationPlaneName(planeName)
{
    if (shield)
        m_Shield = *shield;
    // Must follow the shield copy, as the angles are computed from m_Shield.
    buildSelfAngles(selfAnglesFromZero);
}

Grid::~Grid()
{
    deleteVectors(mp_Positions);
    deleteVectors(mp_Rotations);
}

void Grid::deleteVectors(VectorList *list)
{
    if (!list)
        return;
    for (Vector4 *v : *list)
        delete v;
    delete list;
}

Grid *Grid::clone() const
{
    auto *copy = new Grid();
    copy->m_Type = m_Type;
    copy->m_Shield = m_Shield;
    // The default constructor has allocated two empty lists; they are freed here before their
    // pointers are replaced.
    delete copy->mp_Positions;
    delete copy->mp_Rotations;
    copy->mp_Positions = copyOf(mp_Positions);
    copy->mp_Rotations = copyOf(mp_Rotations);
    copy->m_Distance = m_Distance;
    copy->m_CombinedRadius = m_CombinedRadius;
    copy->m_Offset = m_Offset;
    copy->m_Parallel = m_Parallel;
    // Copied rather than rebuilt, because the from-zero flag that shaped the angles is not stored
    // in the grid.
    copy->m_SelfAngles = m_SelfAngles;
    copy->m_IndentationPlaneName = m_IndentationPlaneName;
    return copy;
}

double Grid::getPlacementCount() const
{
    // Multiplied as doubles so that large counts cannot wrap around; an empty list makes the
    // result 0.
    return double(mp_Positions->size()) * double(mp_Rotations->size()) * double(m_SelfAngles.size());
}

// Addresses of the former positions become invalid here. The pointers are taken over, not copied,
// so the given list must not contain vectors this grid already holds.
void Grid::setPositions(const VectorList &positions)
{
    for (Vector4 *v : *mp_Positions)
        delete v;
    *mp_Positions = positions;
}

void Grid::clearPositionsAndRotations()
{
    // The lists themselves stay allocated, so the getters still return non-null.
    mp_Positions->clear();
    mp_Rotations->clear();
}

double Grid::countSelfAngles(const ShieldInfo &shield, bool fromZero)
{
    // Infinity fails the comparison in checkLimits(), so such a shield is refused there.
    if (!finiteShield(shield))
        return std::numeric_limits<double>::infinity();
    const double s = shield.directionStepping;
    const double a = shield.directionSteppingStart;
    const double b = shield.directionSteppingEnd;
    // Written as a negation so that a step of zero or below means no stepping: just the angle 0,
    // or none.
    if (!(s > 0.0))
        return fromZero ? 1.0 : 0.0;
    // With step 0.25, start -1 and end 0.5 this gives 1 + 4 + 2 = 7 angles. A start above zero or
    // an end below zero adds nothing on its side.
    if (fromZero) {
        const double down = a < 0.0 ? std::trunc(std::fabs(a / s)) : 0.0;
        const double up = b > 0.0 ? std::trunc(b / s) : 0.0;
        return 1.0 + down + up;
    }
    // Repeated addition may keep one more value than the division says.
    return b < a ? 0.0 : std::floor((b - a) / s) + 2.0;
}

void Grid::buildSelfAngles(bool fromZero)
{
    m_SelfAngles.clear();
    if (fromZero)
        m_SelfAngles.push_back(0.0);
    const double s = m_Shield.directionStepping;
    // Without a positive step the additive loop below would never pass the end by itself.
    if (!(s > 0.0) || !finiteShield(m_Shield))
        return;
    const double a = m_Shield.directionSteppingStart;
    const double b = m_Shield.directionSteppingEnd;
    if (fromZero) {
        const double down = a < 0.0 ? std::trunc(std::fabs(a / s)) : 0.0;
        // Each angle is a multiple of the step, not a running sum, so rounding errors do not build
        // up.
        for (double k = 1.0; k <= down && m_SelfAngles.size() < MaxSelfAngles; k += 1.0)
            m_SelfAngles.push_back(-k * s);
        const double up = b > 0.0 ? std::trunc(b / s) : 0.0;
        for (double k = 1.0; k <= up && m_SelfAngles.size() < MaxSelfAngles; k += 1.0)
            m_SelfAngles.push_back(k * s);
        return;
    }
    // Both sides are rounded because repeated addition drifts: 0.1 added three times gives
    // slightly more than 0.3, and an exact comparison would lose the last angle.
    const double end = round4(b);
    for (double v = a; end >= round4(v) && m_SelfAngles.size() < MaxSelfAngles; v += s)
        m_SelfAngles.push_back(v);
}

QString Grid::checkLimits(double positions, double directions, double selfAngles)
{
    // The negated form also refuses NaN, which fails every ordered comparison.
    if (!(positions <= double(MaxPositions)))
        return QStringLiteral("the grid would have more than %1 positions").arg(MaxPositions);
    if (!(directions <= double(MaxDirections)))
        return QStringLiteral("the grid would have more than %1 directions").arg(MaxDirections);
    if (!(selfAngles <= double(MaxSelfAngles)))
        return QStringLiteral("the grid would have more than %1 self angles").arg(MaxSelfAngles);
    // At least one angle is assumed, so a grid without self angles is still limited by positions
    // times directions. 1,000,000 positions with 1,000 directions just pass with one angle and
    // fail with two.
    if (!(positions * directions * std::max(selfAngles, 1.0) <= MaxPlacements))
        return QStringLiteral("the grid would have more than %1 placements").arg(MaxPlacements, 0, 'g', 6);
    return QString();
}

// Both sides of the bimap are unique keys: a row repeating a type or a display name would be
// dropped by insert() without notice.
Grid::GridTypeNames *Grid::getGridTypeNames()
{
    auto *names = new GridTypeNames;
    using Row = GridTypeNames::value_type;
    names->insert(Row(FULL_SPHERE, QStringLiteral("full sphere")));
    names->insert(Row(HALF_SPHERE, QStringLiteral("half sphere above indentation plane")));
    names->insert(Row(TRAJECTORY_GROUP_PLANE, QStringLiteral("trajectory group plane based")));
    names->insert(Row(CENTER_CENTER_CYLINDER, QStringLiteral("center center cylinder")));
    names->insert(Row(INDENTATION_PLANE, QStringLiteral("indentation plane based")));
    names->insert(Row(BOUNDING_BOX_STATIC, QStringLiteral("center center bounding box static")));
    names->insert(Row(BOUNDING_BOX_MOBILE, QStringLiteral("center center bounding box mobile")));
    return names;
}

bool Grid::isKnownType(int type)
{
    switch (type) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    // 8 is accepted although the name table has no row for it, so a name lookup for a known type
    // can still find nothing.
    case 64:
    case 128:
        return true;
    default:
        return false;
    }
}

} // namespace indentation
} // namespace qel
