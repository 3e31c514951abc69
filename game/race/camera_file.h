#pragma once
// The track camera file (reader and writer) and the camera table of the spectator view.
//
// Little-endian, packed: two unused Int, four unused bytes, N as an Int, then N records of 30
// bytes in file order: CamCount (unused), PathPoint, AngleA, AngleB, CamType (Long),
// SwitchDist, OffX, OffY, OffZ.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "game/data/records.h"

namespace qv::game {

constexpr int kMaxCameras = 30;
constexpr size_t kCameraHeaderBytes = 10;
constexpr size_t kCameraRecordBytes = 30;

struct CameraFile {
  Int Count = 0;                    // N exactly as the file stores it
  std::vector<TrackCamera> Cameras;  // the cameras read: N bounded to 0 .. 30
};

// Decodes a camera file: at most 30 cameras; a value the data ends before reads as 0.
CameraFile DecodeCameraFile(std::span<const uint8_t> bytes);
// Reads the camera file at `path`; a missing file reads as empty (N = 0) and is not created.
CameraFile ReadCameraFile(const std::filesystem::path& path);

// Encodes `cameras` with N = their number. Throws qv::Error for more than 30 cameras, which the
// game would not read.
std::vector<uint8_t> EncodeCameraFile(const std::vector<TrackCamera>& cameras);
void WriteCameraFile(const std::filesystem::path& path, const std::vector<TrackCamera>& cameras);

// The TrackPath point a camera stands on, bounded to the table (a PathPoint outside 0 .. 30000
// takes the nearest end).
int CameraBasePoint(const TrackCamera& camera);

}  // namespace qv::game

namespace MoveCamera {

// Element 0 holds only the number of cameras in CamCount; elements 1 .. CamCount the cameras.
inline std::array<qv::game::TrackCamera, qv::game::kMaxCameras + 1> CamTable{};

// Reads the camera file at `path` into CamTable: CamCount of element 0 = the number of cameras
// read, then elements 1 .. that number; elements above it keep what they held. A missing file
// gives 0 cameras. Throws qv::Error for a file that exists but cannot be read.
void LoadCameraFile(const std::filesystem::path& path);

}  // namespace MoveCamera
