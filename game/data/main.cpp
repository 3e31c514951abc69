// The program's entry point. Until the start window exists, start-up loads the vehicle table
// and the track list from the game folder and says what it found.
#include <cstdio>
#include <exception>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "platform/sys/paths.h"

namespace modDeclareVar {

int Main() {
  AppPath = qv::game::AppPathFor(qv::sys::GameFolder());
  VehicleDir[0] = AppPath + "Car\\";
  VehicleDir[1] = AppPath + "Moto\\";
  try {
    modRoutine::LoadVehicleSetup();
    qv::game::LoadTrackList(qv::sys::ResolvePath(qv::game::AppFolder(), "TrackCount.trk"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quarvex cannot start: %s\n", e.what());
    return 1;
  }
  std::printf("Quarvex: game folder %s\n", qv::game::AppFolder().c_str());
  std::printf("  %d cars and %d motorbikes offered, %zu tracks\n", MaxCar + 1, MaxMoto + 1, Races.size());
  for (size_t i = 0; i < Races.size(); ++i)
    std::printf("  track %zu: %s (%s, %s)\n", i, Races[i].NameRace.c_str(),
                Races[i].TypeTrack == 0 ? "Circuito" : "Tracciato", Races[i].Surface == 0 ? "Asfalto" : "Sterrato");
  return 0;
}

}  // namespace modDeclareVar

int main() { return modDeclareVar::Main(); }
