#pragma once
// The data tables of the default game folder.
#include "game/data/track_list.h"
#include "game/data/vehicle_setup.h"

#include <vector>

namespace qv::gamegen {

qv::game::VehicleSetupFile DefaultVehicleTable();
std::vector<qv::game::RaceTrack> DefaultTrackList();

}  // namespace qv::gamegen
