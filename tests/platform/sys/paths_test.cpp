/*
 * Checks how names written the Windows way are turned into real paths below a given folder, and
 * which names are refused. ResolvePath is run against a small folder tree made for the test, and
 * JoinWinPath is tested on text alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/sys/paths.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::sys::PathRefused;
using qv::sys::ResolvePath;

TEST(PathResolver, MapsWindowsNamesCaseInsensitively) {
  qv::test::TempDir dir;
  fs::create_directories(dir.path() / "Car" / "Lince");
  std::ofstream(dir.path() / "Car" / "Lince" / "ENGINE.wav") << "x";
  std::ofstream(dir.path() / "Car" / "turbo.wav") << "x";
  fs::create_directories(dir.path() / "Road&Track" / "Lago");

  // Parts that exist take their spelling from the disk. Parts that do not, such as Lago.pth or
  // New, are kept as written below the last folder found. A single leading backslash still means
  // the given folder, and an empty name gives the folder itself.
  struct Case {
    const char* name;
    fs::path want;
  } cases[] = {
      {"Car\\Lince\\ENGINE.wav", dir.path() / "Car/Lince/ENGINE.wav"},
      {"car\\lince\\engine.WAV", dir.path() / "Car/Lince/ENGINE.wav"},
      {"\\car\\turbo.wav", dir.path() / "Car/turbo.wav"},
      {"Car/Lince/", dir.path() / "Car/Lince"},
      {"road&track\\LAGO\\Lago.pth", dir.path() / "Road&Track/Lago/Lago.pth"},
      {"Car\\New\\file.bmp", dir.path() / "Car/New/file.bmp"},
      {"", dir.path()},
      {".\\Car", dir.path() / "Car"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(dir.path(), c.name), c.want) << c.name;
}

TEST(PathResolver, RefusesNamesThatLeaveTheFolder) {
  qv::test::TempDir dir;
  for (const char* bad : {"..\\x", "Car\\..\\..\\etc", "C:\\Windows", "\\\\server\\share", "//x", "~/x"})
    EXPECT_THROW(ResolvePath(dir.path(), bad), PathRefused) << bad;
  // The length of 3 is given because a plain literal would end at the zero byte and be read as
  // just "a".
  EXPECT_THROW(ResolvePath(dir.path(), std::string_view("a\0b", 3)), PathRefused);
}

TEST(PathResolver, JoinsWindowsParts) {
  // The backslash between the parts is added only when the first part lacks one.
  EXPECT_EQ(qv::sys::JoinWinPath("Car\\", "Lince\\"), "Car\\Lince\\");
  EXPECT_EQ(qv::sys::JoinWinPath("Car", "x.wav"), "Car\\x.wav");
}

}  // namespace
