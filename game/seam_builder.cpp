#include "game/seam_builder.h"

#include <memory>

#include "game/online/frm_race_time.h"
#include "game/online/frm_user_id.h"
#include "imagectl/imvarra_ids.h"
#include "platform/com/host.h"
#include "platform/sys/paths.h"

namespace qv::seams {

race::RaceSeams BuildRaceSeams(race::RacePlatform& /*platform*/, game::SetUpSound& /*sound*/,
                               std::function<void(bool visible)> set_container_visible) {
  race::RaceSeams seams;
  seams.LoadWebBase = [] { qv::online::LoadWebBase(qv::sys::GameFolder()); };
  seams.Login = [] { return qv::online::ShowLogin(qv::sys::GameFolder()); };
  seams.ShowRaceTime = [set_container_visible] { qv::online::ShowRaceTime(set_container_visible); };
  seams.ShowRecords = seams.ShowRaceTime;
  seams.UnloadRecords = [] { qv::online::UnloadRaceTime(); };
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
