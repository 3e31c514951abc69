/*
 * Turns SDL events into the game's input events and runs the window timers, both from PumpEvents.
 * An SDL event passes the raw hook, then Translate, and lands in a queue that PostEvent also
 * feeds; Dispatch hands queued events to the current sink. Timers enter themselves in a shared map
 * and are checked after the input, against the clock in force. WaitPumping repeats that round
 * until its time is up. The shared state has no lock, so all of this belongs on one thread.
 */
#include "platform/sys/events.h"

#include <SDL.h>

#include <chrono>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "platform/sys/clock.h"

namespace qv::sys {

namespace {

EventSink* sink = nullptr;
std::deque<InputEvent> queue;
std::function<void(int&, int&)> mouse_mapper;
std::function<void()> wait_hook;
std::function<bool(const void*)> raw_hook;
// Live timers by id, not owned: the constructor adds the entry and the destructor removes it. Ids
// count upwards and are not handed out again, so an id kept from earlier does not find some newer
// timer.
std::map<int, Timer*> timers;
int next_timer_id = 1;

int ShiftOf(uint16_t mod) {
  int s = 0;
  if (mod & KMOD_SHIFT) s |= kShiftMask;
  if (mod & KMOD_CTRL) s |= kCtrlMask;
  if (mod & KMOD_ALT) s |= kAltMask;
  return s;
}

int ButtonOf(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return kLeftButton;
    case SDL_BUTTON_RIGHT: return kRightButton;
    case SDL_BUTTON_MIDDLE: return kMiddleButton;
    default: return 0;
  }
}

// SDL's mask has the middle button at 2 and the right one at 4, the game's has them the other way
// round, so the bits are moved one by one instead of being copied.
int HeldButtons(uint32_t state) {
  int b = 0;
  if (state & SDL_BUTTON_LMASK) b |= kLeftButton;
  if (state & SDL_BUTTON_RMASK) b |= kRightButton;
  if (state & SDL_BUTTON_MMASK) b |= kMiddleButton;
  return b;
}

void Translate(const SDL_Event& e) {
  InputEvent ev;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev.type = e.type == SDL_KEYDOWN ? InputEvent::Type::kKeyDown : InputEvent::Type::kKeyUp;
      ev.key_code = VirtualKeyOfSdl(e.key.keysym.sym);
      ev.shift = ShiftOf(e.key.keysym.mod);
      ev.repeat = e.key.repeat != 0;
      // A key without a virtual-key code is dropped, so the sink gets no code 0 from SDL.
      if (!ev.key_code) return;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      ev.type = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::kMouseDown : InputEvent::Type::kMouseUp;
      ev.button = ButtonOf(e.button.button);
      // SDL's mouse events carry no modifier keys, so their state is asked for at the time of
      // translation.
      ev.shift = ShiftOf(uint16_t(SDL_GetModState()));
      ev.x = e.button.x;
      ev.y = e.button.y;
      if (mouse_mapper) mouse_mapper(ev.x, ev.y);
      break;
    case SDL_MOUSEMOTION:
      ev.type = InputEvent::Type::kMouseMove;
      ev.button = HeldButtons(e.motion.state);
      ev.shift = ShiftOf(uint16_t(SDL_GetModState()));
      ev.x = e.motion.x;
      ev.y = e.motion.y;
      if (mouse_mapper) mouse_mapper(ev.x, ev.y);
      break;
    case SDL_QUIT:
      ev.type = InputEvent::Type::kQuit;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event != SDL_WINDOWEVENT_CLOSE) return;
      ev.type = InputEvent::Type::kQuit;
      break;
    default:
      return;
  }
  queue.push_back(ev);
}

// The sink is read for each event: when a handler installs another sink, the rest of the queue
// goes to that one.
void Dispatch(const InputEvent& ev) {
  if (!sink) return;
  switch (ev.type) {
    case InputEvent::Type::kKeyDown: sink->KeyDown(ev.key_code, ev.shift); break;
    case InputEvent::Type::kKeyUp: sink->KeyUp(ev.key_code, ev.shift); break;
    case InputEvent::Type::kMouseDown: sink->MouseDown(ev.button, ev.shift, ev.x, ev.y); break;
    case InputEvent::Type::kMouseUp: sink->MouseUp(ev.button, ev.shift, ev.x, ev.y); break;
    case InputEvent::Type::kMouseMove: sink->MouseMove(ev.button, ev.shift, ev.x, ev.y); break;
    case InputEvent::Type::kQuit: sink->CloseRequested(); break;
  }
}

}  // namespace

EventSink* SetEventSink(EventSink* s) {
  EventSink* old = sink;
  sink = s;
  return old;
}
EventSink* CurrentEventSink() { return sink; }

void PostEvent(const InputEvent& event) { queue.push_back(event); }
void SetMouseMapper(std::function<void(int&, int&)> mapper) { mouse_mapper = std::move(mapper); }
void SetWaitHook(std::function<void()> hook) { wait_hook = std::move(hook); }
void SetRawEventHook(std::function<bool(const void*)> hook) { raw_hook = std::move(hook); }

// Runs of neighbouring SDL codes are mapped by their offset, the rest one by one. SDLK_KP_3 lies
// two past SDLK_KP_1 and gives 96 + 1 + 2 = 99.
int VirtualKeyOfSdl(int32_t k) {
  if (k >= SDLK_a && k <= SDLK_z) return kVkA + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return kVk0 + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return kVkF1 + (k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return kVkNumpad0 + 1 + (k - SDLK_KP_1);
  switch (k) {
    case SDLK_BACKSPACE: return kVkBack;
    case SDLK_TAB: return kVkTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kVkReturn;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return kVkShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return kVkControl;
    case SDLK_LALT:
    case SDLK_RALT: return kVkMenu;
    case SDLK_PAUSE: return kVkPause;
    case SDLK_CAPSLOCK: return kVkCapital;
    case SDLK_ESCAPE: return kVkEscape;
    case SDLK_SPACE: return kVkSpace;
    case SDLK_PAGEUP: return kVkPrior;
    case SDLK_PAGEDOWN: return kVkNext;
    case SDLK_END: return kVkEnd;
    case SDLK_HOME: return kVkHome;
    case SDLK_LEFT: return kVkLeft;
    case SDLK_UP: return kVkUp;
    case SDLK_RIGHT: return kVkRight;
    case SDLK_DOWN: return kVkDown;
    case SDLK_PRINTSCREEN: return kVkSnapshot;
    case SDLK_INSERT: return kVkInsert;
    case SDLK_DELETE: return kVkDelete;
    // SDL numbers keypad 0 after keypad 9, so the range test above does not cover it.
    case SDLK_KP_0: return kVkNumpad0;
    case SDLK_KP_MULTIPLY: return kVkMultiply;
    case SDLK_KP_PLUS: return kVkAdd;
    case SDLK_KP_MINUS: return kVkSubtract;
    case SDLK_KP_PERIOD: return kVkDecimal;
    case SDLK_KP_DIVIDE: return kVkDivide;
    case SDLK_SEMICOLON: return 186;
    case SDLK_EQUALS: return 187;
    case SDLK_COMMA: return 188;
    case SDLK_MINUS: return 189;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_BACKSLASH: return 220;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_QUOTE: return 222;
    default: return 0;
  }
}

void PumpEvents() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (raw_hook && raw_hook(&e)) continue;
      Translate(e);
    }
  }
  // Only what is pending now: events that handlers queue wait for the next round.
  size_t n = queue.size();
  // The queue is tested as well as the count because a handler may call PumpEvents itself. With
  // three events pending, the first handler's inner call can deliver the other two, and this loop
  // then has to stop.
  for (size_t i = 0; i < n && !queue.empty(); ++i) {
    // Copied and removed before the handler runs, so that an inner PumpEvents does not deliver the
    // same event again.
    InputEvent ev = queue.front();
    queue.pop_front();
    Dispatch(ev);
  }
  // One reading serves the whole round, so a slow handler does not make later timers due within
  // it.
  double now = Seconds();
  // Handlers may create or destroy timers, which changes the map, so the ids are copied first and
  // each is looked up again before use. A timer created during the round waits for a later one.
  std::vector<int> ids;
  ids.reserve(timers.size());
  for (auto& [id, t] : timers) ids.push_back(id);
  for (int id : ids) {
    auto it = timers.find(id);
    if (it == timers.end()) continue;
    Timer* t = it->second;
    if (!t->running_ && t->Due(now)) t->Fire(now);
  }
}

// Pumps before it looks at the time, so even zero or negative seconds let events run once.
void WaitPumping(double seconds) {
  double end = Seconds() + seconds;
  for (;;) {
    PumpEvents();
    if (Seconds() >= end) break;
    if (wait_hook) {
      // With a clock that moves only when told, the hook or a handler must advance it, or this
      // loop does not end.
      wait_hook();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

Timer::Timer(std::function<void()> handler, int interval_ms, bool enabled)
    : handler_(std::move(handler)), interval_ms_(interval_ms), id_(next_timer_id++) {
  timers.emplace(id_, this);
  // enabled_ is still false here, so a timer created enabled starts counting from now.
  SetEnabled(enabled);
}

Timer::~Timer() { timers.erase(id_); }

void Timer::SetInterval(int ms) {
  // A negative interval becomes 0, which Due treats as never.
  interval_ms_ = ms < 0 ? 0 : ms;
  start_ = Seconds();
}

void Timer::SetEnabled(bool on) {
  // Only the change from off to on restarts the count; enabling a running timer again leaves its
  // next tick where it was.
  if (on && !enabled_) start_ = Seconds();
  enabled_ = on;
}

// The slack of 1e-9 seconds absorbs rounding: ten steps of 0.1 add up to just under 1, and a 1000
// ms timer must still tick then.
bool Timer::Due(double now) const {
  return enabled_ && interval_ms_ > 0 && handler_ && now - start_ >= interval_ms_ / 1000.0 - 1e-9;
}

void Timer::Fire(double now) {
  int id = id_;
  running_ = true;
  ++ticks_;
  // Counts from this tick, not from when it was due, so missed ticks are not made up: a 100 ms
  // timer first checked after 350 ms runs once.
  start_ = now;
  // The handler is called through a copy because it may replace handler_ or destroy the timer
  // while it runs. For the same reason the id is kept in a local, and no member is touched
  // afterwards until the map shows this timer is still there.
  std::function<void()> h = handler_;
  h();
  // The handler may have destroyed its own timer.
  auto it = timers.find(id);
  if (it != timers.end() && it->second == this) running_ = false;
}

}  // namespace qv::sys
