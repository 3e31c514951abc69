#pragma once
// The layer's shared state between the control model, its loops and its drawing (not for users
// of the layer).
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace qv::ui {

// The pointer as the window system reports it, in window pixels; the frame gives it to ImGui.
struct PointerState {
  float x = -1, y = -1;
  bool down[3] = {false, false, false};
  bool latched[3] = {false, false, false};  // a press seen since the last frame
  bool set_by_test = false;
};

struct Layer {
  static Layer& Get();

  std::map<uint64_t, Control*> alive;
  std::vector<Window*> windows;  // every window object, in creation order
  std::vector<Window*> shown;    // shown windows, bottom first
  std::vector<Window*> modal_stack;
  Window* active = nullptr;
  std::deque<UiEvent> queue;
  int depth = 0;  // handlers running
  int loops = 0;  // loop rounds running
  bool ended = false;
  bool installed = false;
  bool box_watched = false;  // a watcher answers boxes without a display
  std::function<void(Window&, const std::string&)> box_watcher;
  // Run at the end of every loop round, by id.
  std::map<uint64_t, std::function<void()>> round_hooks;
  uint64_t next_hook = 1;
  uint64_t AddRoundHook(std::function<void()> hook) {
    round_hooks.emplace(next_hook, std::move(hook));
    return next_hook++;
  }
  std::vector<std::string> refused;
  Control* captured = nullptr;
  PointerState pointer;
  std::set<int> held_keys;        // virtual keys pressed while the layer had the input
  std::set<int> swallowed_keys;   // their releases, kept from the owner the sink went back to
  uint64_t frames = 0;

  Control* Resolve(uint64_t id) const;
  bool Accepts(const Window& w) const;
  bool Invoke(const std::function<void()>& handler);
  void Report(const std::string& text, int number);
  void ProcessPendingUnloads();
  void Refuse(const Control& c, const std::string& what);
  void Handle(const UiEvent& e);
  void HandleQueue();
  void Round();
  void Activate(Window* w, bool run_handler);
  void MouseDownOn(Control& c, const UiEvent& e);
  void MouseMoveOn(Control& c, const UiEvent& e);
  void MouseUpOn(Control& c, const UiEvent& e);
  void KeyDownOn(Window& w, const UiEvent& e);
};

// Draws one frame of the shown windows when the display is open (ui_draw.cpp).
void DrawFrame();
// The composed picture of one window (caption, border, surface and controls), outer size.
draw::Image RenderWindow(Window& w);
// Outer size of a window as drawn.
void OuterSize(const Window& w, int& width, int& height);
// Forgets ImGui's held keys and buttons and the layer's pointer.
void ClearImGuiInput();
// Whether frames can be drawn now.
bool CanDraw();
// A scroll bar's geometry along its length: arrow size, thumb start and size, in pixels.
void ScrollGeometry(const ScrollBar& s, int& arrow, int& thumb_pos, int& thumb_size);
// The lines a multi-line text box shows its text in (wrapped to its width).
std::vector<std::string> TextBoxLines(const TextBox& t);
// How far back its scroll bar can go: lines beyond those that fit.
int TextBoxMaxScrollBack(const TextBox& t);
// Height of one row of a list.
int ListRowHeight(const ListControl& l);

}  // namespace qv::ui
