#pragma once

namespace qel {
namespace scene {
namespace GLW {

/// How a mesh is drawn. The numbers are stored in projects ("drawmode"); do not
/// renumber.
enum DrawMode { DMNone = 0, DMBox, DMPoints, DMWire, DMHidden, DMFlat, DMSmooth, DMFlatWire, DMRadar, DMLast };
/// Where colours come from.
enum ColorMode { CMNone = 0, CMPerMesh, CMPerFace, CMPerVert, CMLast };
/// Where texture coordinates come from.
enum TextureMode { TMNone = 0, TMPerVert, TMPerWedge, TMPerWedgeMulti };

} // namespace GLW
} // namespace scene
} // namespace qel
