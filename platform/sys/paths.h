#pragma once
// Names read from data files are Windows-style ("Car\", "\car\turbo.wav", "Skid1.Wav"); this
// maps them onto a real folder: "\" and "/" both separate, each component is matched against the
// folder's entries case-insensitively, and a name that would leave the folder is refused.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/sys/error.h"

namespace qv::sys {

// Thrown for an absolute name, a drive letter, a ".." component or a NUL byte.
class PathRefused : public Error {
 public:
  explicit PathRefused(const std::string& name)
      : Error(kErrBadFileName, "Bad file name: " + name) {}
};

// Resolves `name` under `base`. A leading separator is dropped (the game joins a folder and
// "\car\turbo.wav"). Components that exist are matched case-insensitively (an exact match wins);
// the first component that does not exist, and everything after it, is kept as spelled, so the
// result also names a file about to be written. An empty name gives `base` itself.
std::filesystem::path ResolvePath(const std::filesystem::path& base, std::string_view name);

// Joins Windows-style parts ("Car\" + "Ferrari\" + "ENGINE.wav") into one relative name.
std::string JoinWinPath(std::string_view a, std::string_view b);

// The game folder: QUARVEX_GAME_DIR when set, else the folder of the running program.
std::filesystem::path GameFolder();

}  // namespace qv::sys
