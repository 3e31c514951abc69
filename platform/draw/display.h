#pragma once
// The game's one window and its GL context. Outside a race the window shows the start window's
// drawing; during a race it is full screen on the desktop and shows the race's logical mode
// (640x480 to 1280x1024) scaled up with its aspect kept, black bars around it. Every pixel
// rule of the game is in logical pixels; the mouse is mapped back into them.
#include <functional>
#include <string>

#include "platform/draw/image.h"

struct SDL_Window;

namespace qv::draw {

class Display {
 public:
  static Display& Get();

  // Opens the window (hidden until shown) and a GL 3.3 core context, once. False, with the
  // reason in last_error(), when there is no video device or no GL (then everything runs
  // headless).
  bool Open(const std::string& title = "Quarvex", int width = 1024, int height = 768);
  bool is_open() const { return window_ != nullptr; }
  const std::string& last_error() const { return error_; }
  // Closes the window and the context (for tests; the game keeps it for the whole run).
  void Close();

  SDL_Window* window() const { return window_; }
  void* gl_context() const { return context_; }
  void MakeCurrent();
  void Show();

  // The logical screen: the race mode while full screen, else the window's own size.
  void EnterFullScreen(int logical_width, int logical_height);
  void LeaveFullScreen();
  bool full_screen() const { return full_screen_; }
  int logical_width() const { return logical_w_; }
  int logical_height() const { return logical_h_; }
  // Window pixels to logical pixels (outside the picture: clamped to its edge).
  void WindowToLogical(int& x, int& y) const;

  // Draws one frame into the window's back buffer: the 3D frame (a GL texture of the logical
  // size, bottom row first, or a picture; both may be absent), then the overlay (straight alpha)
  // over it, scaled into the window. Then the drawers registered with AddOverlayDrawer (message
  // boxes) run. Does not swap.
  void Compose(unsigned frame_texture, const Image* frame_image, const Image& overlay);
  // Shows the frame composed last.
  void Swap();
  // Draws the last composed frame again and shows it (message boxes redraw over it).
  void Redraw();
  // The window's drawable pixels as they stand before the swap (for tests).
  Image ReadBack() const;
  // While on, every Swap first reads the window back into captured() (for tests).
  void CaptureSwaps(bool on) { capture_ = on; }
  const Image& captured() const { return captured_; }

  // Something drawn over every composed frame, in window pixels (message boxes).
  using OverlayDrawer = std::function<void(int drawable_w, int drawable_h)>;
  int AddOverlayDrawer(OverlayDrawer drawer);
  void RemoveOverlayDrawer(int id);

 private:
  Display() = default;
  struct Gl;
  bool InitGl();
  void DrawLast();

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  std::string error_;
  bool full_screen_ = false;
  int logical_w_ = 0, logical_h_ = 0;
  Gl* gl_ = nullptr;
  int next_drawer_ = 1;
  bool capture_ = false;
  Image captured_;
};

}  // namespace qv::draw
