#include "game/seam_builder.h"

#include <memory>

#include "game/data/mod_declare_var.h"
#include "game/engine/mod_get_drv.h"
#include "game/engine_race_platform.h"
#include "game/frontend/vehicle_page.h"
#include "game/online/connect.h"
#include "game/online/frm_race_time.h"
#include "game/online/frm_user_id.h"
#include "game/online/move_opp.h"
#include "game/race/frm_main.h"
#include "game/race/move_camera.h"
#include "game/traffic/opp_traffic.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/move_moto.h"
#include "game/vehicles/vehicle_effects.h"
#include "game/vehicles/vehicle_hooks.h"
#include "imagectl/imvarra_ids.h"
#include "platform/com/host.h"
#include "platform/sys/paths.h"
#include "platform/ui/ui.h"

namespace qv::seams {

namespace {
// The records window hides the start window's content while it is open.
void SetContainerVisible(bool on) {
  if (game::SetUp* s = game::SetUp::Instance()) s->SetContainerVisible(on);
}
}  // namespace

race::RaceSeams BuildRaceSeams(race::RacePlatform& platform, game::SetUpSound& /*sound*/) {
  race::RaceSeams seams;
  // The race-records window after a finished race.
  seams.ShowRaceTime = [] { online::ShowRaceTime(SetContainerVisible); };
  // The player's vehicle: its start on the grid and its driving step.
  vehicles::UseRacePlatform(&platform);
  seams.PlaceRacersOnGrid = [] { MoveCar::PlaceRacersOnGrid(); };
  seams.MoveMyCar = [](qv::Int extView) { MoveCar::MoveMyCar(extView); };
  seams.MoveMyMoto = [](qv::Int extView) { MoveMoto::MoveMyMoto(extView); };
  // The racers' smoke and skid marks, once the racers stand on the grid.
  seams.MakeEffects = [] {
    modRoutine::Smoke(0, 0, 0);
    modRoutine::SkidMarks(0, 0);
  };
  // The computer-driven vehicles.
  seams.InitOpponents = [] { modOppTraffic::InitOpponents(); };
  seams.InitTraffic = [] { modOppTraffic::InitTraffic(); };
  seams.MakeCar = [](qv::Int set) { modOppTraffic::MakeCar(set); };
  seams.MoveTraffic = [](qv::Int set) { modOppTraffic::MoveTraffic(set); };
  seams.RacerFrame = [](qv::Int e) { return modOppTraffic::RacerFrame(e); };
  // The riders of the motorbikes, once their frames and wheels stand.
  seams.MakeRiders = [] { MoveMoto::MakeRiders(); };
  // The player's state goes to the race server every tick (the form is made by its first use).
  vehicles::Hooks.SendInfo = [] { online::TheConnect().SendInfo(); };
  // The network racers' replay from their pilots' states: its start on the grid and its tick.
  online::UseReplay(&platform, {modRoutine::SetBrakeLights, modRoutine::SkidMarks, modRoutine::Smoke, MoveMoto::AnimateLeg});
  vehicles::Hooks.InitOppCar = [](qv::Int i, qv::Single x, qv::Single y, qv::Single z) { MoveOppCar::StartOppCar(i, x, y, z); };
  vehicles::Hooks.InitOppMoto = [](qv::Int i, qv::Single x, qv::Single y, qv::Single z) { MoveOppMoto::StartOppMoto(i, x, y, z); };
  seams.MoveOppCar = [](qv::Int k, qv::Int extView) { MoveOppCar::MoveOppCar(k, extView); };
  seams.MoveOppMoto = [](qv::Int k, qv::Int extView) { MoveOppMoto::MoveOppMoto(k, extView); };
  // The spectator camera, off line over the computer-driven racers.
  MoveCamera::UseRace(&platform, seams.RacerFrame);
  seams.MoveTvCamera = [] { MoveCamera::MoveTvCamera(); };
  // The race window's JPEG control lives and is released with the window; its only user is the
  // video-frame timer, which stays off.
  auto ctrJpg1 = std::make_shared<std::unique_ptr<qv::com::HostedControl>>();
  seams.PlaceJpegControl = [ctrJpg1] {
    const qv::com::ControlIdentity id{imvarra::kClsidCtrJpg, imvarra::kIidCtrJpg, imvarra::kIidCtrJpgEvents, "CtrJpg1"};
    *ctrJpg1 = qv::com::CreateControlOrReport(id, nullptr, nullptr);
  };
  seams.ReleaseJpegControl = [ctrJpg1] { ctrJpg1->reset(); };
  // The start window's race-type list and its map, which readies the next time trial.
  seams.RaceTypeText = [](qv::Int typeRace) {
    game::SetUp* s = game::SetUp::Instance();
    return s ? s->cmbPlayRace->List(typeRace) : std::string();
  };
  seams.ViewMap = [](qv::Int race) {
    if (game::SetUp* s = game::SetUp::Instance()) s->ViewMap(race);
  };
  // The hand-back to the vehicle page: the preview built again, the vehicle shown, its timer on.
  seams.InitCarSelect = [] {
    if (game::SetUp* s = game::SetUp::Instance()) s->Vehicle().InitCarSelect();
  };
  seams.SetPropCar = [] {
    if (game::SetUp* s = game::SetUp::Instance()) s->Vehicle().SetPropCar();
  };
  seams.TimerView = [](bool on) {
    if (game::SetUp* s = game::SetUp::Instance()) s->TimerView.SetEnabled(on);
  };
  return seams;
}

game::StartWindowSeams BuildStartWindowSeams() {
  game::StartWindowSeams s;
  s.LoadWebBase = [] { online::LoadWebBase(sys::GameFolder()); };
  s.GetDrivers = [] {
    // With no device the box is shown and the program ends without a close (nothing saved).
    modGetDrv::HaltProgram = [] { qv::ui::EndProgram(); };
    modGetDrv::GetDrivers();
  };
  s.RunRace = [](game::SetUp& window) {
    race::EngineRacePlatform platform(window.Sound);
    race::frmMain race(platform, BuildRaceSeams(platform, window.Sound));
    platform.Attach(&race);
    if (race.Form_Load()) race::RunRaceWindow(race);
  };
  // The online play: the login, the records window, and the race-server form.
  s.Login = [] { return online::ShowLogin(sys::GameFolder()); };
  s.ShowRecords = [] { online::ShowRaceTime(SetContainerVisible); };
  s.UnloadRecords = [] { online::UnloadRaceTime(); };
  s.UnloadConnect = [] { online::UnloadConnect(); };
  s.BuildConnectionPage = [](game::SetUp& w) {
    online::BuildConnectionPage({*w.txtLog, *w.txtMessage, *w.cmdSend, *w.cmdConnect[0], *w.cmdConnect[1],
                                 *w.lblNickName, *w.lblTypeView, w.cmdTypeView});
  };
  return s;
}

}  // namespace qv::seams
