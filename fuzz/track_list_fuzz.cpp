// The track list "TrackCount.trk".
#include "fuzz/fuzz_support.h"
#include "game/data/track_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    std::vector<qv::game::RaceTrack> races = qv::game::DecodeTrackList({data, size});
    // At least one record is required, and whole records must fit in the input; spare bytes after
    // the last one are allowed.
    if (races.empty() || races.size() * qv::game::kTrackRecordBytes > size)
      qv::fuzz::Broken("more track records than the file holds");
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
