#pragma once
// The settings file "SetUp": 58 little-endian Int values (116 bytes), no header, truth values -1
// and 0. Three of the values are states of start-window controls (the opponents' vehicle-type
// list, the damage-limit list and the culling box); the window puts them back into its controls
// itself, so that their handlers run.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "game/data/records.h"
#include "platform/sys/numeric.h"

namespace qv::game {

constexpr size_t kSettingsBytes = 116;

inline bool operator==(const PoliceSet& a, const PoliceSet& b) {
  return a.Active == b.Active && a.Power == b.Power && a.Qta == b.Qta && a.TypePolice == b.TypePolice &&
         a.Blocks == b.Blocks && a.MaxBlocks == b.MaxBlocks && a.Helicopter == b.Helicopter;
}

struct SettingsRecord {
  Int FogOn = 0;
  Int UseVideoMem = 0;
  Int SpareSetting = 0;
  Int CurRace = 0;
  Int Lap = 0;  // the writer stores NLapCircuit; the reader loads it into NLap
  std::array<Int, 2> GearType{};
  Int SkyMode = 0;
  Int FarView = 0;
  Int DistView = 0;
  Int RoadEarth = 0;
  Int NightRace = 0;
  Int DayTime = 0;
  Int MirrorMode = 0;
  Int QualityMode = 0;
  Int DetailMode = 0;
  Int FogDepth = 0;
  Int RaceOption = 0;
  Int NetSlots = 0;
  std::array<Int, 10> NCar{};
  Int VideoMode = 0;
  std::array<Int, 11> ShowStrum{};
  Int MusicOn = 0;
  Int Sound3DOn = 0;
  Int LastOpp = 0;
  Int LastTraffic = 0;
  Int PowerOpp = 0;
  Int KeyJoy = 0;
  Int TypeVehicleIndex = 0;  // cmbTypeVehicle: 0 "Car & Moto", 1 "Only Moto", 2 "Only Car"
  Int MaxDamageIndex = 0;    // cmbMaxDamage: 0 "None" .. 3 "Max"
  Int CullingValue = 0;      // chkAO: 0 or 1
  Int Shades = 0;
  PoliceSet Police{};
  bool operator==(const SettingsRecord&) const = default;
};

// What a fresh installation starts with (also what a value out of its range falls back to).
SettingsRecord FreshInstallSettings();

// Bytes to record: a value the data ends before reads as 0; bytes after the 116th are ignored.
SettingsRecord DecodeSettings(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeSettings(const SettingsRecord& r);

// The data a few values are checked against.
struct SettingsLimits {
  Int MaxRace = 0;
  Int MaxCar = 0;
  Int MaxMoto = 0;
};

// Puts every value with a range back inside it: truth values become -1 when non-zero, a value
// outside its range takes its fresh-install value (a negative player's vehicle becomes 0).
// Values without a range are kept. Returns the names of the values it replaced.
std::vector<std::string> ValidateSettings(SettingsRecord& r, const SettingsLimits& limits);

// Reads the file at `path` without ever creating it: a missing file reads as all zeros, a short
// one zero-fills. Throws qv::Error naming the file when it exists but cannot be read.
SettingsRecord ReadSettingsFile(const std::filesystem::path& path);
// Writes the 116 bytes over the first 116 of the file, keeping any bytes after them, replacing
// the file atomically. Throws qv::Error naming the file on failure.
void WriteSettingsFile(const std::filesystem::path& path, const SettingsRecord& r);

// The record from the shared state and back (the three control states aside; the reader also
// sets NLapCircuit = NLap).
SettingsRecord SettingsFromSharedState(Int typeVehicleIndex, Int maxDamageIndex, Int cullingValue);
void SettingsToSharedState(const SettingsRecord& r);

}  // namespace qv::game
