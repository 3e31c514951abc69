// The test build of the program: the program's race on the default game folder, driven by the
// scripted driver instead of the keyboard. It writes pictures of the first lap when asked.
//   quarvex_driven [--race N] [--laps N] [--view V] [--pictures DIR]
// With --newcomer DIR it runs the whole program instead, as a new player takes it: the control
// layer's test driver logs in, chooses a car and a track, starts the race, closes the records and
// leaves, while the scripted driver drives; a picture of each stage goes to DIR. With
// --motorbike the player chooses a motorbike on the vehicle page instead.
//   quarvex_driven --newcomer DIR [--opponents N] [--motorbike]
// With --online DIR it runs the whole program as one of two copies playing on line against each
// other (online_copy.h); the password typed with --nick comes from QV_DRIVEN_PASSWORD.
//   quarvex_driven --online DIR --name NAME --other NAME [--nick NICK] [--say TEXT]
//                  [--hear LINE] [--pictures DIR]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/data/start_up.h"
#include "game/engine/mod_get_drv.h"
#include "game/frontend/music.h"
#include "game/engine_race_platform.h"
#include "game/race/frm_main.h"
#include "game/race/mesh_resources.h"
#include "game/seam_builder.h"
#include "platform/draw/surface.h"
#include "platform/sys/paths.h"
#include "support/png_file.h"
#include "support/scripted_driver.h"
#include "newcomer.h"
#include "online_copy.h"

using namespace modDeclareVar;

int main(int argc, char** argv) {
  int race = 0, laps = 1, view = 2;
  std::string pictures;
  if (argc >= 3 && std::strcmp(argv[1], "--newcomer") == 0) {
    int opponents = 3;
    bool motorbike = false;
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--opponents") == 0 && i + 1 < argc) opponents = std::atoi(argv[++i]);
      else if (std::strcmp(argv[i], "--motorbike") == 0) motorbike = true;
    }
    return qv::test::RunNewcomer(argv[2], opponents, motorbike);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--online") == 0) {
    qv::test::OnlineCopyOptions o;
    o.folder = argv[2];
    o.pictures = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
      const std::string a = argv[i], v = argv[i + 1];
      if (a == "--name") o.name = v;
      else if (a == "--other") o.other = v;
      else if (a == "--nick") o.nick = v;
      else if (a == "--say") o.say = v;
      else if (a == "--hear") o.hear = v;
      else if (a == "--pictures") o.pictures = v;
    }
    if (const char* pw = std::getenv("QV_DRIVEN_PASSWORD")) o.password = pw;
    if (o.name.empty() || o.other.empty()) {
      std::fprintf(stderr, "quarvex_driven: --online needs --name and --other\n");
      return 2;
    }
    return qv::test::RunOnlineCopy(o);
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--race") race = std::atoi(argv[i + 1]);
    else if (a == "--laps") laps = std::atoi(argv[i + 1]);
    else if (a == "--view") view = std::atoi(argv[i + 1]);
    else if (a == "--pictures") pictures = argv[i + 1];
  }
  qv::game::ProgramStart(qv::sys::GameFolder());
  try {
    modRoutine::LoadVehicleSetup();
    qv::game::LoadTrackList(qv::sys::ResolvePath(qv::game::AppFolder(), "TrackCount.trk"));
    if (race < 0 || static_cast<size_t>(race) >= Races.size()) throw std::runtime_error("no such race");
    // What the start window's pages would set for this race.
    CurRace = static_cast<Int>(race);
    NLap = static_cast<Int>(laps);
    NCar[0] = 0;
    ShowStrum[0] = ShowStrum[1] = ShowStrum[2] = 1;
    FarView = qv::CInt(600 + (DistView - 2500) * 0.799);
    ColorCar[0] = 0x00C8281E;
    Damage = 0;
    TypeRace = 0;
    const auto& track = Races[static_cast<size_t>(race)];
    OffRoadDist = track.OffRoadDist;
    RoadEarth = track.Surface;
    DayTime = track.Night ? 3 : 1;
    modGetDrv::GetDrivers();
    qv::game::SetUpSound sound;
    sound.PrepareMediaPlayers();
    qv::race::EngineRacePlatform platform(sound);
    qv::race::RaceSeams seams = qv::seams::BuildRaceSeams(platform, sound);
    // No one is there to close the records window of a finished race, so it is not opened.
    seams.ShowRaceTime = [] { std::printf("race finished\n"); };
    qv::test::ScriptedDriver driver;
    qv::race::frmMain* window = nullptr;
    const auto step = seams.MoveMyCar;
    seams.MoveMyCar = [&](qv::Int extView) {
      driver.Tick();
      // One press of PgUp a tick until the chosen view is reached.
      KeyPgUp = window && window->View < view ? 1 : 0;
      step(extView);
    };
    // Pictures at four points of the first lap.
    int shot = 0;
    platform.BeforeFlip = [&](long) {
      if (pictures.empty() || shot >= 4 || !window || !window->TimerGame.Enabled) return;
      const double n = TrackPath[0][0];
      if (RaceProgress[0][0] < n * (2 * shot + 1) / 8) return;
      const auto name = std::filesystem::path(pictures) / ("lap_" + std::to_string(race) + "_" + std::to_string(shot) + ".png");
      qv::test::WritePng(ddsBack->Composite(), name);
      std::printf("picture %s at point %d\n", name.c_str(), RaceProgress[0][0]);
      ++shot;
    };
    qv::race::frmMain r(platform, seams);
    window = &r;
    platform.Attach(&r);
    if (!r.Form_Load()) return 1;
    qv::race::RunRaceWindow(r);
    std::printf("race %d ended: laps %d, lap times", race, RaceResults[0].NLap);
    for (int l = 1; l <= RaceResults[0].NLap && l < 101; ++l)
      std::printf(" %g:%g", RaceResults[0].Laps[static_cast<size_t>(l)].M, RaceResults[0].Laps[static_cast<size_t>(l)].S);
    std::printf("\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarvex_driven: %s\n", e.what());
    return 1;
  }
}
