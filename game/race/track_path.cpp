/*
 * Turns road file bytes into path points and back, and copies a loaded path into the shared
 * TrackPath table. A race index leads to a track folder and a road file name, which give first the
 * camera table and then the decoded points. RoadPointCount bounds what is decoded and
 * EncodeRoadFile refuses what would not fit, so both directions keep to the table's size.
 */
#include "game/race/track_path.h"

#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/race/camera_file.h"
#include "game/race/file_bytes.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/paths.h"

namespace qv::game {

Int RoadPointCount(Single n) {
  // NaN needs its own test because it fails every comparison and would otherwise reach CInt.
  if (std::isnan(n) || n <= 0) return 0;
  if (n >= static_cast<Single>(modDeclareVar::kTrackPathPoints)) return modDeclareVar::kTrackPathPoints;
  return CInt(n);
}

RoadFile DecodeRoadFile(std::span<const uint8_t> bytes) {
  RoadFile f;
  ZeroFillReader r(bytes, 0);
  f.Count = r.ReadSingle();
  // The size comes from the bounded count and not from the bytes present, so N = 3 with data for
  // one point gives two more points of zeros.
  f.Points.resize(static_cast<size_t>(RoadPointCount(f.Count)));
  for (RoadPoint& p : f.Points)
    for (Single* v : {&p.X, &p.Y, &p.Z, &p.DirX, &p.DirY, &p.DirZ, &p.Extra}) *v = r.ReadSingle();
  return f;
}

RoadFile ReadRoadFile(const std::filesystem::path& path) { return DecodeRoadFile(ReadBytesIfPresent(path)); }

std::vector<uint8_t> EncodeRoadFile(const std::vector<RoadPoint>& points) {
  if (points.size() > static_cast<size_t>(modDeclareVar::kTrackPathPoints))
    throw Error(kErrInvalidCall, "Road file: " + std::to_string(points.size()) + " points, at most " +
                                     std::to_string(modDeclareVar::kTrackPathPoints) + " fit");
  sys::BinaryWriter w;
  w.WriteSingle(static_cast<Single>(points.size()));
  for (const RoadPoint& p : points)
    for (Single v : {p.X, p.Y, p.Z, p.DirX, p.DirY, p.DirZ, p.Extra}) w.WriteSingle(v);
  return w.Take();
}

void WriteRoadFile(const std::filesystem::path& path, const std::vector<RoadPoint>& points) {
  sys::WriteFileAtomic(path, EncodeRoadFile(points));
}

std::string CameraFileName(std::string_view roadFile) {
  if (roadFile.size() < 3) return {};
  return std::string(roadFile.substr(0, roadFile.size() - 3)) + "cam";
}

PathStep WrapPathPosition(Single position, Single n) {
  PathStep s{position, false};
  if (s.Position >= n) {
    s.Position = 2;
    s.WrappedForward = true;
  }
  // A forward wrap leaves exactly 2 and so does not trigger this line. With n = 100, position
  // 100.5 becomes 2 with the flag set, and 1.5 becomes 100 with it clear.
  if (s.Position < 2) s.Position = n;
  return s;
}

}  // namespace qv::game

namespace modRoutine {

void LoadTrackPath(qv::Int race) {
  using namespace modDeclareVar;
  if (race < 0 || static_cast<size_t>(race) >= Races.size())
    throw qv::Error(qv::kErrSubscript, "Subscript out of range: race " + std::to_string(race));
  const qv::game::RaceTrack& t = Races[static_cast<size_t>(race)];
  std::filesystem::path folder =
      qv::sys::ResolvePath(qv::game::AppFolder(), qv::sys::JoinWinPath("Road&Track\\", t.Folder));
  LoadTrackPathFrom(folder, t.RoadFile);
}

void LoadTrackPathFrom(const std::filesystem::path& trackFolder, const std::string& roadFile) {
  using namespace modDeclareVar;
  std::string camName = qv::game::CameraFileName(roadFile);
  // A track without a camera file must empty the table, or the cameras of the track loaded before
  // would stay in use.
  if (camName.empty())
    MoveCamera::CamTable[0].CamCount = 0;
  else
    MoveCamera::LoadCameraFile(qv::sys::ResolvePath(trackFolder, camName));

  qv::game::RoadFile f = qv::game::ReadRoadFile(qv::sys::ResolvePath(trackFolder, roadFile));
  // Every user indexes the table by this value, so it holds the count actually loaded.
  TrackPath[0][0] = static_cast<qv::Single>(f.Points.size());
  for (size_t k = 0; k < f.Points.size(); ++k) {
    const qv::game::RoadPoint& p = f.Points[k];
    // Points start at column 1, since column 0 of the first row holds the count.
    size_t i = k + 1;
    TrackPath[0][i] = p.X;
    TrackPath[1][i] = p.Y;
    TrackPath[2][i] = p.Z;
    TrackPath[3][i] = p.DirX;
    TrackPath[4][i] = p.DirY;
    TrackPath[5][i] = p.DirZ;
    TrackPath[6][i] = p.Extra;
  }
}

}  // namespace modRoutine
