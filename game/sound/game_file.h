#pragma once
// File names the game builds as text from AppPath ("<AppPath>Car\Ferrari\ENGINE.wav", AppPath &
// "\car\turbo.wav") turned into real files.
#include <filesystem>
#include <string_view>

namespace qv::game {

// A name that starts with AppPath is resolved under the game folder (letter case matched,
// names that would leave the folder refused with qv::sys::PathRefused). Any other absolute name
// is taken as it is; a relative one is resolved under the game folder.
std::filesystem::path GameFile(std::string_view text);

}  // namespace qv::game
