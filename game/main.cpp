// The program's entry point, where the windows and the race's seams are put together. Start-up
// loads the vehicle table and the track list from the game folder. Until the start window
// exists, the program then races on the first track with the first car (Esc ends the race, and
// with it the program); "--list" only says what it found.
#include <cstdio>
#include <cstring>
#include <exception>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/mod_get_drv.h"
#include "game/frontend/music.h"
#include "game/race/engine_race_platform.h"
#include "game/race/frm_main.h"
#include "game/race/mesh_resources.h"
#include "game/seam_builder.h"
#include "platform/sys/paths.h"
#include "tools/gamegen/mesh_resources.h"

namespace modDeclareVar {

int InterimRace() {
  qv::race::SetResourceLookup(qv::res::FindResource);
  CurRace = 0;
  NCar[0] = 0;
  // What the start window's option pages would set before a race: the instruments shown, the
  // horizon height from the view distance, and a body colour for the chosen car.
  ShowStrum[0] = ShowStrum[1] = ShowStrum[2] = 1;
  FarView = qv::CInt(600 + (DistView - 2500) * 0.799);
  ColorCar[0] = 0x00C8281E;
  // What the race choice copies from the chosen track.
  OffRoadDist = Races[static_cast<size_t>(CurRace)].OffRoadDist;
  RoadEarth = Races[static_cast<size_t>(CurRace)].Surface;
  Damage = 0;
  TypeRace = 0;
  modGetDrv::GetDrivers();
  qv::race::UseWindowJoystick();
  qv::game::SetUpSound sound;
  sound.PrepareMediaPlayers();
  qv::race::EngineRacePlatform platform(sound);
  const qv::race::RaceSeams seams = qv::seams::BuildRaceSeams(platform, sound);
  qv::race::frmMain race(platform, seams);
  platform.Attach(&race);
  if (!race.Form_Load()) return 1;
  qv::race::RunRaceWindow(race);
  return 0;
}

int Main(int argc, char** argv) {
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
  if (argc > 1 && std::strcmp(argv[1], "--list") == 0) return 0;
  try {
    return InterimRace();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quarvex: %s\n", e.what());
    return 1;
  }
}

}  // namespace modDeclareVar

int main(int argc, char** argv) { return modDeclareVar::Main(argc, argv); }
