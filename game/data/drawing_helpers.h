#pragma once
// Small drawing helpers of the start window, the race window and the race-records window:
// the mouse cursor forced on or off, a constant-alpha blend of one picture onto another, one
// black memory device context, text with a glow, and body colours turned into GDI colours.
#include <array>
#include <string>

#include "platform/draw/canvas.h"
#include "platform/draw/picture_box.h"
#include "platform/sys/numeric.h"

namespace modDeclareVar {

using qv::Int;
using qv::Long;
using qv::Single;

// Show true: shows until the cursor's display count is 6 or more; false: hides until it is
// below -5. Either way at least one step is taken.
void ShowMouseCursor(Int Show);

// Blends the source rectangle onto the destination rectangle (stretching) with the constant
// alpha Alpha (0 to 255), no per-pixel alpha.
void BlendImage(qv::draw::Canvas& DestDC, Long DestX, Long DestY, Long DestW, Long DestH,
                const qv::draw::Canvas& SrcDC, Long SrcX, Long SrcY, Long SrcW, Long SrcH, Long Alpha);

// Create true: a Width x Height memory device context filled black, returned in DC (a second
// one replaces the first). Create false: deletes it and sets DC to null.
void CreateMemDC(Int Create, Long Width, Long Height, qv::draw::Canvas*& DC);

// Prints Text on Pic at (X, Y) in (Red, Green, Blue) with a glow of Passes rings around it.
// Errors (a divisor reaching 0) are reported in a critical message box "<text> - error n. <n>".
// Pic's font size and persistent drawing are given back on every way out.
void PrintGlowText(qv::draw::PictureBox& Pic, Int X, Int Y, const std::string& Text, Int Red, Int Green, Int Blue,
                   Single Divisor, Single Step, Int Passes, const std::array<Int, 8>& Dirs, Single Size, Int Delay);

}  // namespace modDeclareVar

namespace modRoutine {

// &H00RRGGBB to the GDI colour &H00BBGGRR; the top byte is ignored.
qv::Long SwapRedBlue(qv::Long Colour);
void EmptyRoutine();

}  // namespace modRoutine
