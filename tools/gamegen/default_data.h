#pragma once
// The data tables of the default game folder: the vehicle table with the shape of each body,
// and the track list.
#include <string>
#include <vector>

#include "game/data/track_list.h"
#include "game/data/vehicle_setup.h"
#include "tools/gamegen/vehicles.h"

namespace qv::gamegen {

// What the generator builds for one vehicle record that owns a folder and a body mesh.
struct VehicleBuild {
  int record = 0;       // the record that names it first
  int kind = 0;         // 0 car (also police and helicopter), 1 motorbike
  bool helicopter = false;
  CarShape car;         // cars and police cars
  bool fairing = false; // motorbikes
  uint32_t seed = 0;
};

constexpr int kMaxCar = 19;   // cars 0..19 are offered
constexpr int kMaxMoto = 6;   // motorbikes 50..56 are offered

qv::game::VehicleSetupFile DefaultVehicleTable();
// The 30 vehicles with a body mesh of their own (cars 0..MaxCar, 24, 25, 49, motorbikes).
std::vector<VehicleBuild> DefaultVehicleBuilds();
std::vector<qv::game::RaceTrack> DefaultTrackList();

}  // namespace qv::gamegen
