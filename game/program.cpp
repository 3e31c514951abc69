#include "game/program.h"

#include <cstdio>
#include <exception>

#include "game/data/start_up.h"
#include "game/engine_race_platform.h"
#include "platform/draw/display.h"
#include "platform/sys/paths.h"
#include "platform/ui/ui.h"

namespace qv::game {

int RunProgram(StartWindowSeams seams, const std::function<void()>& ready) {
  // The linked meshes and the user's number separators; the start window's start-up sets the
  // game folder's values again in its own order.
  ProgramStart(sys::GameFolder());
  // The game window and its GL context before the start-up, whose preview draws with it.
  draw::Display& display = draw::Display::Get();
  if (!display.Open("Quarvex NET - 2007", 1024, 768)) {
    std::fprintf(stderr, "Quarvex cannot open its window: %s\n", display.last_error().c_str());
    return 1;
  }
  ui::Install();
  ui::InstallComHooks();
  race::UseWindowJoystick();
  try {
    if (ready) ready();
    SetUp setUp(std::move(seams));
    setUp.Show();
    ui::Run();
  } catch (const ui::ProgramEnded&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quarvex: %s\n", e.what());
    return 1;
  }
  return ui::ProgramHasEnded() ? 1 : 0;
}

}  // namespace qv::game
