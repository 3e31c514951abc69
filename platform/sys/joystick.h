#pragma once
// The first joysticks in the form the game queries them: axes 0 to 65535 (middle near 32767),
// buttons as a bit mask (bit 0 the first button).
#include <cstdint>

namespace qv::sys {

struct JoyInfoEx {
  uint32_t dwSize = 0;
  uint32_t dwFlags = 0;
  uint32_t dwXpos = 0, dwYpos = 0, dwZpos = 0, dwRpos = 0, dwUpos = 0, dwVpos = 0;
  uint32_t dwButtons = 0;
  uint32_t dwButtonNumber = 0;
  uint32_t dwPOV = 0;
  uint32_t dwReserved1 = 0, dwReserved2 = 0;
};

constexpr uint32_t kJoyErrNoError = 0;
constexpr uint32_t kJoyErrParms = 165;      // no record to fill
constexpr uint32_t kJoyErrUnplugged = 167;  // no stick with that number is connected

// Fills info for joystick id (0 the first) and returns kJoyErrNoError; without such a stick
// returns kJoyErrUnplugged and leaves info as it was.
uint32_t JoyGetPosEx(unsigned id, JoyInfoEx* info);

}  // namespace qv::sys
