// The track path's road file.
#include "fuzz/fuzz_support.h"
#include "game/race/track_path.h"

// A file refused with qv::Error is a normal outcome. One that decodes must have as many points as
// its Count stands for, and exactly 30000 still passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qv::game::RoadFile road = qv::game::DecodeRoadFile({data, size});
    if (road.Points.size() != static_cast<size_t>(qv::game::RoadPointCount(road.Count)))
      qv::fuzz::Broken("the point count differs from the stored N");
    if (road.Points.size() > 30000) qv::fuzz::Broken("more points than the path table holds");
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
