#pragma once
// The track path: the road file (reader and writer) and its load into TrackPath.
//
// Road file, little-endian, no header: N as a Single, then N points of seven Singles each
// (X, Y, Z, direction X, Y, Z, a seventh value nothing reads), 28 bytes a point.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/numeric.h"

namespace qv::game {

constexpr size_t kRoadPointBytes = 28;

struct RoadPoint {
  Single X = 0, Y = 0, Z = 0;
  Single DirX = 0, DirY = 0, DirZ = 0;
  Single Extra = 0;
  bool operator==(const RoadPoint&) const = default;
};

struct RoadFile {
  Single Count = 0;              // N exactly as the file stores it
  std::vector<RoadPoint> Points;  // points 1 .. RoadPointCount(Count)
};

// The number of points a stored N stands for: rounded half to even and bounded to the table,
// 0 .. 30000 (a negative or NaN N is 0, an N beyond the table is 30000).
Int RoadPointCount(Single n);

// Decodes a road file. Points holds RoadPointCount(Count) points; a value the data ends before
// reads as 0, so a short file (or an empty one) zero-fills.
RoadFile DecodeRoadFile(std::span<const uint8_t> bytes);
// Reads the road file at `path`; a missing file reads as empty (N = 0) and is not created.
RoadFile ReadRoadFile(const std::filesystem::path& path);

// Encodes `points` with N = their number. Throws qv::Error for more points than the table holds.
std::vector<uint8_t> EncodeRoadFile(const std::vector<RoadPoint>& points);
void WriteRoadFile(const std::filesystem::path& path, const std::vector<RoadPoint>& points);

// The camera file that goes with a road file: the name without its last three characters,
// followed by "cam". Empty for a name of fewer than three characters: such a track has none.
std::string CameraFileName(std::string_view roadFile);

// The common rule for a position moving along a path of n points: one that reaches or passes
// point n continues at point 2 (a forward wrap, which adds n to the mover's lap base), one below
// point 2 continues at point n; point 1 is never a position. Movers with rules of their own for
// the path's end keep them.
struct PathStep {
  Single Position = 0;
  bool WrappedForward = false;
};
PathStep WrapPathPosition(Single position, Single n);

}  // namespace qv::game

namespace modRoutine {

// Loads the race's camera file and road file from the track folder
// AppPath & "Road&Track\" & Races(race).Folder into MoveCamera::CamTable and TrackPath: the
// camera file first, then TrackPath(0, 0) = the point count and points 1 .. count. Points above
// the count keep what they held. Throws qv::Error for a race index outside Races and for a file
// that exists but cannot be read; a missing file reads as empty.
void LoadTrackPath(qv::Int race);
// The same from an explicit track folder and road file name.
void LoadTrackPathFrom(const std::filesystem::path& trackFolder, const std::string& roadFile);

}  // namespace modRoutine
