/*
 * Cuts a leading AppPath off a game-built name before the test for an absolute path, since AppPath
 * may itself begin with a slash; an empty AppPath is skipped because it would match every name.
 */
#include "game/sound/game_file.h"

#include <string>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "platform/sys/paths.h"

namespace qv::game {

std::filesystem::path GameFile(std::string_view text) {
  const std::string& app = modDeclareVar::AppPath;
  if (!app.empty() && text.substr(0, app.size()) == app) return sys::ResolvePath(AppFolder(), text.substr(app.size()));
  if (!text.empty() && text.front() == '/') return std::filesystem::path(std::string(text));
  return sys::ResolvePath(AppFolder(), text);
}

}  // namespace qv::game
