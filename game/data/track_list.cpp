/*
 * Converts the track list between its packed bytes and RaceTrack records. Decoding checks the
 * announced count against the bytes present before it reads a record, and encoding writes the same
 * fields in the same order. The two field sequences must change together, along with
 * kTrackRecordBytes.
 */
#include "game/data/track_list.h"

#include "platform/sys/binary_io.h"

namespace qv::game {

std::vector<RaceTrack> DecodeTrackList(std::span<const uint8_t> bytes) {
  sys::BinaryReader r(bytes);
  Int max_race;
  try {
    max_race = r.ReadInt();
  } catch (const sys::ShortRead&) {
    throw Error(kErrInputPastEnd, "the file is empty");
  }
  if (max_race < 0) throw Error(kErrBadFormat, "last race index " + std::to_string(max_race) + " is negative");
  // Widened before adding, so the largest index, 32767, gives 32768 instead of overflowing an Int.
  size_t count = size_t(max_race) + 1;
  // An index of 2 needs 3 * 118 = 354 bytes after the count. Checking here keeps the reads below
  // from running short; extra bytes at the end are accepted.
  if (r.Remaining() < count * kTrackRecordBytes)
    throw Error(kErrInputPastEnd, "the file holds " + std::to_string(r.Remaining() / kTrackRecordBytes) +
                                      " whole track records, not the " + std::to_string(count) + " it announces");
  std::vector<RaceTrack> races(count);
  for (RaceTrack& t : races) {
    // File order, not member order: the name follows the skid colour, and the surface comes before
    // the track type.
    t.Folder = sys::TrimBlanks(r.ReadFixed(kTrackTextBytes));
    t.MeshFile = sys::TrimBlanks(r.ReadFixed(kTrackTextBytes));
    t.RoadFile = sys::TrimBlanks(r.ReadFixed(kTrackTextBytes));
    t.Surface = r.ReadInt();
    t.TypeTrack = r.ReadInt();
    t.Night = r.ReadInt();
    t.SkidColor = r.ReadLong();
    t.NameRace = sys::TrimBlanks(r.ReadFixed(kTrackTextBytes));
    t.Spare = r.ReadInt();
    t.ScaleX = r.ReadSingle();
    t.ScaleY = r.ReadSingle();
    t.ScaleZ = r.ReadSingle();
    t.MapTop = r.ReadInt();
    t.MapLeft = r.ReadInt();
    t.MapDiv = r.ReadInt();
    t.HudLeft = r.ReadInt();
    t.HudTop = r.ReadInt();
    t.HudDiv = r.ReadInt();
    t.OffRoadDist = r.ReadInt();
  }
  return races;
}

std::vector<uint8_t> EncodeTrackList(const std::vector<RaceTrack>& races) {
  // An empty list has no last index to store, and 32768 tracks is the most whose last index still
  // fits an Int.
  if (races.empty() || races.size() > 32768) throw Error(kErrInvalidCall, "a track list holds 1 to 32768 tracks");
  sys::BinaryWriter w;
  w.WriteInt(static_cast<Int>(races.size() - 1));
  for (const RaceTrack& t : races) {
    w.WriteFixed(t.Folder, kTrackTextBytes);
    w.WriteFixed(t.MeshFile, kTrackTextBytes);
    w.WriteFixed(t.RoadFile, kTrackTextBytes);
    w.WriteInt(t.Surface);
    w.WriteInt(t.TypeTrack);
    w.WriteInt(t.Night);
    w.WriteLong(t.SkidColor);
    w.WriteFixed(t.NameRace, kTrackTextBytes);
    w.WriteInt(t.Spare);
    w.WriteSingle(t.ScaleX);
    w.WriteSingle(t.ScaleY);
    w.WriteSingle(t.ScaleZ);
    w.WriteInt(t.MapTop);
    w.WriteInt(t.MapLeft);
    w.WriteInt(t.MapDiv);
    w.WriteInt(t.HudLeft);
    w.WriteInt(t.HudTop);
    w.WriteInt(t.HudDiv);
    w.WriteInt(t.OffRoadDist);
  }
  return w.Take();
}

void WriteTrackList(const std::filesystem::path& path, const std::vector<RaceTrack>& races) {
  // Encoding comes first, so a list it refuses throws before the file is touched.
  std::vector<uint8_t> bytes = EncodeTrackList(races);
  sys::WriteFileAtomic(path, bytes);
}

}  // namespace qv::game
