#pragma once
// What the offscreen race tests set up before a race in the game's window: the default game
// folder with its tables and linked meshes, silent sound, and the window's GL renderer.
#include <cstdlib>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "platform/draw/surface.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/paths.h"

namespace qv::test {

inline void PrepareOffscreenRace() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  snd::AudioDevice::UseSilent();
  modDeclareVar::AppPath = game::AppPathFor(QV_GAME_DIR);
  modDeclareVar::VehicleDir[0] = modDeclareVar::AppPath + "Car\\";
  modDeclareVar::VehicleDir[1] = modDeclareVar::AppPath + "Moto\\";
  modRoutine::LoadVehicleSetup();
  game::LoadTrackList(sys::ResolvePath(game::AppFolder(), "TrackCount.trk"));
  modDeclareVar::ExtractRes = -1;
  modDirectxInit::DisplayBackend = draw::DirectDraw::Backend::kDisplay;
  modGetDrv::GetDrivers();
}

}  // namespace qv::test
