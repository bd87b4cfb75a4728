#pragma once

#include "kernel/math/Matrix.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/scene/SceneElement.h"

#include <QString>
#include <QtGlobal>

#include <boost/shared_ptr.hpp>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace qel {
namespace scene {
class CFaceO;
class CVertexO;
} // namespace scene

namespace collision {

class CollisionGroups;

using ElementHandle = qel::util::VyrPointer<qel::scene::SceneElement>;

/// Orders element handles by the elements' creation serials (null first): maps and sets of
/// elements are walked in the same order on every run, which addresses do not give.
struct ElementCreationOrder
{
    bool operator()(const ElementHandle &a, const ElementHandle &b) const
    {
        if (!a || !b)
            return !a && b;
        return a->getCreationSerial() < b->getCreationSerial();
    }
};

using ElementSet = std::set<ElementHandle, ElementCreationOrder>;
using ElementSetPtr = boost::shared_ptr<ElementSet>;

/// Element -> the shared set of elements that form one part with it. Entries of one
/// unit share one set object.
using GroupBindingMap = std::map<ElementHandle, ElementSetPtr, ElementCreationOrder>;
/// Element -> its complete transform for one pass or one time step.
using ElementMatrixMap = std::map<ElementHandle, qel::math::Matrix<double, 4, 4>, ElementCreationOrder>;
/// Model -> its collision groups; the target of a pass with method 0.
using CollisionGroupsMap = std::map<const qel::scene::SceneElement *, CollisionGroups *>;

using FaceSet = std::set<const qel::scene::CFaceO *>;
using VertexSet = std::set<const qel::scene::CVertexO *>;
using DistanceField = std::map<const qel::scene::CVertexO *, double>;
/// A distance field as entries in address order, each vertex once: what a pass builds
/// and reads (no node per entry, searched by bisection).
using OrderedDistances = std::vector<std::pair<const qel::scene::CVertexO *, double>>;
/// Model -> its colliding faces of the last pass with method 1.
using ModelFaceMap = std::map<const qel::scene::SceneElement *, FaceSet>;
/// Time step -> the user's comment on it (the controller's comment map).
using CommentMap = std::map<quint64, QString>;

} // namespace collision
} // namespace qel
