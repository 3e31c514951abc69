#include "game/seam_builder.h"

#include <memory>

#include "game/online/connect.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/move_moto.h"
#include "game/vehicles/vehicle_hooks.h"
#include "imagectl/imvarra_ids.h"
#include "platform/com/host.h"

namespace qv::seams {

race::RaceSeams BuildRaceSeams(race::RacePlatform& platform, game::SetUpSound& /*sound*/) {
  race::RaceSeams seams;
  // The player's vehicle: its start on the grid and its driving step.
  vehicles::UseRacePlatform(&platform);
  seams.PlaceRacersOnGrid = [] { MoveCar::PlaceRacersOnGrid(); };
  seams.MoveMyCar = [](qv::Int extView) { MoveCar::MoveMyCar(extView); };
  seams.MoveMyMoto = [](qv::Int extView) { MoveMoto::MoveMyMoto(extView); };
  // The player's state goes to the race server every tick (the form is made by its first use).
  vehicles::Hooks.SendInfo = [] { online::TheConnect().SendInfo(); };
  // The race window's JPEG control lives and is released with the window; its only user is the
  // video-frame timer, which stays off.
  auto ctrJpg1 = std::make_shared<std::unique_ptr<qv::com::HostedControl>>();
  seams.PlaceJpegControl = [ctrJpg1] {
    const qv::com::ControlIdentity id{imvarra::kClsidCtrJpg, imvarra::kIidCtrJpg, imvarra::kIidCtrJpgEvents, "CtrJpg1"};
    *ctrJpg1 = qv::com::CreateControlOrReport(id, nullptr, nullptr);
  };
  seams.ReleaseJpegControl = [ctrJpg1] { ctrJpg1->reset(); };
  return seams;
}

}  // namespace qv::seams
