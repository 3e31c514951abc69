#pragma once
// The body and track meshes that travel inside the program: resources of type "CAR" (vehicle
// bodies, named by VehicleFiles.MeshFile) and "RACE" (tracks, named by RaceTrack.MeshFile).
// Each load hands the bytes to the mesh loader with the folder that holds the textures; no file
// is written, no directory is changed, and every load gives a mesh of its own.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "game/data/records.h"
#include "game/data/track_list.h"
#include "game/data/vehicle_setup.h"

namespace qv::race {

// The mesh text of a resource. With ExtractRes off the game reads the mesh file of that name that
// must lie in `folder` instead. Throws qv::Error naming the resource or the file.
std::vector<uint8_t> MeshResourceBytes(std::string_view type, std::string_view name, const std::filesystem::path& folder);

// Where a vehicle's textures and sounds lie: VehicleDir(Kind) & Dir under the game folder.
std::filesystem::path VehicleFolder(const qv::game::VehicleRec& v);
// A track's folder: "Road&Track\" & Folder under the game folder.
std::filesystem::path TrackFolder(const qv::game::RaceTrack& t);

// True when `vehicle` indexes a vehicle a racer may drive: an offered car (0 .. MaxCar) or
// motorbike (50 .. 50 + MaxMoto) whose body resource the program holds.
bool IsRaceableVehicle(long vehicle);

}  // namespace qv::race
