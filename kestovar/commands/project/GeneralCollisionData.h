#pragma once

#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

#include <QString>

#include <utility>
#include <vector>

namespace qel {
namespace util {
class ColorGradient;
}
namespace collision {

/// What a collision load hands back besides the groups: the display settings of the
/// collision overlay. One record per load, owned by the caller (the controller's project
/// or savepoint loading). The comment map and the gradient are the caller's and are
/// filled in place; the four values keep the defaults below when the archive holds no
/// general entry, and the caller copies them into itself after the load has ended.
struct KESTOVAR_EXPORT GeneralCollisionData
{
    CommentMap *comments = nullptr;
    double alpha = 0.3;
    int gradientSteps = 0;
    bool showDistanceField = false;
    double collisionDistance = -1.0;
    qel::util::ColorGradient *gradient = nullptr;
    /// When set, filled with the model entries no model under the root claims (a model the
    /// scene lacks), each as its entry name and the model name the general entry gives for
    /// it (else the entry name), so a project load can keep them for the next save.
    std::vector<std::pair<QString, QString>> *unclaimed = nullptr;
};

} // namespace collision
} // namespace qel
