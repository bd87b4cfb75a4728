#pragma once

#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace scene {
class SceneElement;
}
namespace collision {

/// Writes and reads the collision groups of several models over all their time steps as
/// the element tree "allcollisiongroups" inside a caller's document. Models are named by
/// their scene elements, faces and vertices by their indices, so a reader needs a scene
/// holding models of the same names with the same meshes.
class KESTOVAR_EXPORT XMLCollisionTools
{
public:
    static void writeCollisionGroups(QXmlStreamWriter *writer, const CollisionGroupsMap *groups);
    /// A new map (the caller owns it and the stores in it) read from the element the
    /// reader stands on; null when it is not "allcollisiongroups" or is broken.
    static CollisionGroupsMap *readCollisionGroups(QXmlStreamReader *reader, const qel::scene::SceneElement *root);
    /// Deletes the stores of a map the reader made, and the map.
    static void deleteCollisionGroups(CollisionGroupsMap *groups);
};

} // namespace collision
} // namespace qel
