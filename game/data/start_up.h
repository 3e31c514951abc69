#pragma once
// What the program sets up before its first window.
#include <filesystem>

namespace qv::game {

// Points AppPath and VehicleDir at `gameFolder`; switches ExtractRes on, so that every body and
// track mesh comes from the program's linked resources and no mesh file is written or deleted in
// the game folder; and pins the decimal and thousands separators of the user's locale for the
// numbers the game shows, while the C library's own locale stays "C" for every file, control
// and library.
void ProgramStart(const std::filesystem::path& gameFolder);

}  // namespace qv::game
