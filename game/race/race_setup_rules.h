#pragma once
// The parts of the race set-up that are rules over the shared state: the dirt re-tuning, the
// race map's points, the intro panel's texts, the racers' sound files, the fog and the lights.
#include <functional>
#include <string>
#include <vector>

#include "game/race/race_platform.h"
#include "platform/sys/numeric.h"

namespace qv::race {

// Re-tunes all 100 vehicle records for a dirt road (only when RoadEarth is exactly 1). A record
// is left as it is when there is no top gear ratio to go by (none of gears 7, 6, 5 here or in an
// earlier record), when its top-speed factor is 0 or below, where the rule would divide by zero
// or turn the grip around, and when its re-tuned SlideMinStep would not fit an Int (one line on
// the standard error names that record).
void DirtRetune();

// The race map: calls plot(x, y, colour) for each of the seven pixels of every map point, in
// drawing order, with only the pixels that lie on the 200 x 270 map. Moves TimeTrial.CurCheck
// while it draws and sets it back to 0 in a time trial. Nothing is drawn when the track's HudDiv
// is 0 or the path has fewer than 2 points.
void DrawRaceMap(const std::function<void(Int x, Int y, Long colour)>& plot);
constexpr Int kMapWidth = 200;
constexpr Int kMapHeight = 270;

struct IntroLine {
  Int X = 0, Y = 0;
  Long Colour = 0;
  std::string Text;
};
// The intro panel's labels and values; raceTypeText is the start window's text for TypeRace.
std::vector<IntroLine> IntroLines(const std::string& raceTypeText);

// The sound buffers of racer n (0 the player, 1 .. NetSlots the network racers).
RacerSounds RacerSoundPlan(Int n);

FogPlan FogPlanFor(Int dayTime, Int fogDepth);
// The ambient light's colour for DayTime.
Vector3 AmbientFor(Int dayTime);

// The vehicle a network racer drives: Pilots(k).Vehicle when it is a raceable vehicle, else
// the first car.
Int NetRacerVehicle(Int k);

// A money amount in the "##,##0.00" form, grouped in thousands, with the separators of the
// user's locale.
std::string FormatMoney(double amount);

}  // namespace qv::race
