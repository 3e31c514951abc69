/*
 * Converts the vehicle table between its file bytes and VehicleSetupFile. The layout is a version
 * text, kVehicleCount vehicle records, the extra values and the last car, motorbike and race
 * indexes. Nothing marks the fields in the file, so reader and writer must name them in the same
 * order with the same widths.
 */
#include "game/data/vehicle_setup.h"

#include "platform/sys/binary_io.h"

namespace qv::game {

namespace {

// Reads one record field by field. A short read is not caught here but passes up to
// DecodeVehicleSetup, which knows the record's number.
void ReadRecord(sys::BinaryReader& r, VehicleRec& v) {
  v.Kind = r.ReadInt();
  v.NameCar = r.ReadFixed(32);
  v.Cilinder = r.ReadSingle();
  v.Giri = r.ReadSingle();
  v.UpShift = r.ReadInt();
  v.DownShift = r.ReadInt();
  v.NGear = r.ReadInt();
  for (Single& g : v.GearRatio) g = r.ReadSingle();
  v.MaxSteer = r.ReadInt();
  // Pointers let one loop fill separate members; their order is the file order and must match the
  // value list in WriteRecord.
  for (Single* f : {&v.SteerRate, &v.SteerBack, &v.SlideMax, &v.GripLimit, &v.SlideDecay, &v.PitchUp, &v.PitchDown,
                    &v.RollStep, &v.RollRate, &v.Brake, &v.EngineBrake})
    *f = r.ReadSingle();
  for (Single& f : v.Reserved) f = r.ReadSingle();
  for (Single& f : v.WheelPos) f = r.ReadSingle();
  r.ReadBytes(v.Reserved2.data(), v.Reserved2.size());
  for (std::string* t : {&v.Files.Dir, &v.Files.MeshFile, &v.Files.Wheel1File, &v.Files.Wheel2File,
                         &v.Files.Wheel3File, &v.Files.Reserved1, &v.Files.Reserved2})
    *t = r.ReadText16();
  v.SlideMinStep = r.ReadInt();
  for (Single& f : v.CockpitPos) f = r.ReadSingle();
}

// Mirror of ReadRecord: a field added, moved or resized in one has to change in the other, or
// every later field shifts.
void WriteRecord(sys::BinaryWriter& w, const VehicleRec& v) {
  w.WriteInt(v.Kind);
  w.WriteFixed(v.NameCar, 32);
  w.WriteSingle(v.Cilinder);
  w.WriteSingle(v.Giri);
  w.WriteInt(v.UpShift);
  w.WriteInt(v.DownShift);
  w.WriteInt(v.NGear);
  for (Single g : v.GearRatio) w.WriteSingle(g);
  w.WriteInt(v.MaxSteer);
  for (Single f : {v.SteerRate, v.SteerBack, v.SlideMax, v.GripLimit, v.SlideDecay, v.PitchUp, v.PitchDown,
                   v.RollStep, v.RollRate, v.Brake, v.EngineBrake})
    w.WriteSingle(f);
  for (Single f : v.Reserved) w.WriteSingle(f);
  for (Single f : v.WheelPos) w.WriteSingle(f);
  w.WriteBytes(v.Reserved2.data(), v.Reserved2.size());
  for (const std::string* t : {&v.Files.Dir, &v.Files.MeshFile, &v.Files.Wheel1File, &v.Files.Wheel2File,
                               &v.Files.Wheel3File, &v.Files.Reserved1, &v.Files.Reserved2})
    w.WriteText16(*t);
  w.WriteInt(v.SlideMinStep);
  for (Single f : v.CockpitPos) w.WriteSingle(f);
}

}  // namespace

VehicleSetupFile DecodeVehicleSetup(std::span<const uint8_t> bytes) {
  VehicleSetupFile f;
  sys::BinaryReader r(bytes);
  // Index of the record being read, or -1 outside the records. It is declared before the try so
  // that the handler can still see it: a read that fails in the thirteenth record reports "in
  // vehicle record 12".
  int at = -1;
  try {
    f.Version = r.ReadFixed(4);
    for (at = 0; at < kVehicleCount; ++at) ReadRecord(r, f.Records[size_t(at)]);
    at = -1;
    for (Int& e : f.Extra) e = r.ReadInt();
    f.MaxCar = r.ReadInt();
    f.MaxMoto = r.ReadInt();
    f.MaxRace = r.ReadInt();
  } catch (const sys::ShortRead& e) {
    std::string where = at >= 0 ? "in vehicle record " + std::to_string(at) : "in the closing values";
    throw Error(kErrInputPastEnd, std::string("file cut short or damaged ") + where + ": " + e.what());
  }
  // Both limits are last indexes within their own group, so 0 means one vehicle. The motorbike
  // index counts from the first motorbike, not from the start of the table.
  if (f.MaxCar < 0 || f.MaxCar >= kFirstMoto)
    throw Error(kErrBadFormat, "last car index " + std::to_string(f.MaxCar) + " is outside 0 to 49");
  if (f.MaxMoto < 0 || f.MaxMoto >= kFirstMoto)
    throw Error(kErrBadFormat, "last motorbike index " + std::to_string(f.MaxMoto) + " is outside 0 to 49");
  return f;
}

std::vector<uint8_t> EncodeVehicleSetup(const VehicleSetupFile& f) {
  sys::BinaryWriter w;
  w.WriteFixed(f.Version, 4);
  for (const VehicleRec& v : f.Records) WriteRecord(w, v);
  for (Int e : f.Extra) w.WriteInt(e);
  w.WriteInt(f.MaxCar);
  w.WriteInt(f.MaxMoto);
  w.WriteInt(f.MaxRace);
  return w.Take();
}

void WriteVehicleSetup(const std::filesystem::path& path, const VehicleSetupFile& f) {
  // The whole image is built in memory before the file is written, so an encoding error leaves an
  // existing file as it was.
  std::vector<uint8_t> bytes = EncodeVehicleSetup(f);
  sys::WriteFileAtomic(path, bytes);
}

}  // namespace qv::game
