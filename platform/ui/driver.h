#pragma once
// The test driver of the window layer: finds controls by name, queues input by kind through the
// same queue the window system feeds, runs the layer's loop rounds until a state holds, answers
// message boxes and other modal windows, and takes pictures of windows.
//
// Names: "cmdOK" or "Menu(13)" is looked up in the active window first, then in every loaded
// window, then in every window; "frmLogin.cmdOK" names the window too; a window's own name finds
// the window. Input is queued and handled by the loop that runs next (Step, WaitUntil, or a
// modal loop a handler opened), so a script may queue a click that opens a modal followed by
// input for that modal.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/ui/ui.h"

namespace qv::ui {

class Driver {
 public:
  Driver();
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Every loop round advances `clock` by `step` seconds (timers run on it).
  void UseClock(sys::FakeClock* clock, double step = 0.01);

  Control* Find(std::string_view name) const;
  // As Find, failing the test run with an exception naming what is missing.
  Control& Get(std::string_view name) const;
  template <typename T>
  T& Get(std::string_view name) const {
    return static_cast<T&>(Get(name));
  }

  // ---- Input (queued). Positions are in the control; a negative one is its centre. ----
  void MouseDown(std::string_view name, int button = sys::kLeftButton, int shift = 0, float x = -1, float y = -1);
  void MouseUp(std::string_view name, int button = sys::kLeftButton, int shift = 0, float x = -1, float y = -1);
  // Moves with buttons held (0: none) to a place in the control.
  void MouseMove(std::string_view name, int buttons, float x, float y, int shift = 0);
  void Click(std::string_view name, float x = -1, float y = -1);
  // Press at one place, move there in `steps` steps with the left button held, release.
  void Drag(std::string_view name, float x0, float y0, float x1, float y1, int steps = 4);
  void KeyDown(int key_code, int shift = 0);
  void KeyUp(int key_code, int shift = 0);
  void Key(int key_code, int shift = 0) {
    KeyDown(key_code, shift);
    KeyUp(key_code, shift);
  }
  // Types UTF-8 text into the focused control.
  void Type(std::string_view utf8);
  void Enter() { Key(sys::kVkReturn); }
  // Picks a list or combo item as a user would.
  void Pick(std::string_view name, int item);
  // Presses a scroll bar's arrow (small) or its track (large), towards the end for +1.
  void ScrollStep(std::string_view name, int direction, bool large = false);
  // Drags a scroll bar's thumb from where it is to each of the values in turn, then lets go.
  void DragThumb(std::string_view name, const std::vector<int>& values);
  // The window's close box.
  void CloseBox(std::string_view window_name);

  // ---- Running ----
  // Runs rounds of the layer's loop.
  void Step(int rounds = 1);
  // Runs rounds until pred holds; false when it did not within max_rounds.
  bool WaitUntil(const std::function<bool()>& pred, int max_rounds = 2000);

  // ---- Reading ----
  std::string Caption(std::string_view name) const { return Get(name).Caption; }
  std::vector<std::string> List(std::string_view name) const;

  // ---- Modal windows ----
  // Texts of the message boxes shown so far.
  std::vector<std::string> boxes;
  // When false, boxes stay open until answered with AnswerBox.
  bool answer_boxes = true;
  // Runs once for each box when it is first shown (before it is answered).
  std::function<void(Window& box, const std::string& text)> on_box;
  // Presses OK on the message box on top.
  void AnswerBox();
  // Runs `action` once, on the first round where the named window is shown and on top.
  void WhenShown(const std::string& window_name, std::function<void(Window&)> action);

  // ---- Pictures and the real pointer ----
  // The window as drawn in the last frame (with a display), else as the layer composes it.
  draw::Image Picture(std::string_view window_name) const;
  // The window as the layer composes it before it is drawn (caption, border, surface, controls).
  draw::Image Composed(std::string_view window_name) const;
  // The place of a control's centre (or of a point in it) in window-system pixels.
  void ScreenPoint(std::string_view name, float x, float y, int& sx, int& sy) const;
  // Sets the pointer ImGui sees on the next frames (window-system pixels).
  void PointerAt(float x, float y, bool left_down);
  // Gives the pointer back to the window system.
  void ReleasePointer();

 private:
  Control& Target(std::string_view name, float& x, float& y) const;
  struct Pending {
    std::string window;
    std::function<void(Window&)> action;
  };
  std::vector<Pending> pending_;
  std::vector<uint64_t> seen_boxes_;
  uint64_t hook_ = 0;
  sys::FakeClock* clock_ = nullptr;
  double step_ = 0.01;
};

}  // namespace qv::ui
