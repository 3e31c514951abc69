#include "game/data/mod_routine_data.h"

#include <cctype>

#include "game/data/mod_declare_var.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/paths.h"

namespace qv::game {

std::filesystem::path AppFolder() {
  std::string p = modDeclareVar::AppPath;
  while (p.size() > 1 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  return std::filesystem::path(p);
}

std::string AppPathFor(const std::filesystem::path& folder) {
  std::string p = folder.string();
  if (p.empty() || p.back() != '/') p += '/';
  // The game joins names onto AppPath with "\"; the resolver accepts both separators, and
  // keeping the trailing separator as "\" keeps every "AppPath & name" the game builds alike.
  p.back() = '\\';
  return p;
}

namespace {

Error NamedError(const Error& e, const std::filesystem::path& file) {
  return Error(e.number(), file.filename().string() + ": " + e.what());
}

}  // namespace

void LoadTrackList(const std::filesystem::path& path) {
  std::vector<RaceTrack> read;
  try {
    read = DecodeTrackList(sys::ReadFileBytes(path));
  } catch (const Error& e) {
    throw NamedError(e, path);
  }
  // Every entry 0..MaxRace is overwritten and the array is sized to them, so the result is the
  // file's list whatever the array held before.
  modDeclareVar::MaxRace = static_cast<Int>(read.size() - 1);
  modDeclareVar::Races = std::move(read);
}

}  // namespace qv::game

namespace modRoutine {

qv::Int LoadVehicleSetup() {
  using namespace modDeclareVar;
  std::filesystem::path path = qv::sys::ResolvePath(qv::game::AppFolder(), "SetUpCar.cfg");
  qv::game::VehicleSetupFile f;
  try {
    f = qv::game::DecodeVehicleSetup(qv::sys::ReadFileBytes(path));
  } catch (const qv::Error& e) {
    throw qv::Error(e.number(), "SetUpCar.cfg: " + std::string(e.what()));
  }
  std::copy(f.Records.begin(), f.Records.end(), Vehicles.begin());
  SetUpCarExtra = f.Extra;
  MaxCar = f.MaxCar;
  MaxMoto = f.MaxMoto;
  MaxRace = f.MaxRace;
  // Val() of the last three characters: the leading digits, 0 when there are none.
  qv::Int value = 0;
  for (char c : f.Version.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = static_cast<qv::Int>(value * 10 + (c - '0'));
  }
  return value;
}

}  // namespace modRoutine
