/*
 * Drawing and cursor helpers for the game, with one off-screen canvas kept for the whole program.
 * That canvas is owned here and callers only borrow a pointer to it. The glow text is drawn in
 * passes from the outside in, and errors raised on the way are shown in a message box instead of
 * reaching the caller.
 */
#include "game/data/drawing_helpers.h"

#include <algorithm>
#include <memory>

#include "platform/draw/message_box.h"
#include "platform/sys/cursor.h"
#include "platform/sys/error.h"
#include "platform/sys/events.h"

namespace modDeclareVar {

namespace {

std::unique_ptr<qv::draw::Canvas> mem_dc;

// Whole number divided by a Single, with the errors the game's handlers expect.
Single Divide(Int a, Single d) {
  // 0 divided by 0 is an overflow, while any other number divided by 0 is a division by zero.
  if (d == 0.0f) {
    if (a == 0) throw qv::Error(qv::kErrOverflow, "Overflow");
    throw qv::Error(qv::kErrDivisionByZero, "Division by zero");
  }
  return Single(a) / d;
}

}  // namespace

// Repeats the call until the returned count is at least 6, or below -5 when hiding, so a single
// opposite call elsewhere does not flip the cursor.
void ShowMouseCursor(Int Show) {
  if (Show) {
    while (qv::sys::ShowCursor(true) < 6) {
    }
  } else {
    while (qv::sys::ShowCursor(false) >= -5) {
    }
  }
}

void BlendImage(qv::draw::Canvas& DestDC, Long DestX, Long DestY, Long DestW, Long DestH,
                const qv::draw::Canvas& SrcDC, Long SrcX, Long SrcY, Long SrcW, Long SrcH, Long Alpha) {
  DestDC.AlphaBlend(DestX, DestY, DestW, DestH, SrcDC, SrcX, SrcY, SrcW, SrcH, int(std::clamp<Long>(Alpha, 0, 255)));
}

// Creating again frees the earlier canvas, so pointers handed out before must not be used after
// either kind of call.
void CreateMemDC(Int Create, Long Width, Long Height, qv::draw::Canvas*& DC) {
  if (Create) {
    mem_dc = std::make_unique<qv::draw::Canvas>(std::max<Long>(Width, 0), std::max<Long>(Height, 0));
    mem_dc->FillRect(0, 0, Width, Height, qv::draw::RGB(0, 0, 0));
    DC = mem_dc.get();
  } else {
    mem_dc.reset();
    DC = nullptr;
  }
}

void PrintGlowText(qv::draw::PictureBox& Pic, Int X, Int Y, const std::string& Text, Int Red, Int Green, Int Blue,
                   Single Divisor, Single Step, Int Passes, const std::array<Int, 8>& Dirs, Single Size, Int Delay) {
  static constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
  static constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  Single old_size = Pic.FontSize;
  auto restore = [&] {
    Pic.FontSize = old_size;
    Pic.AutoRedraw = false;
  };
  Pic.FontSize = Size;
  Pic.AutoRedraw = true;
  try {
    Single d = Divisor;
    // n is the distance from the text in pixels, so the nearest copies are drawn last. With Red
    // 200, Divisor 4 and Step 1 the passes use 50, 67 and 100.
    for (Int n = Passes; n >= 1; --n) {
      Single r = Divide(Red, d), g = Divide(Green, d), b = Divide(Blue, d);
      if (r < 0 || g < 0 || b < 0) {
        // A divisor gone negative ends the glow; the picture still gets its settings back.
        restore();
        return;
      }
      Pic.ForeColor = qv::draw::RGB(std::min<int>(qv::CInt(r), 255), std::min<int>(qv::CInt(g), 255),
                                    std::min<int>(qv::CInt(b), 255));
      for (int k = 0; k < 8; ++k) {
        if (Dirs[size_t(k)] != 1) continue;
        Pic.CurrentX = Single(X + kDx[k] * n);
        Pic.CurrentY = Single(Y + kDy[k] * n);
        Pic.Print(Text);
      }
      if (Delay) qv::sys::WaitPumping(0.07);
      d = d - Step;
    }
    Pic.ForeColor = qv::draw::RGB(Red, Green, Blue);
    Pic.CurrentX = X;
    Pic.CurrentY = Y;
    Pic.Print(Text);
    restore();
  } catch (const qv::Error& e) {
    qv::draw::MsgBox(std::string(e.what()) + " - error n. " + std::to_string(e.number()),
                     qv::draw::kDefaultMessageTitle, qv::draw::MsgIcon::kCritical);
    restore();
  }
}

}  // namespace modDeclareVar

namespace modRoutine {

// Swaps the lowest and third bytes and clears the top one: 0x112233 becomes 0x332211.
qv::Long SwapRedBlue(qv::Long Colour) {
  uint32_t c = uint32_t(Colour);
  return qv::Long(((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu));
}

void EmptyRoutine() {}

}  // namespace modRoutine
