#pragma once
// One frame of the race in pilot mode: the 3D scene (with the mirror or overhead view), then the
// overlay on the back buffer: mirror image, gauges, race map, digit panel, and in a time trial
// the countdown and the checkpoint message.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/numeric.h"

namespace qv::draw {
class Canvas;
}

namespace modBackGround {

using qv::Int;
using qv::Long;
using qv::Single;

// Kept between frames; the reset call sets them to -1 and 0.
inline Single LastClockSecond = -1;
inline Int CheckMessageFrames = 0;

// The race window's digit glyphs (26 x 36, black transparent): 0 to 9 the digits, 10 the
// decimal mark, 11 "/", 12 ":", 13 "%". The race window hands them over before the race.
inline std::array<std::shared_ptr<qv::draw::Canvas>, 14> picDig;

// reset not 0: only resets the kept values. reset 0: one frame. A failure during the frame
// gives the desktop back and releases the race's objects first, then shows its message, and is
// answered with false: nothing may draw, pick, flip or render through the race's objects after.
bool RenderFrame(Int reset);
// The two halves of a frame (for the main loop's tests and the race harness).
void RenderScene();
void DrawOverlay();

// Draws text with the digit glyphs from (x, y): "," the decimal mark, "/", ":", "%", the digits;
// anything else leaves its cell empty.
void PrintDigits(qv::draw::Canvas& dc, Int x, Int y, std::string_view text, Single scale);

// The overlay's arithmetic, each exactly as the frame uses it.
struct PixelPoint {
  Long X = 0, Y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};
struct PixelRect {
  Long Left = 0, Top = 0, Width = 0, Height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
// The glyph cell of character i.
PixelRect DigitCell(Int x, Int y, Single scale, int i);
// The glyph of a character, -1 for an empty cell.
int DigitGlyph(char c);
// Gauges' top (CInt(H - 90)) and the outer ends of the two needles.
Int GaugesTop(Long screenH);
PixelPoint SpeedNeedleEnd(Int gaugesTop, Single hudSpeed);
PixelPoint RevsNeedleEnd(Int gaugesTop, Single hudRpm);
// The race map's top (CInt(H - 470)) and racer r's square.
Int MapTop(Long screenH);
PixelRect MapSquare(int racer, Long screenH);
// The top rows of the mirror image that are not shown.
Long MirrorRowsHidden(Long screenH);

// The digit panel's fields in drawing order.
struct DigitField {
  std::string Text;
  Int X = 0, Y = 0;
  Single Scale = 1;
};
// h, m, s, ms: the race clock split into hours, minutes, seconds and milliseconds.
std::vector<DigitField> DigitPanelFields(Int h, Single m, Single s, Single ms);

// The time-trial countdown for s, the seconds part of the race clock. It runs in every frame of
// a time trial (the digit panel only decides whether it is drawn), and never once the race is
// finished or ending. Returns whether it ran.
bool RunCountdown(Single s);
std::string CountdownText();
// Counts one frame of the checkpoint message and gives the checkpoint it names.
Int StepCheckMessage();
std::string CheckMessageText(Int k);

}  // namespace modBackGround
