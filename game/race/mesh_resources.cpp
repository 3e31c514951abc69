/*
 * Finds the mesh bytes and folders a race loads from: with ExtractRes 0 a mesh is a file in the
 * given folder, otherwise a resource held by the program.
 */
#include "game/race/mesh_resources.h"

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/error.h"
#include "platform/sys/paths.h"
#include "platform/sys/resources.h"

namespace qv::race {

std::vector<uint8_t> MeshResourceBytes(std::string_view type, std::string_view name, const std::filesystem::path& folder) {
  if (modDeclareVar::ExtractRes == 0) {
    const auto path = qv::sys::ResolvePath(folder, name);
    return qv::sys::ReadFileBytes(path);
  }
  auto bytes = qv::sys::FindResource(type, name);
  if (!bytes)
    throw qv::Error(qv::kErrFileNotFound,
                    "The program holds no " + std::string(type) + " resource \"" + std::string(name) + "\"");
  return {bytes->begin(), bytes->end()};
}

std::filesystem::path VehicleFolder(const qv::game::VehicleRec& v) {
  using namespace modDeclareVar;
  // A Kind other than 0 or 1 counts as 0, which keeps the VehicleDir index in range.
  const int kind = (v.Kind >= 0 && v.Kind < 2) ? v.Kind : 0;
  std::string dir = VehicleDir[kind];
  // VehicleDir holds the game folder's text in front; the resolver takes names below it.
  if (dir.rfind(AppPath, 0) == 0) dir = dir.substr(AppPath.size());
  return qv::sys::ResolvePath(qv::game::AppFolder(), qv::sys::JoinWinPath(dir, v.Files.Dir));
}

std::filesystem::path TrackFolder(const qv::game::RaceTrack& t) {
  return qv::sys::ResolvePath(qv::game::AppFolder(), qv::sys::JoinWinPath("Road&Track\\", t.Folder));
}

bool IsRaceableVehicle(long vehicle) {
  using namespace modDeclareVar;
  const bool car = vehicle >= 0 && vehicle <= MaxCar;
  // With a MaxMoto of 4, indexes 50 to 54 pass. An index in neither range is refused before
  // Vehicles is read.
  const bool moto = vehicle >= qv::game::kFirstMoto && vehicle <= qv::game::kFirstMoto + MaxMoto;
  if (!car && !moto) return false;
  // The mesh file is not looked for here; if it is missing, that shows only when MeshResourceBytes
  // reads it.
  if (ExtractRes == 0) return true;
  return qv::sys::FindResource("CAR", Vehicles[static_cast<size_t>(vehicle)].Files.MeshFile).has_value();
}

}  // namespace qv::race
