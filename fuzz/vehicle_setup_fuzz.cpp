// The vehicle set-up file "SetUpCar.cfg".
#include "fuzz/fuzz_support.h"
#include "game/data/vehicle_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qv::game::VehicleSetupFile f = qv::game::DecodeVehicleSetup({data, size});
    // What the decoder promises its callers.
    if (f.MaxCar < 0 || f.MaxCar >= qv::game::kFirstMoto || f.MaxMoto < 0 || f.MaxMoto >= qv::game::kFirstMoto)
      qv::fuzz::Broken("a last vehicle index outside 0 to 49 was accepted");
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
