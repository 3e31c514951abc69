#pragma once
// The track list "TrackCount.trk".
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/sys/numeric.h"

namespace qv::game {

struct RaceTrack {
  std::string NameRace;
  std::string Folder;
  std::string MeshFile;
  std::string RoadFile;
  Int TypeTrack = 0;
  Int Surface = 0;
  Int Night = 0;
  Long SkidColor = 0;
  Int Spare = 0;
  Single ScaleX = 1, ScaleY = 1, ScaleZ = 1;
  Int MapTop = 0, MapLeft = 0, MapDiv = 1;
  Int HudLeft = 0, HudTop = 0, HudDiv = 1;
  Int OffRoadDist = 0;
};

constexpr size_t kTrackRecordBytes = 118;
constexpr size_t kTrackTextBytes = 20;

// Decodes the file: MaxRace, then MaxRace + 1 records, texts trimmed of blanks. Throws qv::Error
// for a negative MaxRace or one whose records run past the end of the file.
std::vector<RaceTrack> DecodeTrackList(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeTrackList(const std::vector<RaceTrack>& races);
void WriteTrackList(const std::filesystem::path& path, const std::vector<RaceTrack>& races);

}  // namespace qv::game
