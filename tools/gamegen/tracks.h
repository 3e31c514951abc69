#pragma once
// Tracks: the path (one point per unit, point 3 at the origin heading +X, at a vehicle frame's
// height), the trackside cameras, the track mesh laid kRideHeight below the path, and the two
// scenery meshes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/track_list.h"
#include "tools/gamegen/model.h"
#include "tools/gamegen/pictures.h"
#include "tools/gamegen/vehicles.h"

namespace qv::gamegen {

// Lateral layout, in units from the path (either side).
constexpr float kRoadHalfWidth = 40.0f;  // lanes reach 35
constexpr float kKerbOuter = 44.0f;
constexpr float kWallInner = 58.0f;
constexpr float kWallHeight = 10.0f;
constexpr float kWallThickness = 1.5f;
constexpr float kGroundY = -5.5f;  // the scenery ground, just under the lowest road

// One row of the road file: X, Y, Z, direction X, Y, Z and the seventh value.
using PathRow = std::array<float, 7>;

struct TrackCameraSpec {
  int pathPoint = 0;
  float offX = 0, offY = 0, offZ = 0;
  float angleA = 0, angleB = 0;
  int32_t camType = 0;
  int switchDist = 300;
};

struct TrackDesign {
  std::string name, folder, meshFile, roadFile;
  bool circuit = true;
  bool dirt = false;
  bool night = false;
  uint32_t seed = 1;
  int targetLength = 4000;
  float hills = 20;  // amplitude of the height profile
  TrackLook look;
  int32_t skidColor = 0x202020;
};

struct TrackData {
  TrackDesign design;
  std::vector<PathRow> path;  // points 1..N (index 0 is point 1)
  std::vector<TrackCameraSpec> cameras;
  Mesh mesh;                  // RACE resource
  Mesh detail1, detail2;      // "Sfondi\I-Serie.X", "Sfondi\II-Serie.X"
  std::vector<std::pair<std::string, qv::draw::Image>> textures;        // in the track folder
  std::vector<std::pair<std::string, qv::draw::Image>> detailTextures;  // in "Sfondi\"
  qv::game::RaceTrack record;
};

std::vector<TrackDesign> DefaultTrackDesigns();
TrackData BuildTrack(const TrackDesign& design);

}  // namespace qv::gamegen
