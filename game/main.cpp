// The program's entry point, where the windows and the race's seams are put together: the start
// window opens, runs the start-up, and races from its menu until it is closed.
#include <cstdio>
#include <exception>

#include "game/data/mod_declare_var.h"
#include "game/data/start_up.h"
#include "game/engine_race_platform.h"
#include "game/frontend/set_up.h"
#include "game/seam_builder.h"
#include "platform/draw/display.h"
#include "platform/sys/paths.h"
#include "platform/ui/ui.h"

namespace modDeclareVar {

int Main(int /*argc*/, char** /*argv*/) {
  // The linked meshes and the locale's number separators; the start window's start-up then
  // points the game at its folder again, as it always has.
  qv::game::ProgramStart(qv::sys::GameFolder());
  qv::draw::Display& display = qv::draw::Display::Get();
  if (!display.Open("Quarvex NET - 2007", 1024, 768)) {
    std::fprintf(stderr, "Quarvex cannot open its window: %s\n", display.last_error().c_str());
    return 1;
  }
  qv::ui::Install();
  qv::ui::InstallComHooks();
  qv::race::UseWindowJoystick();
  try {
    qv::game::SetUp setUp(qv::seams::BuildStartWindowSeams());
    setUp.Show();
    qv::ui::Run();
  } catch (const qv::ui::ProgramEnded&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quarvex: %s\n", e.what());
    return 1;
  }
  return qv::ui::ProgramHasEnded() ? 1 : 0;
}

}  // namespace modDeclareVar

int main(int argc, char** argv) { return modDeclareVar::Main(argc, argv); }
