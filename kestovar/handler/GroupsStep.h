#pragma once

#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

#include <cstddef>

namespace qel {
namespace collision {

/// The end of a pass's new time step in every model's groups: the offered faces of the
/// models still building are turned into groups on up to threads threads, then the steps
/// are closed in map order (so the new groups draw their colours in the same order on
/// every run). Null groups: nothing.
KESTOVAR_EXPORT void finishGroupsStep(CollisionGroupsMap *groups, int threads);

/// About the most faces of a group whose corners one task looks up in applyDistanceField:
/// a group of n faces is cut into ceil(n / DistanceRunFaces) runs.
constexpr std::size_t DistanceRunFaces = 1024;

/// Fills the newest step's groups of every model with the field's distances, on up to
/// threads threads: the groups' faces in runs of about DistanceRunFaces (cut at equal
/// spans of the faces' addresses in their mesh), so that one large group spreads too. The
/// field is only read.
KESTOVAR_EXPORT void applyDistanceField(CollisionGroupsMap *groups, const OrderedDistances &field, int threads);

} // namespace collision
} // namespace qel
