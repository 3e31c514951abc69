#pragma once
// Loading the vehicle table and the track list into the shared state.
#include <filesystem>
#include <string>

#include "platform/sys/numeric.h"

namespace modRoutine {

// Reads AppPath & "SetUpCar.cfg" into Vehicles, SetUpCarExtra, MaxCar, MaxMoto and MaxRace and
// returns the number formed by the version text's last three characters. The file is read into
// a copy that replaces the table only when all of it was read, so a failed reload keeps the
// previous table. Throws qv::Error naming the file and what is wrong; never creates the file.
qv::Int LoadVehicleSetup();

}  // namespace modRoutine

namespace qv::game {

// Reads the track list at `path` into Races (sized 0..MaxRace) and MaxRace. All-or-nothing, like
// LoadVehicleSetup. Throws qv::Error naming the file.
void LoadTrackList(const std::filesystem::path& path);

// AppPath as a real folder, for reading the files it names.
std::filesystem::path AppFolder();
// AppPath from a real folder: the folder's text with a trailing "\".
std::string AppPathFor(const std::filesystem::path& folder);

}  // namespace qv::game
