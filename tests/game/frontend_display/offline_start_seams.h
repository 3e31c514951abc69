#pragma once
// The program's start-window seams for runs that look at the start window itself: start-up goes
// on as after an accepted login of the anonymous player, and "All Records" opens nothing. The
// online windows have their own runs against the substitute web service.
#include "game/data/mod_declare_var.h"
#include "game/seam_builder.h"

namespace qv::test {

inline game::StartWindowSeams OfflineStartSeams() {
  auto seams = seams::BuildStartWindowSeams();
  seams.Login = [] {
    modDeclareVar::NickName = "Anonimo";
    return true;
  };
  seams.ShowRecords = nullptr;
  return seams;
}

}  // namespace qv::test
