/*
 * Works out what the overlay shows, apart from the drawing itself: pixel positions, panel texts,
 * and the time trial's countdown and checkpoint message. The position and text functions only read
 * the race's shared state. RunCountdown and StepCheckMessage change it, so each is meant to run
 * once per frame.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "game/data/mod_declare_var.h"
#include "game/engine/frame_render.h"

namespace modBackGround {

using namespace modDeclareVar;

namespace {

std::string IntText(long v) { return std::to_string(v); }

}  // namespace

// The offset is scaled before rounding, so rounding errors do not add up along the text. At scale
// 0.7 a cell is 18.2 wide: from x = 300, character 5 starts at 391, where whole cells of 18 would
// give 390.
PixelRect DigitCell(Int x, Int y, Single scale, int i) {
  const Single c = 26 * scale;
  return {qv::CLng(x + i * c), y, qv::CLng(c), qv::CLng(c * 36 / 26)};
}

int DigitGlyph(char ch) {
  switch (ch) {
    case ',': return 10;
    case '/': return 11;
    case ':': return 12;
    case '%': return 13;
    default: return (ch >= '0' && ch <= '9') ? ch - '0' : -1;
  }
}

Int GaugesTop(Long screenH) { return qv::CInt(screenH - 90); }

// The angle is in radians, one per 100 of speed. At 0 the needle points left, to (42 - 30, gy +
// 40); near 157 it points straight up, to about (42, gy + 10).
PixelPoint SpeedNeedleEnd(Int gy, Single hudSpeed) {
  const Single a = hudSpeed / 100;
  return {qv::CLng(42 - 30 * std::cos(double(a))), qv::CLng(gy + 40 - 30 * std::sin(double(a)))};
}

PixelPoint RevsNeedleEnd(Int gy, Single hudRpm) {
  const Single b = hudRpm / 40;
  return {qv::CLng(97 - 15 * std::cos(double(b))), qv::CLng(gy + 20 - 15 * std::sin(double(b)))};
}

Int MapTop(Long screenH) { return qv::CInt(screenH - 470); }

PixelRect MapSquare(int r, Long screenH) {
  const auto& race = Races.at(static_cast<size_t>(CurRace));
  // A floating-point division by zero would give infinity instead of an error, hence the explicit
  // check.
  if (race.HudDiv == 0) throw qv::Error(qv::kErrDivisionByZero, "Division by zero");
  const Int oy = qv::CInt(screenH - 200 - race.HudTop);
  // The map is turned: PosX runs down the screen and PosZ across it. Taking off half centres the
  // square, 6 pixels wide for racer 0 and 4 for the others.
  const Single mx = PosX.at(static_cast<size_t>(r)) / race.HudDiv;
  const Single mz = PosZ.at(static_cast<size_t>(r)) / race.HudDiv;
  const int half = r == 0 ? 3 : 2;
  const Single left = mz + race.HudLeft - half;
  const Single top = mx + oy - half;
  return {qv::CLng(left), qv::CLng(top), 2 * half, 2 * half};
}

Long MirrorRowsHidden(Long screenH) { return qv::CLng(screenH / 20.0); }

namespace {
// The racers the position counts among: the player and the opponents, and on line the network
// racers too, at most the ten ranked entries.
Int RacerCount() {
  // LastOpp is the last opponent's index from 0, so LastOpp = 3 means four opponents and, with the
  // player, 5 racers.
  if (NetSlots > 0) return static_cast<Int>(std::min(LastOpp + 2 + NetSlots, 10));
  return static_cast<Int>(LastOpp + 2);
}
}  // namespace

std::vector<DigitField> DigitPanelFields(Int h, Single m, Single s, Single ms) {
  const Long B = ScreenRect.Bottom - 18;
  if (MaxDamage == 0) throw qv::Error(qv::kErrDivisionByZero, "Division by zero");
  const double damage = std::floor(100.0 / MaxDamage * Damage);
  auto at = [](long v) { return static_cast<Int>(v); };
  return {
      {qv::Format(HudSpeed, "###0.00"), 10, at(B - 110), 1},
      {IntText(HudGear - 1), 86, at(B - 30), 1},
      {IntText(RacePos[0]) + "/" + IntText(RacerCount()), 10, 10, 1},
      {IntText(LapsDone[0]) + "/" + IntText(NLap), 150, 10, 1},
      {IntText(h) + ":" + qv::Str(m) + ":" + qv::Str(s) + ":" + qv::Str(ms), 300, at(B - 20), 0.7f},
      {qv::StrDouble(damage) + "%", 150, at(B - 50), 0.7f},
      {qv::StrDouble(HudDistance / 1000.0), 150, at(B - 20), 0.7f},
  };
}

bool RunCountdown(Single s) {
  if (TypeRace <= 0) return false;
  // A finished or ending race keeps the time it had: a last tick must not turn a finish into a
  // time-out.
  if (TypeEndRace == 1 || EndRaceFlag != 0) return false;
  auto& tt = TimeTrial;
  // One second goes each time s changes, not each frame. The reset value -1 matches no clock
  // second, so the first frame counts one.
  if (LastClockSecond != s) tt.LeftS -= 1;
  // Reaching 0 borrows a minute at once: 1:01 is followed by 0:60, and the race times out when the
  // seconds run out with no minute left.
  if (tt.LeftS <= 0) {
    tt.LeftM -= 1;
    if (tt.LeftM < 0) {
      tt.LeftM = 0;
      TypeEndRace = 3;
      KeyEsc = 1;
      tt.TimedOut = qv::kTrue;
      tt.ShowCheck = qv::kFalse;
    } else {
      tt.LeftS = 60;
    }
  }
  LastClockSecond = s;
  return true;
}

std::string CountdownText() {
  const auto& tt = TimeTrial;
  return IntText(tt.LeftH) + ":" + qv::Str(tt.LeftM) + ":" + qv::Str(tt.LeftS);
}

Int StepCheckMessage() {
  auto& tt = TimeTrial;
  CheckMessageFrames = static_cast<Int>(CheckMessageFrames + 1);
  // CurCheck is already one past the checkpoint just taken: 2 names index 1, and 0 wraps to the
  // last one. k is fixed before the reset below, so the 20th frame still names the same
  // checkpoint.
  const Int k = static_cast<Int>(tt.CurCheck == 0 ? tt.NCheck - 1 : tt.CurCheck - 1);
  if (CheckMessageFrames >= 20) {
    tt.ShowCheck = qv::kFalse;
    CheckMessageFrames = 0;
    if (tt.CurCheck >= tt.NCheck) tt.CurCheck = 0;
  }
  return k;
}

std::string CheckMessageText(Int k) {
  const auto& checks = TimeTrial.Checks;
  // An index outside the list, such as -1 when there are no checkpoints, gives a bonus of 0.
  const Single bonus = (k >= 0 && static_cast<size_t>(k) < checks.size()) ? checks[static_cast<size_t>(k)].Bonus : 0;
  return "Check Point + " + qv::Str(bonus) + " sec.";
}

}  // namespace modBackGround
