#pragma once
// The program's body: the game window, the control layer, and the start window run until it is
// closed. The program and its test build both run it; the test build fills its own seams.
#include <functional>

#include "game/frontend/set_up.h"

namespace qv::game {

// Runs the start window on `seams` until the program ends; `ready` runs once the game window is
// open and the control layer installed, before the start window opens. Returns the exit status.
int RunProgram(StartWindowSeams seams, const std::function<void()>& ready = {});

}  // namespace qv::game
