#pragma once

#include "kestovar/groups/CollisionGroups.h"

#include <deque>
#include <map>

class QXmlStreamReader;

namespace qel {
namespace collision {

/// The readers of the parts of a "collisiongroups" element. Each starts on the start tag
/// of its element and leaves the reader on its end tag; on a broken or truncated element
/// it frees what it read and returns an empty result.
class CollisionGroupsReader
{
public:
    /// Overlay colour counts above this are refused: the count comes from the file and
    /// would otherwise size an allocation at will.
    static constexpr unsigned long MaxOverlayColors = 1u << 20;

    static bool loadOverlayColors(QXmlStreamReader *reader, std::deque<QColor> &colors);
    /// The steps; groups continuing a group of an earlier step resolve through one id
    /// map that holds only groups of steps that are kept.
    static bool loadCollisions(QXmlStreamReader *reader, const qel::scene::SceneElement *root,
                               std::deque<CollisionGroups::GroupList *> &steps);
    static CollisionGroups::GroupList *loadCollision(QXmlStreamReader *reader, const qel::scene::SceneElement *root,
                                                     const std::map<long, CollisionGroup *> &idMap, bool &complete);
};

} // namespace collision
} // namespace qel
