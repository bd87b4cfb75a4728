#pragma once

#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

#include <QColor>
#include <QString>

#include <array>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace scene {
struct CEdge;
class CFaceO;
class CVertexO;
class SceneElement;
class SceneVCGModel;
} // namespace scene

namespace collision {

class CollisionGroups;

/// One contact region of one model at one time step: a connected set of the model's
/// faces closer to another model than the collision distance, with what users attach to
/// it (name, colour, comment, side, normal) and the distance measured at its vertices.
///
/// Face and vertex pointers point into the mesh of the model that owns the group; the
/// group owns none of them. A group has no lock of its own: readers and writers of a
/// model's groups synchronise through the store's lock (CollisionGroups).
///
/// The class also offers the face-collision service: worker threads that test the faces
/// of two groups against each other under two placements. Callers bracket their use with
/// allocateFaceCollisionThreads / deAllocateFaceCollisionThreads; the brackets nest.
class KESTOVAR_EXPORT CollisionGroup
{
public:
    using Matrix = qel::math::Matrix<double, 4, 4>;
    using Vector4 = qel::math::Vector<double, 4>;
    using PreCursorSet = std::set<CollisionGroup *>;
    using ElementFaceMap = std::map<const qel::scene::SceneElement *, FaceSet>;
    /// A face of this group and a face of the other that meet.
    using MeetingFaces = std::pair<const qel::scene::CFaceO *, const qel::scene::CFaceO *>;

    /// A new group: name = the id in decimal, no colour, normal not computed.
    CollisionGroup(long id, bool faceAdjacency);
    /// Fires "COLLISIONGROUP_DELETED" before anything is released.
    ~CollisionGroup();
    CollisionGroup(const CollisionGroup &) = delete;
    CollisionGroup &operator=(const CollisionGroup &) = delete;

    /// A copy of every member except the precursors (the copy has none).
    CollisionGroup *clone() const;

    // Plain data ------------------------------------------------------------------------
    long getID() const { return m_ID; }
    QString getName() const { return m_Name; }
    /// Fires "COLLISIONGROUP_RENAMED" with the old name when the name changes.
    void setName(const QString &name);
    /// Gives the group another id and names it by that id in decimal (setName).
    void renumber(long id);
    QString getCollisionComment() const { return m_Comment; }
    /// Stores the text trimmed.
    void setCollisionComment(const QString &comment);
    const QColor &getColor() const { return m_Color; }
    void setColor(QColor color) { m_Color = color; }
    bool isFaceAdjacency() const { return m_FaceAdjacency; }
    bool isHighLighted() const { return m_HighLighted; }
    void setHighlighted(bool on) { m_HighLighted = on; }
    bool isNormalInverted() const { return m_NormalInverted; }
    void setNormalInverted(bool inverted);
    bool isRightAligned() const { return m_RightAligned; }
    void setRightAligned(bool right);
    bool isLeftAligned() const { return !m_RightAligned; }
    void setLeftAligned(bool left) { setRightAligned(!left); }

    int getNumberOfFaces() const { return int(m_Faces.size()); }
    const FaceSet &getFaces() const { return m_Faces; }
    bool isCollisionGroupMember(const qel::scene::CFaceO *face) const { return m_Faces.count(face) != 0; }

    PreCursorSet &getPreCursors() { return m_PreCursors; }
    const PreCursorSet &getPreCursors() const { return m_PreCursors; }
    void addGroupReference(CollisionGroup *group) { m_PreCursors.insert(group); }
    void clearGroupReferences() { m_PreCursors.clear(); }
    /// When old is a precursor it is replaced by replacement (dropped when that is null).
    void changePreCursorIfNecessary(CollisionGroup *old, CollisionGroup *replacement);

    const DistanceField *getDistanceField() const { return &m_DistanceField; }
    void setDistance(const qel::scene::CVertexO *vertex, double distance) { m_DistanceField[vertex] = distance; }
    void clearDistField() { m_DistanceField.clear(); }
    /// Takes the distances of the group's vertices from field; existing entries stay.
    void applyDistanceField(const DistanceField &field);
    /// One vertex's distance, as the parts of applyDistanceField hand them on.
    using VertexDistance = std::pair<const qel::scene::CVertexO *, double>;
    /// The field's entries of the corners of the group's faces [from, to), in vertex
    /// order, each once (a part of applyDistanceField; parts of one group may run on
    /// different threads, the group is only read).
    void distancesOfFaces(FaceSet::const_iterator from, FaceSet::const_iterator to, const DistanceField &field,
                          std::vector<VertexDistance> &out) const;
    void distancesOfFaces(FaceSet::const_iterator from, FaceSet::const_iterator to, const OrderedDistances &field,
                          std::vector<VertexDistance> &out) const;
    /// Takes distances in vertex order (a vertex may come more than once, with the same
    /// distance); existing entries stay.
    void takeDistances(const std::vector<VertexDistance> &ordered);

    const VertexSet &getVertexAdjacencySet() const { return m_VertexAdjacencySet; }
    void clearVertexAdjacencySet() { m_VertexAdjacencySet.clear(); }
    /// Marks the normal as not computed and fires "COLLISIONGROUP_NORMAL_CHANGED".
    void resetGroupNormal();

    // Faces ------------------------------------------------------------------------------
    void addFace(const qel::scene::CFaceO *face);
    /// Replaces the faces by a copy of faces (the vertex set is added to, not emptied).
    void initWithFaceSet(const FaceSet &faces);
    /// Takes faces over as the group's faces, leaving the vertex set alone: for groups of
    /// a finished step, which keep no vertex set.
    void takeFaces(FaceSet &&faces);
    /// Removes the face and the distances of its vertices no other face of the group uses.
    void removeFace(const qel::scene::CFaceO *face, bool resetNormal);
    void removeFaces(const FaceSet &faces, bool resetNormal);
    /// Takes over other's precursors, faces, distances (and vertices in vertex mode);
    /// other ends empty. Name, id, colour, comment and flags stay this group's.
    void merge(CollisionGroup *other);
    /// By this group's rule: a shared vertex (vertex mode) or a shared edge (face mode).
    bool isAdjacent(const qel::scene::CFaceO *face) const;
    bool isAdjacent(const CollisionGroup *other) const;

    // Measures, in the model's own coordinates ----------------------------------------------
    double getArea() const;
    /// Area of the faces carrying the face-selection mark.
    double getAreaOfSelectedFaces() const;
    double getPerimeter() const;
    std::list<qel::scene::CEdge> getBorder() const;
    /// Mean face normal, cached; negated while the group is inverted. A group without
    /// faces has the zero normal. Readers of a step (a report on its thread, the drawing
    /// on the application thread) ask at once: the cache is filled under its own lock.
    Vector4 getNormal();
    /// Whether the cached normal holds a computed value.
    bool isNormalComputed() const;

    // Face-collision service --------------------------------------------------------------
    /// Whether two faces intersect under their placements; false when a has no corners.
    static bool faceCollides(const qel::scene::CFaceO *a, const qel::scene::CFaceO *b, const Matrix &ma,
                             const Matrix &mb);
    /// Counts one more user; the worker threads start with the first request of a group
    /// of SharedFaceTestMinimum faces or more inside the brackets.
    static void allocateFaceCollisionThreads();
    /// Counts one user less; the last one stops and joins the threads, if they started.
    static void deAllocateFaceCollisionThreads();
    /// Whether the worker threads run (started by a large group, not yet released).
    static bool faceCollisionThreadsRunning();

    /// Whether some face of this group meets some face of other. Unless skipBoxTest, far
    /// apart groups are rejected by their boxes first. When met is given and the test ran
    /// on the calling thread (groups under SharedFaceTestMinimum faces), the pair found is
    /// put there; otherwise met is left as it was.
    bool hasFaceCollision(CollisionGroup *other, const Matrix &mThis, const Matrix &mOther, bool skipBoxTest,
                          MeetingFaces *met = nullptr);
    /// Whether hasFaceCollision (with its box test) finds the pair a, b meeting in any two
    /// groups that hold them: their faces intersect and the boxes of the two faces alone,
    /// placed as boxUnder places a group's, overlap (a group's placed box holds the placed
    /// box of each of its faces, so the groups' boxes overlap too).
    static bool facesMeetInGroups(const qel::scene::CFaceO *a, const qel::scene::CFaceO *b, const Matrix &ma,
                                  const Matrix &mb);
    /// The fewest faces of this group for which hasFaceCollision hands its faces to the
    /// face-collision threads; smaller groups are tested on the calling thread.
    static constexpr std::size_t SharedFaceTestMinimum = 20000;
    /// Adds to result every face of other that meets some face of this group.
    void calculateTargetCollidingFaces(CollisionGroup *other, const Matrix &mThis, const Matrix &mOther,
                                       FaceSet &result);
    /// Adds this group's colliding faces under elementThis and other's under elementOther.
    void calculateCollidingFacesPerModel(CollisionGroup *other, const Matrix &mThis, const Matrix &mOther,
                                         const qel::scene::SceneElement *elementThis,
                                         const qel::scene::SceneElement *elementOther, ElementFaceMap &result);

    /// The group's box under the matrix (minX, minY, minZ, maxX, maxY, maxZ). The box is
    /// kept in model coordinates once made and placed anew for every request, so one
    /// group can be tested under many placements.
    std::array<double, 6> boxUnder(const Matrix &m);
    /// A box in model coordinates placed by m as boxUnder places a group's: the smallest
    /// box around its eight placed corners (the empty box stays empty).
    static std::array<double, 6> placedBox(const std::array<double, 6> &box, const Matrix &m);
    bool hasModelBox() const { return static_cast<bool>(mp_MinMax); }

    // XML ("collisiongroup") ---------------------------------------------------------------
    bool save(QXmlStreamWriter *writer, const qel::scene::SceneVCGModel *model) const;
    /// A new group read from the element the reader stands on; never null.
    static CollisionGroup *load(QXmlStreamReader *reader, const qel::scene::SceneElement *root,
                                const std::map<long, CollisionGroup *> &idMap);

    class FaceGroup;
    class PlacedFaces;
    class FaceCollisionThread;
    class FaceCollisionTestThread;

    /// This group's faces placed by m once, for many tests against groups that move while
    /// this one stands (the overload below).
    std::shared_ptr<const PlacedFaces> placedUnder(const Matrix &m);
    /// As hasFaceCollision(other, mThis, mOther, false, met) with otherPlaced made by
    /// other->placedUnder(mOther); always on the calling thread, so met is always filled
    /// when two faces meet.
    bool hasFaceCollision(CollisionGroup *other, const PlacedFaces &otherPlaced, const Matrix &mThis,
                          const Matrix &mOther, MeetingFaces *met);

private:
    friend class CollisionGroupsReader;
    CollisionGroup();

    void fire(unsigned int id, void *data = nullptr) const;
    /// Whether a face of this group placed by mThis meets one of others, on this thread.
    bool meetsHere(const PlacedFaces &others, const Matrix &mThis, MeetingFaces *met) const;
    const std::array<double, 6> &modelBox();
    /// The cached normal as it is now (NotComputed's value when none), under its lock.
    Vector4 cachedNormal() const;
    /// Whether a cached normal holds a computed value rather than the not-computed mark.
    static bool isComputed(const Vector4 &normal);

    static bool loadPrecursors(QXmlStreamReader *reader, CollisionGroup *group, const std::map<long, CollisionGroup *> &idMap);
    static bool loadFaces(QXmlStreamReader *reader, CollisionGroup *group, const qel::scene::SceneVCGModel *model);
    static bool loadVertexAdjacency(QXmlStreamReader *reader, CollisionGroup *group, const qel::scene::SceneVCGModel *model);
    static bool loadDistanceField(QXmlStreamReader *reader, CollisionGroup *group, const qel::scene::SceneVCGModel *model);

    QString m_Name;
    long m_ID;
    QString m_Comment;
    PreCursorSet m_PreCursors;
    FaceSet m_Faces;
    QColor m_Color;
    bool m_FaceAdjacency;
    VertexSet m_VertexAdjacencySet;
    bool m_HighLighted = false;
    /// A leaf, guards m_Normal and the writes of m_NormalInverted: held while the normal is
    /// computed or changed, never while an event is fired.
    mutable std::mutex m_NormalMutex;
    Vector4 m_Normal;
    bool m_NormalInverted = false;
    bool m_RightAligned = false;
    /// Model-space box of the faces, made on the first face-collision request.
    std::unique_ptr<std::array<double, 6>> mp_MinMax;
    DistanceField m_DistanceField;
};

} // namespace collision
} // namespace qel
