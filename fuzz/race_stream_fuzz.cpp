// What the race server sends: the stream cut into messages, each state record decoded. The
// input is split into reads at each 0xFF byte, as TCP may cut it anywhere.
#include <array>
#include <cmath>

#include "fuzz/fuzz_support.h"
#include "game/online/race_stream.h"
#include "game/online/vehicle_state.h"

namespace {

// Each test asks isfinite first, because a NaN compares false with any limit and would pass the
// range check alone.
void CheckState(const qv::game::PilotState& p) {
  for (float f : {p.PosX, p.PosY, p.PosZ})
    if (!std::isfinite(f) || std::fabs(f) > 1e6f) qv::fuzz::Broken("a stored position is outside +-1e6");
  for (float f : {p.Step, p.Speed, p.Rpm, p.RpmRatio, p.GripSpeed, p.SlideL, p.SlideR, p.Steer})
    if (!std::isfinite(f) || std::fabs(f) > 1e4f) qv::fuzz::Broken("a stored rate is outside +-1e4");
  // 3.1416 lies just above pi, so an angle of exactly pi passes.
  for (float f : {p.Roll, p.Wheelie})
    if (!std::isfinite(f) || std::fabs(f) > 3.1416f) qv::fuzz::Broken("a stored angle is outside +-pi");
  for (float f : {p.DirX, p.DirY, p.DirZ})
    if (!std::isfinite(f)) qv::fuzz::Broken("a stored direction is not finite");
  for (auto k : {p.KeyLeft, p.KeyRight, p.KeyUp, p.KeyDown, p.KeyA, p.KeyZ, p.KeyCtrl, p.KeySpace, p.InAir})
    if (k != 0 && k != 1) qv::fuzz::Broken("a stored flag is neither 0 nor 1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qv::online::RaceStream stream;
    // Twelve slots let the pilot number index directly; a stored state may only use 1 to 11.
    std::array<qv::game::PilotState, 12> pilots{};
    size_t records = 0, start = 0;
    // Runs one step past the last byte so that the piece after the final 0xFF, or the whole input
    // if there is none, is appended too.
    for (size_t i = 0; i <= size; ++i) {
      if (i < size && data[i] != 0xFF) continue;
      stream.Append({data + start, i - start});
      start = i + 1;
      qv::online::RaceMessage m;
      // Takes out every complete message before the next read is appended; the Pending check below
      // relies on this, as only part of a record may then remain.
      while (stream.Next(m)) {
        if (m.kind != qv::online::RaceMessage::Kind::kVar) continue;
        if (m.text.size() != qv::online::kVarMessageBytes) qv::fuzz::Broken("a state record is not 168 bytes");
        const qv::online::VarRead read = qv::online::DecodePilotVar(
            {reinterpret_cast<const uint8_t*>(m.text.data()), m.text.size()}, pilots);
        if (read.outcome == qv::online::VarOutcome::kShort) qv::fuzz::Broken("a whole record reads as short");
        if (read.outcome == qv::online::VarOutcome::kStored) {
          if (read.pilot < 1 || read.pilot > 11) qv::fuzz::Broken("a state stored under a pilot outside 1 to 11");
          CheckState(pilots[size_t(read.pilot)]);
          ++records;
        }
      }
      if (stream.Pending() > qv::online::kVarMessageBytes - 1) qv::fuzz::Broken("more than 167 bytes held back");
    }
    // Words and chat alone do not count as accepted; at least one state must have been stored.
    if (records > 0) qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
