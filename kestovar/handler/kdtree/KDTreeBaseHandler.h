#pragma once

#include "kestovar/handler/CollisionHandler.h"

#include <kdtree++/kdtree.hpp>

#include <QSemaphore>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

/// A vertex placed in the world for one tree.
struct KDTreePoint
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    qel::scene::CVertexO *vertex = nullptr;
};

struct KDTreePointAccessor
{
    typedef double result_type;
    double operator()(const KDTreePoint &p, size_t k) const { return k == 0 ? p.x : (k == 1 ? p.y : p.z); }
};

using KDTreeType = KDTree::KDTree<3, KDTreePoint, KDTreePointAccessor>;

/// Base of the handlers that look vertex neighbourhoods up in kd-trees. It keeps, across
/// passes, one tree of world-space vertex positions per participant (element mode) or per
/// key of the second binding map (group mode), rebuilds a tree only when a matrix of its
/// elements changed since it was built (building changed trees in parallel on Qt's global
/// pool), tells which part owns a vertex, and offers the face-pair tests that confirm a
/// contact. Trees are balanced once built. Tree caches are touched only between passes
/// and by the pass itself.
class QueryWorker;

class KESTOVAR_EXPORT KDTreeBaseHandler : public CollisionHandler
{
    Q_OBJECT
    friend class QueryWorker;

public:
    using Matrix = qel::math::Matrix<double, 4, 4>;
    using Participants = std::function<std::list<ElementHandle>()>;

    KDTreeBaseHandler();
    ~KDTreeBaseHandler() override;

    void addElement(ElementHandle &element) override;
    void removeElement(ElementHandle &element) override;
    void elementChanged(ElementHandle &) override {}
    void reset() override;
    /// Both kd-tree handlers query only the moved parts' vertices against the partners'.
    bool answersContactHints() const override { return true; }
    /// The query workers' exact test, behind coarse stages that keep every such vertex.
    bool groupsHoldEveryNearVertex() const override { return true; }
    void checkPrerequisites(ElementHandle &model, GroupBindingMap &map) override;

    /// Where element mode takes its participants from (the collision controller's element
    /// list); without one, every part of the second binding map takes part.
    static void setParticipantSource(Participants source);

    /// Number of tree builds started since construction.
    int buildsStarted() const { return m_BuildsStarted; }
    bool isGroupMode() const { return m_GroupMode; }

    /// Whether some face around a (placed by ma) meets some face around b (placed by mb).
    static bool vertexFacesCollide(const Matrix &ma, qel::scene::CVertexO *a, const Matrix &mb,
                                   qel::scene::CVertexO *b);
    /// The same, with b placed where its element's points were put into their tree.
    bool vertexFacesCollide(const Matrix &ma, qel::scene::CVertexO *a, qel::scene::CVertexO *b);
    /// The part owning the vertex (group mode), empty with a logged message when none.
    ElementHandle findSceneElement(const qel::scene::CVertexO *v) const;
    /// The matrix the element's points were placed with; null when unknown.
    const Matrix *getElementPosition(const qel::scene::SceneElement *element) const;
    static std::uint64_t pairKey(std::uint64_t a, std::uint64_t b);
    void setWorkerResult(void *pointer, std::uint64_t value, int worker);

protected:
    /// Prepares the results of a pass by the method: opens a time step of every model
    /// (0), empties the face map (1) or clears the collision flag (2). Returns the method,
    /// which the matching closePassResults takes.
    CollisionMethod openPassResults(GroupBindingMap &first, CollisionGroupsMap *groups);
    /// Hands the collected results on: finishes the time step and applies the distances
    /// (0) or turns the vertex lists into the face map (1); nothing for 2.
    void closePassResults(CollisionMethod method);

    void initalizeKDTrees(ElementHandle &model, GroupBindingMap &second, ElementMatrixMap &matrices, bool groups);
    void buildUpKDTrees(ElementHandle &model, GroupBindingMap &second, GroupBindingMap &first, ElementMatrixMap &matrices);
    /// The group tree of a key, null when none.
    KDTreeType *groupTree(const qel::scene::SceneElement *key) const;
    KDTreeType *elementTree(const qel::scene::SceneElement *element) const;

    std::vector<void *> m_WorkerPointers;
    std::vector<std::uint64_t> m_WorkerValues;

private:
    struct ElementTree
    {
        std::unique_ptr<KDTreeType> tree;
        Matrix matrix;
    };
    struct GroupTree
    {
        std::unique_ptr<KDTreeType> tree;
        std::map<const qel::scene::SceneElement *, Matrix> positions;
    };
    struct VertexRange
    {
        const qel::scene::CVertexO *end;
        ElementHandle part;
    };

    void startBuild(QSemaphore *done, int &started, std::function<void()> build);

    std::map<const qel::scene::SceneElement *, ElementTree> m_ElementTrees;
    std::map<const qel::scene::SceneElement *, GroupTree> m_GroupTrees;
    std::deque<VertexRange> m_VertexRanges;
    ElementHandle mp_CachedElement;
    bool m_GroupMode = false;
    int m_BuildsStarted = 0;
};

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
