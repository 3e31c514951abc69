// The track camera file.
#include "fuzz/fuzz_support.h"
#include "game/race/camera_file.h"

// Decodes the input as a camera table and checks the limits on what the decoder let through; a
// qv::Error is a refusal, not a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qv::game::CameraFile cams = qv::game::DecodeCameraFile({data, size});
    if (cams.Cameras.size() > static_cast<size_t>(qv::game::kMaxCameras))
      qv::fuzz::Broken("more cameras than the table holds");
    for (const qv::game::TrackCamera& c : cams.Cameras) {
      int base = qv::game::CameraBasePoint(c);
      // Both ends are allowed: 0 and 30000 pass, -1 and 30001 are reported.
      if (base < 0 || base > 30000) qv::fuzz::Broken("a camera stands outside the path table");
    }
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
