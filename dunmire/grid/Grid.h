#pragma once

#include "dunmire/DunmireExport.h"
#include "dunmire/grid/ShieldInfo.h"

#include "kernel/math/Vector.h"

#include <QString>
#include <QStringList>

#include <boost/bimap.hpp>
#include <boost/bimap/set_of.hpp>

#include <cstddef>
#include <deque>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace indentation {

/// The candidates of one indentation search: start positions (points, h = 1, scene
/// coordinates), approach directions (unit vectors, h = 0) and self-rotation angles
/// (radians), with the parameters they were made from.
///
/// Ownership: the grid owns both vector lists and every vector in them. Positions and
/// directions are identified by address elsewhere (results, the scene preview, position
/// events), so the grid must outlive every object that points into it. A grid has no lock:
/// it is built in one thread and afterwards only read, from any number of threads.
///
/// Size limits: a grid never holds more than MaxPositions positions, MaxDirections
/// directions, MaxSelfAngles self angles or MaxPlacements placements (their product); the
/// builder and the XML reader refuse larger grids before anything is allocated.
class DUNMIRE_EXPORT Grid
{
public:
    enum GridType {
        FULL_SPHERE = 1,
        HALF_SPHERE = 2,
        TRAJECTORY_GROUP_PLANE = 4,
        CENTER_CENTER_CYLINDER = 16,
        INDENTATION_PLANE = 32,
        BOUNDING_BOX_STATIC = 64,
        BOUNDING_BOX_MOBILE = 128
    };

    using Vector4 = qel::math::Vector<double, 4>;
    using VectorList = std::deque<Vector4 *>;
    using GridTypeNames = boost::bimap<boost::bimaps::set_of<int>, boost::bimaps::set_of<QString>>;

    static constexpr std::size_t MaxPositions = 1000000;
    static constexpr std::size_t MaxDirections = 100000;
    static constexpr std::size_t MaxSelfAngles = 10000;
    static constexpr double MaxPlacements = 1e9;

    /// Type 0, all numbers 0, empty lists, no self angles, no plane name.
    Grid();
    /// Takes over both lists with their vectors (null: an empty list) and copies the
    /// shield (null: zeros); builds the self angles from the shield with the flag.
    Grid(int type, const ShieldInfo *shield, VectorList *positions, VectorList *rotations, double distance,
         double combinedRadius, double offset, int parallel, bool selfAnglesFromZero, const QString &planeName);
    virtual ~Grid();
    Grid(const Grid &) = delete;
    Grid &operator=(const Grid &) = delete;

    /// A deep copy: new vectors with the same values, the same self angles and plane name.
    Grid *clone() const;

    int getType() const { return m_Type; }
    void setType(int type) { m_Type = type; }
    const ShieldInfo *getShieldInfo() const { return &m_Shield; }
    ShieldInfo *getShieldInfo() { return &m_Shield; }
    /// Never null.
    VectorList *getPositions() { return mp_Positions; }
    const VectorList *getPositions() const { return mp_Positions; }
    /// The approach directions; never null.
    VectorList *getRotations() { return mp_Rotations; }
    const VectorList *getRotations() const { return mp_Rotations; }
    const std::deque<double> &getSelfAngles() const { return m_SelfAngles; }
    double getDistance() const { return m_Distance; }
    double getCombinedRadius() const { return m_CombinedRadius; }
    double getOffset() const { return m_Offset; }
    double getParallel() const { return double(m_Parallel); }
    QString getIndentationPlaneName() const { return m_IndentationPlaneName; }
    /// Positions x directions x self angles.
    double getPlacementCount() const;

    /// Deletes the current position vectors and takes over the given ones, in order.
    void setPositions(const VectorList &positions);
    /// Empties both lists without deleting the vectors (their owner is then the caller).
    void clearPositionsAndRotations();

    /// Rebuilds the self angles from the shield's direction stepping, start and end:
    /// from zero: 0, then -s, -2s, ... down to the start, then s, 2s, ... up to the end;
    /// otherwise start, start + s, ... while the end (to four decimals) is not passed.
    /// Never more than MaxSelfAngles angles.
    void buildSelfAngles(bool fromZero);
    /// How many angles buildSelfAngles would make (an upper bound when not from zero);
    /// infinity for a shield whose values are not finite.
    static double countSelfAngles(const ShieldInfo &shield, bool fromZero);
    /// Empty when a grid of these counts is within the limits, else why not.
    static QString checkLimits(double positions, double directions, double selfAngles);

    /// Type value -> display name for the seven kinds (8 has no row). The caller owns it.
    static GridTypeNames *getGridTypeNames();
    /// 1, 2, 4, 8, 16, 32, 64 or 128.
    static bool isKnownType(int type);

    // XML: the element "grid" ---------------------------------------------------------------
    /// Writes "grid" with its "sphere" content, every double with 18 significant digits.
    void save(QXmlStreamWriter *writer) const;
    /// Reads the "grid" the reader stands on, up to its end tag. Null when it cannot be
    /// used; error receives why and where. warnings receives what was read anyway (a list
    /// shorter than its count). Numbers that are not finite, unknown types and lists
    /// beyond the limits are refused. Never logs.
    static Grid *load(QXmlStreamReader *reader, QString *error = nullptr, QStringList *warnings = nullptr);
    static Grid *loadSphereGrid(QXmlStreamReader *reader, QString *error, QStringList *warnings);
    /// A shield of zeros when the reader is not on "shield" (noted in warnings); false in
    /// ok when the shield is refused.
    static ShieldInfo loadShieldInfo(QXmlStreamReader *reader, bool *ok, QString *error, QStringList *warnings);
    /// The "vector" children of the element name; null on failure, with the reason.
    static VectorList *loadPoints(QXmlStreamReader *reader, const QString &name, std::size_t limit, QString *error);
    static void deleteVectors(VectorList *list);

private:
    void saveSphereGrid(QXmlStreamWriter *writer) const;

    int m_Type = 0;
    ShieldInfo m_Shield;
    VectorList *mp_Positions;
    VectorList *mp_Rotations;
    double m_Distance = 0.0;
    double m_CombinedRadius = 0.0;
    double m_Offset = 0.0;
    int m_Parallel = 0;
    std::deque<double> m_SelfAngles;
    QString m_IndentationPlaneName;
};

} // namespace indentation
} // namespace qel
