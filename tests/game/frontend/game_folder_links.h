#pragma once
// A game folder of links to the default one (so that the start window writes its settings
// there, never into the default folder), with a real "Road&Track" folder for road files of a
// test's own. QUARVEX_GAME_DIR points at it while it lives.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qv::test {

namespace fs = std::filesystem;

class GameFolder {
 public:
  explicit GameFolder(const std::vector<std::string>& leave_out = {}) {
    for (const auto& e : fs::directory_iterator(QV_GAME_DIR)) {
      const std::string name = e.path().filename().string();
      if (name == "SetUp" || name == "Road&Track" ||
          std::find(leave_out.begin(), leave_out.end(), name) != leave_out.end())
        continue;
      fs::create_symlink(e.path(), dir_.path() / name);
    }
    fs::create_directory(road());
    for (const auto& e : fs::directory_iterator(fs::path(QV_GAME_DIR) / "Road&Track"))
      fs::create_symlink(e.path(), road() / e.path().filename());
    setenv("QUARVEX_GAME_DIR", dir_.path().c_str(), 1);
  }
  ~GameFolder() { unsetenv("QUARVEX_GAME_DIR"); }
  const fs::path& path() const { return dir_.path(); }
  fs::path road() const { return dir_.path() / "Road&Track"; }
  fs::path settings() const { return dir_.path() / "SetUp"; }

 private:
  qv::test::TempDir dir_;
};

}  // namespace qv::test
