#pragma once
// The scenery around every track: the painted horizon band, the textured ground square and, at
// the highest background setting, the sky canopy.
#include <memory>

#include "game/engine/mod_rout_vert.h"

namespace qv::rm {
class MeshBuilder;
}

namespace modBackGround {

using qv::Int;
using qv::Single;

// Band, ground and (with SkyMode 2) the sky on a new frame frSky under frBackGround, with the
// textures of the current race's folder. The race passes R = DistView - 500 and F = FarView.
// Returns the band with the ground merged into it.
std::shared_ptr<qv::rm::MeshBuilder> BuildBackground(Int R, Single F);
// A marker maker that nothing calls: six frames sharing one coloured mesh.
void CreatePoints();

// The builder's lists, filled as BuildBackground fills them before each mesh is built.
// Band: 18 angles stepped by 0.35 in Single, radius R - 100, from y 0 to y F + 800; 18 quads.
void FillHorizonBand(Int R, Single F);
// Ground: the square of half side R at y 0, one quad facing up.
void FillGround(Int R);
// Sky: 16 vertices and a 3 x 3 canopy of quads, the centre flat at F + 200, the rim 800 lower.
void FillSky(Int R, Single F);
// The ground face's corners (the picture repeats 16 times each way), and sky face i's.
modRoutVert::FaceTexCoords GroundCorners();
modRoutVert::FaceTexCoords SkyCorners(int face);

}  // namespace modBackGround
