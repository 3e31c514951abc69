#include "game/race/joystick.h"

#include <utility>

namespace modRoutine {

namespace {
JoystickQuery& Query() {
  static JoystickQuery query;
  return query;
}
}  // namespace

void SetJoystickQuery(JoystickQuery query) { Query() = std::move(query); }

qv::Long ReadJoystick(qv::Long op, qv::Long& x, qv::Long& y, qv::Long& /*spare*/, qv::Long& buttons) {
  if (op == 255) {
    JoyCentreX = 0;
    JoyCentreY = 0;
  }
  JoyRecord record;  // a fresh, zeroed record at every call
  record.Size = 64;
  record.Flags = 255;
  uint32_t code = kJoyUnplugged;
  if (Query()) code = Query()(0, record);
  if (code != 0) record = JoyRecord{};  // a failed query reads as nothing pressed, axes 0
  buttons = static_cast<qv::Long>(record.Buttons);
  x = static_cast<qv::Long>(record.Xpos / 1000) - JoyCentreX;
  y = static_cast<qv::Long>(record.Ypos / 1000) - JoyCentreY;
  if (op == 255) {
    JoyCentreX = x;
    JoyCentreY = y;
  }
  return static_cast<qv::Long>(code);
}

}  // namespace modRoutine
