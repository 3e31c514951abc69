// Writes the default game folder into the folder named on the command line.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tools/gamegen/default_data.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_gamegen GAME_FOLDER\n");
    return 2;
  }
  std::filesystem::path out = argv[1];
  try {
    std::filesystem::create_directories(out);
    qv::game::WriteVehicleSetup(out / "SetUpCar.cfg", qv::gamegen::DefaultVehicleTable());
    qv::game::WriteTrackList(out / "TrackCount.trk", qv::gamegen::DefaultTrackList());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv_gamegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
