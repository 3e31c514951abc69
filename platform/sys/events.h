#pragma once
// Window input and timers on the window thread: key and mouse events in the form the game's
// handlers take them (Windows virtual-key codes, a shift mask, logical pixels), window timers
// with an interval and an enabled flag, and "let pending events run" (PumpEvents), which
// handlers may call from inside themselves.
#include <cstdint>
#include <functional>
#include <string>

namespace qv::sys {

// Key codes as the game's key handlers expect them.
enum VirtualKey : int {
  kVkBack = 8, kVkTab = 9, kVkReturn = 13, kVkShift = 16, kVkControl = 17, kVkMenu = 18, kVkPause = 19,
  kVkCapital = 20, kVkEscape = 27, kVkSpace = 32, kVkPrior = 33, kVkNext = 34, kVkEnd = 35, kVkHome = 36,
  kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkSnapshot = 44, kVkInsert = 45, kVkDelete = 46,
  kVk0 = 48, kVkA = 65, kVkNumpad0 = 96, kVkMultiply = 106, kVkAdd = 107, kVkSubtract = 109,
  kVkDecimal = 110, kVkDivide = 111, kVkF1 = 112, kVkF12 = 123,
};
// Shift argument of key and mouse handlers.
enum ShiftMask : int { kShiftMask = 1, kCtrlMask = 2, kAltMask = 4 };
// Button argument of mouse handlers.
enum MouseButton : int { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };

struct InputEvent {
  enum class Type { kKeyDown, kKeyUp, kMouseDown, kMouseUp, kMouseMove, kQuit };
  Type type = Type::kKeyDown;
  int key_code = 0;  // virtual-key code
  int shift = 0;     // ShiftMask bits
  bool repeat = false;
  int button = 0;    // MouseButton of a press or release; held buttons for a move
  int x = 0, y = 0;  // logical pixels
};

// The window that receives input (the one with the focus). Handlers run on the window thread
// inside PumpEvents.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void KeyDown(int key_code, int shift) {}
  virtual void KeyUp(int key_code, int shift) {}
  virtual void MouseDown(int button, int shift, int x, int y) {}
  virtual void MouseUp(int button, int shift, int x, int y) {}
  virtual void MouseMove(int button, int shift, int x, int y) {}
  // The user asked to close the window (its close box).
  virtual void CloseRequested() {}
};

// Sets the window that receives input; returns the one before. nullptr: input is dropped.
EventSink* SetEventSink(EventSink* sink);
EventSink* CurrentEventSink();

// Queues an event as if it came from the window system (scripted input).
void PostEvent(const InputEvent& event);
// The virtual-key code of an SDL key code (0 when the key has none).
int VirtualKeyOfSdl(int32_t sdl_keycode);
// Sees every window-system event (an SDL_Event) before it is translated: the control layer feeds
// its ImGui input from here. Returning true keeps the event from the game's handlers.
void SetRawEventHook(std::function<bool(const void* sdl_event)> hook);
// Window pixels to logical pixels; set by the display while it is open.
void SetMouseMapper(std::function<void(int& x, int& y)> mapper);

// Lets pending window events and due timers run once. Safe to call from a handler: a timer
// whose handler is still running is not started again inside it.
void PumpEvents();
// Waits the given seconds on the clock in force while letting events run.
void WaitPumping(double seconds);
// Called on every round of WaitPumping instead of sleeping (tests advance a fake clock there).
void SetWaitHook(std::function<void()> hook);

// A window timer: its handler runs from PumpEvents once Interval milliseconds have passed on
// the clock in force since it was enabled or last ticked. Interval 0 never ticks. Changing the
// interval or enabling the timer starts its count again.
class Timer {
 public:
  explicit Timer(std::function<void()> handler = {}, int interval_ms = 0, bool enabled = false);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void SetHandler(std::function<void()> handler) { handler_ = std::move(handler); }
  int Interval() const { return interval_ms_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // True while the handler runs.
  bool running() const { return running_; }
  uint64_t ticks() const { return ticks_; }

 private:
  friend void PumpEvents();
  bool Due(double now) const;
  void Fire(double now);

  std::function<void()> handler_;
  int interval_ms_ = 0;
  bool enabled_ = false;
  bool running_ = false;
  double start_ = 0;
  uint64_t ticks_ = 0;
  int id_ = 0;
};

}  // namespace qv::sys
