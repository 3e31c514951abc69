/*
 * Moves the game's settings between a run of 16-bit values on disk, a SettingsRecord and the
 * shared variables of modDeclareVar. ReadSettingsFile decodes without checking, so a record must
 * go through ValidateSettings before its values can be taken as in range. Decoding and encoding
 * share one walk over the fields, which fixes the file layout. A new setting needs a place in the
 * record, in that walk, in the fresh-install values and in both copies to and from the shared
 * state.
 */
#include "game/frontend/settings_file.h"

#include <system_error>

#include "game/data/mod_declare_var.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/error.h"

namespace qv::game {

namespace v = modDeclareVar;

namespace {

// Every value in file order.
template <typename R, typename F>
void ForEachValue(R& r, F&& f) {
  // The position here is the position on disk: at two bytes a value, NCar fills bytes 38 to 57,
  // VideoMode starts at 58 and Police takes the last 14 from 102. Moving, adding or dropping a
  // line shifts the values after it, and files already written would then be read wrongly.
  f(r.FogOn);
  f(r.UseVideoMem);
  f(r.SpareSetting);
  f(r.CurRace);
  f(r.Lap);
  f(r.GearType[0]);
  f(r.GearType[1]);
  f(r.SkyMode);
  f(r.FarView);
  f(r.DistView);
  f(r.RoadEarth);
  f(r.NightRace);
  f(r.DayTime);
  f(r.MirrorMode);
  f(r.QualityMode);
  f(r.DetailMode);
  f(r.FogDepth);
  f(r.RaceOption);
  f(r.NetSlots);
  for (auto& n : r.NCar) f(n);
  f(r.VideoMode);
  for (auto& s : r.ShowStrum) f(s);
  f(r.MusicOn);
  f(r.Sound3DOn);
  f(r.LastOpp);
  f(r.LastTraffic);
  f(r.PowerOpp);
  f(r.KeyJoy);
  f(r.TypeVehicleIndex);
  f(r.MaxDamageIndex);
  f(r.CullingValue);
  f(r.Shades);
  f(r.Police.Active);
  f(r.Police.Power);
  f(r.Police.Qta);
  f(r.Police.TypePolice);
  f(r.Police.Blocks);
  f(r.Police.MaxBlocks);
  f(r.Police.Helicopter);
}

// Defaults a fresh installation leaves open, chosen here: the instruments on, four opponents,
// no traffic, middle power, the keyboard, no random motorbikes, no damage end, no culling, full
// shades, police off with three blocks and the helicopter (its box is checked by design).
constexpr Int kDefaultLastOpp = 3;
// 9 means no traffic and is also the lowest value ValidateSettings accepts; LastOpp counts from 0,
// so its 3 gives four opponents.
constexpr Int kDefaultLastTraffic = 9;
constexpr Int kDefaultPowerOpp = 3;
constexpr Int kDefaultTypeVehicleIndex = 2;
constexpr Int kDefaultShades = 256;
constexpr Int kDefaultMaxBlocks = 3;

}  // namespace

SettingsRecord FreshInstallSettings() {
  SettingsRecord r;
  r.FogOn = 0;
  r.UseVideoMem = -1;
  r.SpareSetting = 2;
  r.CurRace = 0;
  r.Lap = 1;
  r.GearType = {0, 0};
  r.SkyMode = 2;
  r.FarView = 300;
  r.DistView = 3000;
  r.RoadEarth = 0;
  r.NightRace = 0;
  r.DayTime = 1;
  r.MirrorMode = 0;
  r.QualityMode = 0;
  r.DetailMode = 2;
  r.FogDepth = 1;
  r.RaceOption = 0;
  r.NetSlots = 0;
  r.NCar = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3};
  r.VideoMode = 2;
  r.ShowStrum = {1, 1, 1};
  r.MusicOn = -1;
  r.Sound3DOn = -1;
  r.LastOpp = kDefaultLastOpp;
  r.LastTraffic = kDefaultLastTraffic;
  r.PowerOpp = kDefaultPowerOpp;
  r.KeyJoy = 0;
  r.TypeVehicleIndex = kDefaultTypeVehicleIndex;
  r.MaxDamageIndex = 0;
  r.CullingValue = 0;
  r.Shades = kDefaultShades;
  r.Police = PoliceSet{0, 0, 0, 0, 0, kDefaultMaxBlocks, -1};
  return r;
}

// Does not fail on length: each byte past the end counts as 0, so a file cut in the middle of a
// value still gives that value's low byte. The bytes B8 0B become 0x0BB8, or 3000, and FF FF
// becomes -1, the stored form of true.
SettingsRecord DecodeSettings(std::span<const uint8_t> bytes) {
  SettingsRecord r;
  size_t at = 0;
  ForEachValue(r, [&](Int& x) {
    const uint16_t lo = at < bytes.size() ? bytes[at] : 0;
    const uint16_t hi = at + 1 < bytes.size() ? bytes[at + 1] : 0;
    x = static_cast<Int>(static_cast<uint16_t>(lo | (hi << 8)));
    at += 2;
  });
  return r;
}

std::vector<uint8_t> EncodeSettings(const SettingsRecord& r) {
  qv::sys::BinaryWriter w;
  // The const record makes the same walk hand out const references, so the writing order cannot
  // drift from the order DecodeSettings reads.
  ForEachValue(r, [&](const Int& x) { w.WriteInt(x); });
  return w.Take();
}

// Checks each field on its own, in place. An all-zero record, which a missing file gives, comes
// out with Lap 1, DistView 3000, LastTraffic 9, PowerOpp 3, Shades 256 and MaxBlocks 3, while
// zeros that lie in range, such as SkyMode 0, stay. FarView, RoadEarth, RaceOption, NetSlots,
// SpareSetting and Police.Blocks pass through unchecked.
std::vector<std::string> ValidateSettings(SettingsRecord& r, const SettingsLimits& limits) {
  const SettingsRecord fresh = FreshInstallSettings();
  std::vector<std::string> replaced;
  auto range = [&](Int& x, Int lo, Int hi, Int def, const char* name) {
    if (x < lo || x > hi) {
      x = def;
      replaced.push_back(name);
    }
  };
  // Turning 1 into -1 is not reported in the returned names, since the value meant true before and
  // after.
  auto truth = [](Int& x) {
    if (x != 0) x = -1;
  };
  truth(r.FogOn);
  truth(r.UseVideoMem);
  range(r.CurRace, 0, limits.MaxRace, 0, "CurRace");
  range(r.Lap, 1, 11, fresh.Lap, "NLap");
  range(r.GearType[0], 0, 1, 0, "GearType(0)");
  range(r.GearType[1], 0, 1, 0, "GearType(1)");
  range(r.SkyMode, 0, 2, fresh.SkyMode, "SkyMode");
  range(r.DistView, 2500, 10000, fresh.DistView, "DistView");
  truth(r.NightRace);
  range(r.DayTime, 0, 3, fresh.DayTime, "DayTime");
  range(r.MirrorMode, 0, 2, fresh.MirrorMode, "MirrorMode");
  range(r.QualityMode, 0, 2, fresh.QualityMode, "QualityMode");
  range(r.DetailMode, 0, 2, fresh.DetailMode, "DetailMode");
  range(r.FogDepth, 0, 2, fresh.FogDepth, "FogDepth");
  // A vehicle is offered when it is a car 0..MaxCar or a motorbike 50..50+MaxMoto.
  auto offered = [&](Int n) { return (n >= 0 && n <= limits.MaxCar) || (n >= 50 && n <= 50 + limits.MaxMoto); };
  // Done before the loop, which then finds 0 in the player's entry and, with MaxCar at 0 or more,
  // does not report NCar(0) a second time.
  if (r.NCar[0] < 0) {
    r.NCar[0] = 0;
    replaced.push_back("NCar(0)");
  }
  for (size_t i = 0; i < r.NCar.size(); ++i) {
    if (offered(r.NCar[i])) continue;
    // The fresh number may itself lie beyond MaxCar: with MaxCar 3, a bad entry 5 cannot take car
    // 5 and gets 0, while a bad entry 2 gets car 2.
    r.NCar[i] = fresh.NCar[i] <= limits.MaxCar ? fresh.NCar[i] : 0;
    replaced.push_back("NCar(" + std::to_string(i) + ")");
  }
  range(r.VideoMode, 0, 3, fresh.VideoMode, "VideoMode");
  for (size_t i = 0; i < 3; ++i) range(r.ShowStrum[i], 0, 1, fresh.ShowStrum[i], "ShowStrum");
  truth(r.MusicOn);
  truth(r.Sound3DOn);
  range(r.LastOpp, -1, 9, fresh.LastOpp, "LastOpp");
  range(r.LastTraffic, 9, 19, fresh.LastTraffic, "LastTraffic");
  range(r.PowerOpp, 1, 6, fresh.PowerOpp, "PowerOpp");
  range(r.KeyJoy, 0, 1, fresh.KeyJoy, "KeyJoy");
  range(r.TypeVehicleIndex, 0, 2, fresh.TypeVehicleIndex, "cmbTypeVehicle");
  range(r.MaxDamageIndex, 0, 3, fresh.MaxDamageIndex, "cmbMaxDamage");
  range(r.CullingValue, 0, 1, fresh.CullingValue, "chkAO");
  if (r.Shades != 64 && r.Shades != 256) {
    r.Shades = fresh.Shades;
    replaced.push_back("Shades");
  }
  truth(r.Police.Active);
  range(r.Police.Power, 0, 7, fresh.Police.Power, "Police.Power");
  range(r.Police.Qta, 0, 6, fresh.Police.Qta, "Police.Qta");
  range(r.Police.TypePolice, 0, 2, fresh.Police.TypePolice, "Police.TypePolice");
  // 0 blocks would end the race at the first block.
  if (r.Police.MaxBlocks != 99) range(r.Police.MaxBlocks, 1, 10, fresh.Police.MaxBlocks, "Police.MaxBlocks");
  truth(r.Police.Helicopter);
  return replaced;
}

SettingsRecord ReadSettingsFile(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code form of exists does not throw; when the check itself fails it returns false,
  // and the caller gets the all-zero record as for a missing file.
  if (!std::filesystem::exists(path, ec)) return SettingsRecord{};
  return DecodeSettings(qv::sys::ReadFileBytes(path));
}

void WriteSettingsFile(const std::filesystem::path& path, const SettingsRecord& r) {
  std::vector<uint8_t> bytes;
  std::error_code ec;
  // The old contents are read first so that bytes past the settings survive: a 130-byte file keeps
  // its last 14, and a 50-byte one grows to 116. If the old file cannot be read, the exception
  // leaves before anything is written.
  if (std::filesystem::exists(path, ec)) bytes = qv::sys::ReadFileBytes(path);
  const std::vector<uint8_t> values = EncodeSettings(r);
  if (bytes.size() < values.size()) bytes.resize(values.size());
  std::copy(values.begin(), values.end(), bytes.begin());
  qv::sys::WriteFileAtomic(path, bytes);
}

SettingsRecord SettingsFromSharedState(Int typeVehicleIndex, Int maxDamageIndex, Int cullingValue) {
  SettingsRecord r;
  r.FogOn = v::FogOn;
  r.UseVideoMem = v::UseVideoMem;
  r.SpareSetting = v::SpareSetting;
  r.CurRace = v::CurRace;
  r.Lap = v::NLapCircuit;
  r.GearType = v::GearType;
  r.SkyMode = v::SkyMode;
  r.FarView = v::FarView;
  r.DistView = v::DistView;
  r.RoadEarth = v::RoadEarth;
  r.NightRace = v::NightRace;
  r.DayTime = v::DayTime;
  r.MirrorMode = v::MirrorMode;
  r.QualityMode = v::QualityMode;
  r.DetailMode = v::DetailMode;
  r.FogDepth = v::FogDepth;
  r.RaceOption = v::RaceOption;
  r.NetSlots = v::NetSlots;
  r.NCar = v::NCar;
  r.VideoMode = v::VideoMode;
  r.ShowStrum = v::ShowStrum;
  r.MusicOn = v::MusicOn;
  r.Sound3DOn = v::Sound3DOn;
  r.LastOpp = v::LastOpp;
  r.LastTraffic = v::LastTraffic;
  r.PowerOpp = v::PowerOpp;
  r.KeyJoy = v::KeyJoy;
  r.TypeVehicleIndex = typeVehicleIndex;
  r.MaxDamageIndex = maxDamageIndex;
  r.CullingValue = cullingValue;
  r.Shades = v::Shades;
  r.Police = v::Police;
  return r;
}

void SettingsToSharedState(const SettingsRecord& r) {
  v::FogOn = r.FogOn;
  v::UseVideoMem = r.UseVideoMem;
  v::SpareSetting = r.SpareSetting;
  v::CurRace = r.CurRace;
  v::NLap = r.Lap;
  v::GearType = r.GearType;
  v::SkyMode = r.SkyMode;
  v::FarView = r.FarView;
  v::DistView = r.DistView;
  v::RoadEarth = r.RoadEarth;
  v::NightRace = r.NightRace;
  v::DayTime = r.DayTime;
  v::MirrorMode = r.MirrorMode;
  v::QualityMode = r.QualityMode;
  v::DetailMode = r.DetailMode;
  v::FogDepth = r.FogDepth;
  v::RaceOption = r.RaceOption;
  v::NetSlots = r.NetSlots;
  v::NCar = r.NCar;
  v::VideoMode = r.VideoMode;
  v::ShowStrum = r.ShowStrum;
  v::MusicOn = r.MusicOn;
  v::Sound3DOn = r.Sound3DOn;
  v::LastOpp = r.LastOpp;
  v::LastTraffic = r.LastTraffic;
  v::PowerOpp = r.PowerOpp;
  v::KeyJoy = r.KeyJoy;
  v::Shades = r.Shades;
  v::Police = r.Police;
  // Copied after NLap is set, so that a later SettingsFromSharedState, which reads NLapCircuit,
  // returns the lap count just loaded.
  v::NLapCircuit = v::NLap;
}

}  // namespace qv::game
