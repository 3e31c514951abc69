#pragma once
// Keys as the window system delivers them to whoever holds the input, for the program's test
// build (the race window holds it while a race runs).
#include "platform/sys/events.h"

namespace qv::test {

inline void WindowSystemKey(int code) {
  sys::InputEvent e;
  e.key_code = code;
  e.type = sys::InputEvent::Type::kKeyDown;
  sys::PostEvent(e);
  e.type = sys::InputEvent::Type::kKeyUp;
  sys::PostEvent(e);
}

}  // namespace qv::test
