#pragma once
// The one place where the race window's seams are filled: every part of the game that does work
// for the race at a fixed point of its set-up or tick adds its member here, and both the program
// and the race harness take their seams from this function, so they race the same game.
#include "game/race/race_seams.h"

#include "game/frontend/set_up.h"

namespace qv::game {
class SetUpSound;
}
namespace qv::race {
class RacePlatform;
}

namespace qv::seams {

// `platform` is the race platform that every race window of the run uses; race code reaches the
// current window only through it, since each race makes a new window. `sound` holds the start
// window's media players.
race::RaceSeams BuildRaceSeams(race::RacePlatform& platform, game::SetUpSound& sound);

// The start window's seams: its device list, its race (a fresh race window on the full seams
// above, run until it has unloaded), and the hooks of the online play (Login, ShowRecords,
// UnloadRecords, UnloadConnect, BuildConnectionPage), empty until the online play fills them.
game::StartWindowSeams BuildStartWindowSeams();

}  // namespace qv::seams
