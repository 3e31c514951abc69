#pragma once
// The vehicle table and its file "SetUpCar.cfg".
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/sys/numeric.h"

namespace qv::game {

struct VehicleFiles {
  std::string Dir;
  std::string MeshFile;
  std::string Wheel1File;
  std::string Wheel2File;
  std::string Wheel3File;
  std::string Reserved1;
  std::string Reserved2;
};

struct VehicleRec {
  Int Kind = 0;
  std::string NameCar = std::string(32, ' ');  // 32 ANSI bytes, blank-padded
  Single Cilinder = 0;
  Single Giri = 0;
  Int UpShift = 0;
  Int DownShift = 0;
  Int NGear = 0;
  std::array<Single, 8> GearRatio{};
  Int MaxSteer = 0;
  Single SteerRate = 0;
  Single SteerBack = 0;
  Single SlideMax = 0;
  Single GripLimit = 0;
  Single SlideDecay = 0;
  Single PitchUp = 0;
  Single PitchDown = 0;
  Single RollStep = 0;
  Single RollRate = 0;
  Single Brake = 0;
  Single EngineBrake = 0;
  std::array<Single, 12> Reserved{};
  std::array<Single, 9> WheelPos{};
  std::array<uint8_t, 8> Reserved2{};
  VehicleFiles Files;
  Int SlideMinStep = 0;
  std::array<Single, 3> CockpitPos{};
};

constexpr int kVehicleCount = 100;       // records 0..99 in the file; 0..49 cars, 50..99 motorbikes
constexpr int kFirstMoto = 50;
constexpr int kItalianPolice = 24;
constexpr int kUsaPolice = 25;
constexpr int kHelicopter = 49;
constexpr size_t kVehicleRecordFixedBytes = 246;  // a record with seven empty texts

// Everything the file holds, decoded.
struct VehicleSetupFile {
  std::string Version;  // 4 ANSI characters
  std::array<VehicleRec, kVehicleCount> Records{};
  std::array<Int, 9> Extra{};
  Int MaxCar = 0;
  Int MaxMoto = 0;
  Int MaxRace = 0;
};

// Decodes the file's bytes. Throws qv::Error naming what is wrong and where (a cut record, a
// text length that runs past the end, MaxCar or MaxMoto outside 0..49).
VehicleSetupFile DecodeVehicleSetup(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeVehicleSetup(const VehicleSetupFile& file);
void WriteVehicleSetup(const std::filesystem::path& path, const VehicleSetupFile& file);

}  // namespace qv::game
