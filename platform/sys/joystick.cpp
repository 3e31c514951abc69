/*
 * Answers a joystick query from SDL: it starts the subsystem if needed, refreshes the state, finds
 * or opens the stick, then copies axes and buttons. Every failing return comes before the first
 * write to the record.
 */
#include "platform/sys/joystick.h"

#include <SDL.h>

#include <map>

namespace qv::sys {

namespace {

bool Ready() {
  if (SDL_WasInit(SDL_INIT_JOYSTICK)) return true;
  // Set before the subsystem starts, so that sticks keep reporting while the window lacks the
  // focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

// Sticks stay open once asked for; a stick that went away is closed and asked for again.
SDL_Joystick* Stick(unsigned id) {
  static std::map<unsigned, SDL_Joystick*> open;
  auto it = open.find(id);
  if (it != open.end()) {
    if (SDL_JoystickGetAttached(it->second)) return it->second;
    SDL_JoystickClose(it->second);
    open.erase(it);
  }
  if (int(id) >= SDL_NumJoysticks()) return nullptr;
  SDL_Joystick* j = SDL_JoystickOpen(int(id));
  if (j) open.emplace(id, j);
  return j;
}

// Shifts SDL's -32768 to 32767 up to 0 to 65535, so a centred 0 reads 32768. An axis the stick
// lacks reads as the middle, not as pushed to one end.
uint32_t Axis(SDL_Joystick* j, int axis) {
  if (axis >= SDL_JoystickNumAxes(j)) return 32767;
  return uint32_t(int(SDL_JoystickGetAxis(j, axis)) + 32768);
}

}  // namespace

uint32_t JoyGetPosEx(unsigned id, JoyInfoEx* info) {
  if (!info) return kJoyErrParms;
  if (!Ready()) return kJoyErrUnplugged;
  SDL_JoystickUpdate();
  SDL_Joystick* j = Stick(id);
  if (!j) return kJoyErrUnplugged;
  info->dwXpos = Axis(j, 0);
  info->dwYpos = Axis(j, 1);
  info->dwZpos = Axis(j, 2);
  info->dwRpos = Axis(j, 3);
  info->dwUpos = Axis(j, 4);
  info->dwVpos = Axis(j, 5);
  uint32_t buttons = 0, pressed = 0;
  int n = SDL_JoystickNumButtons(j);
  // The mask holds 32 bits; buttons beyond that are neither shown nor counted.
  for (int b = 0; b < n && b < 32; ++b) {
    if (SDL_JoystickGetButton(j, b)) {
      buttons |= 1u << b;
      ++pressed;
    }
  }
  info->dwButtons = buttons;
  info->dwButtonNumber = pressed;
  info->dwPOV = 0xFFFF;  // centred: no point-of-view hat read
  return kJoyErrNoError;
}

}  // namespace qv::sys
