/*
 * Converts between the track camera file's bytes and TrackCamera records, and fills the spectator
 * table from such a file. Decoding bounds the count and zero-fills what is absent, while encoding
 * refuses a list too long to be read back. The decode and encode loops must keep the same field
 * order and widths.
 */
#include "game/race/camera_file.h"

#include <algorithm>
#include <string>

#include "game/data/mod_declare_var.h"
#include "game/race/file_bytes.h"
#include "platform/sys/binary_io.h"

namespace qv::game {

CameraFile DecodeCameraFile(std::span<const uint8_t> bytes) {
  CameraFile f;
  f.Count = ZeroFillReader(bytes, 8).ReadInt();
  int n = std::clamp<int>(f.Count, 0, kMaxCameras);
  f.Cameras.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Each record starts at its own fixed offset: i = 2 gives 10 + 30 * 2 = 70.
    ZeroFillReader r(bytes, kCameraHeaderBytes + kCameraRecordBytes * static_cast<size_t>(i));
    TrackCamera& c = f.Cameras[static_cast<size_t>(i)];
    c.CamCount = r.ReadInt();
    c.PathPoint = r.ReadInt();
    c.AngleA = r.ReadSingle();
    c.AngleB = r.ReadSingle();
    c.CamType = r.ReadLong();
    c.SwitchDist = r.ReadInt();
    c.OffX = r.ReadSingle();
    c.OffY = r.ReadSingle();
    c.OffZ = r.ReadSingle();
  }
  return f;
}

CameraFile ReadCameraFile(const std::filesystem::path& path) { return DecodeCameraFile(ReadBytesIfPresent(path)); }

std::vector<uint8_t> EncodeCameraFile(const std::vector<TrackCamera>& cameras) {
  if (cameras.size() > static_cast<size_t>(kMaxCameras))
    throw Error(kErrInvalidCall, "Camera file: " + std::to_string(cameras.size()) + " cameras, at most " +
                                     std::to_string(kMaxCameras) + " are read");
  sys::BinaryWriter w;
  // These 2 + 2 + 4 bytes put the count at offset 8, where decoding looks for it.
  w.WriteInt(0);
  w.WriteInt(0);
  w.WriteLong(0);
  w.WriteInt(static_cast<Int>(cameras.size()));
  for (const TrackCamera& c : cameras) {
    w.WriteInt(c.CamCount);
    w.WriteInt(c.PathPoint);
    w.WriteSingle(c.AngleA);
    w.WriteSingle(c.AngleB);
    w.WriteLong(c.CamType);
    w.WriteInt(c.SwitchDist);
    w.WriteSingle(c.OffX);
    w.WriteSingle(c.OffY);
    w.WriteSingle(c.OffZ);
  }
  return w.Take();
}

void WriteCameraFile(const std::filesystem::path& path, const std::vector<TrackCamera>& cameras) {
  // Encoding comes first, so too many cameras throw before the file is touched.
  sys::WriteFileAtomic(path, EncodeCameraFile(cameras));
}

int CameraBasePoint(const TrackCamera& camera) {
  return std::clamp<int>(camera.PathPoint, 0, modDeclareVar::kTrackPathPoints);
}

}  // namespace qv::game

namespace MoveCamera {

void LoadCameraFile(const std::filesystem::path& path) {
  qv::game::CameraFile f = qv::game::ReadCameraFile(path);
  CamTable[0].CamCount = static_cast<qv::Int>(f.Cameras.size());
  // Shifted by one to spare element 0; at most 30 decoded cameras fit the 31 elements.
  std::copy(f.Cameras.begin(), f.Cameras.end(), CamTable.begin() + 1);
}

}  // namespace MoveCamera
