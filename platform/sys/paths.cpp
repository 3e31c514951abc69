/*
 * Maps file names written with backslashes and in any letter case to paths on disk, and finds the
 * game's own folder. ResolvePath refuses some forms outright, then walks the name part by part
 * from the base, matching each against the folder reached so far. It creates nothing, so the name
 * of a file still to be written resolves too.
 */
#include "platform/sys/paths.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace qv::sys {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Empty parts are dropped, so "\cars\" gives just "cars".
std::vector<std::string> SplitComponents(std::string_view name) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

}  // namespace

std::filesystem::path ResolvePath(const std::filesystem::path& base, std::string_view name) {
  std::string shown(name);
  if (name.find('\0') != std::string_view::npos) throw PathRefused(shown);
  // "\\server\share", "//x" and "C:\" are absolute on the platform the data was written for.
  if (name.size() >= 2 && (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/'))
    throw PathRefused(shown);
  if (name.size() >= 2 && name[1] == ':') throw PathRefused(shown);
  if (!name.empty() && name[0] == '~') throw PathRefused(shown);
  std::filesystem::path out = base;
  // Turns false at the first part not found; nothing can exist below it, so the remaining parts
  // are appended as written.
  bool exists = true;
  for (const std::string& part : SplitComponents(name)) {
    // Refused even where the path would stay below the base, as in "a\..\b".
    if (part == "..") throw PathRefused(shown);
    if (part == ".") continue;
    if (exists) {
      std::error_code ec;
      // The exact spelling wins; the folder is searched only without it, and the first entry
      // listed that differs only in case is taken.
      if (std::filesystem::exists(out / part, ec)) {
        out /= part;
        continue;
      }
      std::filesystem::path found;
      // A folder that cannot be listed counts as holding no match instead of throwing.
      for (auto it = std::filesystem::directory_iterator(out, ec); !ec && it != std::filesystem::directory_iterator();
           it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (SameIgnoringCase(entry, part)) {
          found = it->path();
          break;
        }
      }
      if (!found.empty()) {
        out = found;
        continue;
      }
      exists = false;
    }
    out /= part;
  }
  return out;
}

std::string JoinWinPath(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && out.back() != '\\' && out.back() != '/' && !b.empty() && b.front() != '\\' && b.front() != '/')
    out += '\\';
  out += b;
  return out;
}

// A non-empty environment variable comes first, then the folder of the running executable; the
// current folder serves only when the executable's link cannot be read.
std::filesystem::path GameFolder() {
  if (const char* env = std::getenv("QUARVEX_GAME_DIR"); env && *env) return std::filesystem::path(env);
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

}  // namespace qv::sys
