#pragma once
// The joystick as the driving step reads it: the first stick, its axes scaled to 0 .. 65 and
// corrected by a stored centre, and its buttons.
#include <cstdint>
#include <functional>

#include "platform/sys/numeric.h"

namespace modRoutine {

// What a query of the first stick fills: axes on the 0 .. 65535 scale (middle near 32767) and
// the buttons as a bit mask (bit 0 the first button).
struct JoyRecord {
  uint32_t Size = 0;
  uint32_t Flags = 0;
  uint32_t Xpos = 0;
  uint32_t Ypos = 0;
  uint32_t Buttons = 0;
};

// Queries stick `device` into the record; 0 on success, a non-zero code otherwise (and then
// the record is left as it was given).
using JoystickQuery = std::function<uint32_t(unsigned device, JoyRecord& record)>;
// The source the game reads; the window layer installs the real stick. Without one every query
// fails as an unplugged stick does.
void SetJoystickQuery(JoystickQuery query);
// The code a query gives when no source is installed.
constexpr uint32_t kJoyUnplugged = 167;

// The stored centre; both 0 at program start, changed only by a re-centring read.
inline qv::Long JoyCentreX = 0;
inline qv::Long JoyCentreY = 0;

// op 255 re-centres on the present position, then reads; any other op only reads. x and y are
// the axes divided by 1000 (whole part) minus the centre; a failed query reads as a zeroed
// record (x = -centre, y = -centre, buttons 0). `spare` is neither read nor written. Returns
// the query's code.
qv::Long ReadJoystick(qv::Long op, qv::Long& x, qv::Long& y, qv::Long& spare, qv::Long& buttons);

}  // namespace modRoutine
