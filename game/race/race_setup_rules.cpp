/*
 * Works out the values a race is set up with from the game's global tables: vehicle tuning for
 * dirt, the dots of the track map, the intro text, and the sound, fog and light settings. The
 * functions do not call one another, and most only hand back a plan for the caller to apply. Two
 * touch shared state: DirtRetune rewrites the vehicle records in place, so a second call would
 * tune the tuned values again, and DrawRaceMap borrows the time trial's checkpoint index while it
 * draws.
 */
#include "game/race/race_setup_rules.h"

#include <cmath>
#include <cstdio>

#include "game/data/mod_declare_var.h"
#include "game/race/mesh_resources.h"
#include "platform/sys/paths.h"

namespace qv::race {

using namespace modDeclareVar;

void DirtRetune() {
  if (RoadEarth != 1) return;
  // Declared outside the loop, so a record without gears 5 to 7 is tuned with the ratio found for
  // an earlier one.
  Single ratio = 0;
  for (int v = 0; v < qv::game::kVehicleCount; ++v) {
    auto& r = Vehicles[static_cast<size_t>(v)];
    if (r.GearRatio[7] != 0)
      ratio = r.GearRatio[7];
    else if (r.GearRatio[6] != 0)
      ratio = r.GearRatio[6];
    else if (r.GearRatio[5] != 0)
      ratio = r.GearRatio[5];
    if (ratio == 0) continue;
    const Single top = std::floor(r.Giri / ratio * (r.Cilinder / 10.0f));
    // A top value of 159 gives f = 3, k1 = 1 and k2 = 2: the slide limit doubles, the grip limit
    // halves and the brake stays. A value of 219 gives f = 6, k1 = 2 and k2 = 4.
    const Single f = (top - 159.0f) * 0.05f + 3.0f;
    // Written as a negation so that a NaN is skipped too, along with the zero and negative factors
    // of slow vehicles.
    if (!(f > 0)) continue;
    const Single k1 = f / 3.0f;
    const Single k2 = k1 * 2.0f;
    // A small positive factor makes the slide step too large for an Int; since the set-up is
    // all or nothing, that one record would refuse every dirt race, so it keeps its values.
    Int step = 0;
    try {
      step = qv::CInt(static_cast<double>(static_cast<Single>(r.SlideMinStep / k1)));
    } catch (const qv::Error&) {
      const std::string name = r.NameCar.substr(0, r.NameCar.find_last_not_of(' ') + 1);
      std::fprintf(stderr,
                   "quarvex: the dirt re-tuning leaves vehicle %d (%s) unchanged: its slide step %d / %g does not fit an Int\n",
                   v, name.c_str(), static_cast<int>(r.SlideMinStep), static_cast<double>(k1));
      continue;
    }
    // The fields are written only now, after the one conversion that can throw, so a record is
    // never left half tuned.
    r.SlideMax = r.SlideMax * k2;
    if (r.SlideMax > 160) r.SlideMax = 160;
    r.SlideMinStep = step;
    r.GripLimit = r.GripLimit / k2;
    r.SlideDecay = r.SlideDecay / k1;
    r.Brake = r.Brake / k1;
  }
}

void DrawRaceMap(const std::function<void(Int x, Int y, Long colour)>& plot) {
  if (CurRace < 0 || static_cast<size_t>(CurRace) >= Races.size()) return;
  const auto& race = Races[static_cast<size_t>(CurRace)];
  if (race.HudDiv == 0) return;
  // Entry 0 holds the path's length; it serves here as the last point number and in IntroLines,
  // divided by 1000, as kilometres.
  const Single n = TrackPath[0][0];
  const Single y0 = static_cast<Single>(kMapHeight - race.HudTop);
  const bool trial = TypeRace > 0;
  Int w = 0;
  if (trial) {
    // Half the width of a checkpoint's mark, a hundredth of the path: with n = 5000 a checkpoint
    // at 1000 colours the plotted points strictly between 950 and 1050.
    w = qv::CInt(n / 100.0);
    TimeTrial.CurCheck = 0;
  }
  const double last = std::isfinite(n) ? std::nearbyint(static_cast<double>(n)) : 0;
  Long colour = 0;
  bool wasPurple = false;
  for (int i = 2; i <= last && i <= kTrackPathPoints; i += 4) {
    const Single fi = static_cast<Single>(i);
    if (fi > 2 && fi < 51) colour = 255;
    // Tested after the start colour, so on a very short path the finish colour wins where the two
    // stretches overlap.
    if (fi > n - 40) colour = 0xFF0A0A;  // RGB(10, 10, 255)
    if (fi > 50 && fi < n - 40) {
      colour = 15790320;
      if (trial) {
        const Int c = TimeTrial.CurCheck;
        const bool open = c >= 0 && c < TimeTrial.NCheck && c < static_cast<Int>(TimeTrial.Checks.size());
        if (open && TimeTrial.Checks[static_cast<size_t>(c)].Pos - w < i && i < TimeTrial.Checks[static_cast<size_t>(c)].Pos + w) {
          colour = 0xC000C0;
          wasPurple = true;
        } else if (wasPurple) {
          // The first plotted point past the mark moves on to the next checkpoint and is itself
          // still grey. The checkpoints must therefore be stored in path order, or the index waits
          // at one already behind.
          ++TimeTrial.CurCheck;
          wasPurple = false;
        }
      }
    }
    const double xf = TrackPath[2][static_cast<size_t>(i)] / static_cast<Single>(race.HudDiv) + static_cast<Single>(race.HudLeft);
    const double yf = TrackPath[0][static_cast<size_t>(i)] / static_cast<Single>(race.HudDiv) + y0;
    // Has to come before lrint, whose result is unspecified for a NaN or a value that does not fit
    // a long.
    if (!std::isfinite(xf) || !std::isfinite(yf) || std::fabs(xf) > 1e6 || std::fabs(yf) > 1e6) continue;
    const long x = std::lrint(xf), y = std::lrint(yf);
    static constexpr int kDots[7][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 0}, {-1, -1}, {0, -1}};
    for (const auto& d : kDots) {
      const long px = x + d[0], py = y + d[1];
      // Each of the seven dots is clipped by itself, so a point at the edge still shows the part
      // that lies on the map.
      if (px < 0 || py < 0 || px >= kMapWidth || py >= kMapHeight) continue;
      plot(static_cast<Int>(px), static_cast<Int>(py), colour);
    }
  }
  if (trial) TimeTrial.CurCheck = 0;
}

std::vector<IntroLine> IntroLines(const std::string& raceTypeText) {
  static const char* kLabels[8] = {"Race Name:",  "Lenght Km:",  "Laps:",       "Race Type:",
                                   "Race Mode:",  "Background:", "Checkpoint:", "Ketchrun:"};
  std::vector<IntroLine> lines;
  for (int i = 0; i < 8; ++i) lines.push_back({184, static_cast<Int>(168 + 32 * i), 0xFFFFFF, kLabels[i]});
  // An empty record stands in when CurRace is out of range, so the panel still gets all its lines.
  const qv::game::RaceTrack none{};
  const auto& race = (CurRace >= 0 && static_cast<size_t>(CurRace) < Races.size()) ? Races[static_cast<size_t>(CurRace)] : none;
  // The values must keep the order of kLabels, since only the shared row number pairs them: row 3
  // puts both at y = 264.
  const std::string values[8] = {
      race.NameRace,
      qv::Format(TrackPath[0][0] / 1000.0f, "###0.000"),
      std::to_string(NLap),
      race.TypeTrack == 0 ? "Circuito" : "Tracciato",
      raceTypeText,
      race.Surface == 0 ? "Asfalto" : "Sterrato",
      TypeRace > 0 ? "Yes" : "No",
      Police.Active ? "Yes" : "No"};
  for (int i = 0; i < 8; ++i) lines.push_back({340, static_cast<Int>(168 + 32 * i), kRedRgb, values[i]});
  return lines;
}

RacerSounds RacerSoundPlan(Int n) {
  RacerSounds s;
  // Seven buffers a racer: racer 2 starts at 14. The five names below fill the first five in this
  // order.
  s.Base = static_cast<Int>(7 * n);
  s.Player = n == 0;
  const auto& v = Vehicles[static_cast<size_t>(NCar[static_cast<size_t>(n)])];
  const int kind = (v.Kind >= 0 && v.Kind < 2) ? v.Kind : 0;
  std::string d = VehicleDir[static_cast<size_t>(kind)];
  // Only a leading AppPath is cut; a folder that does not start with it is used as it stands.
  if (d.rfind(AppPath, 0) == 0) d = d.substr(AppPath.size());
  const std::string dd = qv::sys::JoinWinPath(d, v.Files.Dir);
  const bool dirt = RoadEarth != 0;
  s.Files = {qv::sys::JoinWinPath(dd, "ENGINE.wav"), qv::sys::JoinWinPath(d, dirt ? "SkidTer1.Wav" : "Skid1.Wav"),
             qv::sys::JoinWinPath(dd, "COLMUR.wav"), qv::sys::JoinWinPath(dd, "COLPITO.wav"),
             qv::sys::JoinWinPath(d, dirt ? "SkidTer2.Wav" : "Skid2.Wav")};
  if (s.Player) {
    s.Mode3D = Sound3DOn ? 0 : 2;
    // In camera mode the player's own sounds are turned far down, while the network racers below
    // are heard from farther away.
    s.Volume = CameraMode ? -5000 : -300;
  } else {
    s.MinDistance = CameraMode ? 300 : 50;
    s.MaxDistance = CameraMode ? 1600 : 800;
    s.Volume = 0;
  }
  return s;
}

FogPlan FogPlanFor(Int dayTime, Int fogDepth) {
  FogPlan f;
  f.Background = 0xFFFFFF;
  const Long e = dayTime == 1 ? 245 : 255;
  // The same byte in all three places gives a neutral grey, 0xF5F5F5 for day time 1 and white
  // otherwise.
  f.Colour = e | (e << 8) | (e << 16);
  f.Start = 1;
  f.End = fogDepth <= 0 ? 500 : fogDepth == 1 ? 700 : 1100;
  f.Density = 1;
  return f;
}

Vector3 AmbientFor(Int dayTime) {
  switch (dayTime) {
    case 0: return {0.1f, 0.1f, 0.5f};
    case 2: return {0.5f, 0.25f, 0.25f};
    case 3: return {0.05f, 0.05f, 0.05f};
    default: return {0.8f, 0.8f, 0.9f};
  }
}

// A vehicle number that cannot be raced is replaced by vehicle 0. k must be an index within
// Pilots.
Int NetRacerVehicle(Int k) {
  const Int v = Pilots[static_cast<size_t>(k)].Vehicle;
  return IsRaceableVehicle(v) ? v : 0;
}

std::string FormatMoney(double amount) {
  std::string s = qv::Format(std::fabs(amount), "0.00");
  const char dec = qv::DecimalSeparator();
  const char group = qv::ThousandsSeparator();
  size_t point = s.find(dec);
  if (point == std::string::npos) point = s.size();
  // Working from the right keeps the positions still to come valid: 1234567.89 gets separators at
  // 4 and then 1. Stopping above 0 keeps one from leading a three-digit amount.
  for (long i = static_cast<long>(point) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), 1, group);
  // The sign is added last, so grouping never counts it, and only if a nonzero digit remains:
  // -0.001 prints without a minus.
  return (amount < 0 && s.find_first_not_of("0.,") != std::string::npos ? "-" : "") + s;
}

}  // namespace qv::race
