/*
 * Turns script calls into queued UiEvents. An input call looks up its control right away and
 * stores the control's id in the event, but the control reacts later, when a loop round takes the
 * event off the layer's queue. The constructor plugs a message box watcher, a round hook and an
 * idle hook into the shared Layer, and the destructor takes them out. Scroll bar calls work
 * backwards from the layer's own thumb geometry to find the point to press.
 */
#include "platform/ui/driver.h"

#include <algorithm>
#include <stdexcept>

#include "platform/draw/display.h"
#include "platform/ui/layer.h"

namespace qv::ui {

// The three callbacks capture this, so the object must outlive their use. The watcher and the idle
// hook are single slots in the layer, so a second Driver alive at the same time would replace the
// first one's.
Driver::Driver() {
  Layer& l = Layer::Get();
  SetMessageBoxWatcher([this](Window& box, const std::string& text) {
    if (std::find(seen_boxes_.begin(), seen_boxes_.end(), box.id()) != seen_boxes_.end()) return;
    // MsgBox calls the watcher on every round its box is on top, so ids already seen are skipped.
    // The id is stored before on_box runs, because on_box may run rounds itself and come back
    // here.
    seen_boxes_.push_back(box.id());
    boxes.push_back(text);
    if (on_box) on_box(box, text);
    if (answer_boxes && box.Shown()) {
      UiEvent e;
      e.type = UiEvent::Type::kKeyDown;
      e.key_code = sys::kVkReturn;
      // The event names the box, so Enter reaches its default button through the box's own window
      // rather than through whichever window is active later.
      e.control = box.id();
      PostInput(e);
    }
  });
  hook_ = l.AddRoundHook([this] {
    Layer& ly = Layer::Get();
    for (size_t i = 0; i < pending_.size();) {
      Window* top = !ly.modal_stack.empty() ? ly.modal_stack.back() : ActiveWindow();
      if (top && top->name() == pending_[i].window && top->Shown()) {
        auto action = std::move(pending_[i].action);
        // The entry leaves the list before its action runs, so an action that runs nested rounds
        // or calls WhenShown can't start itself again or upset the index. The next entry moves
        // into slot i, hence no increment.
        pending_.erase(pending_.begin() + long(i));
        action(*top);
        continue;
      }
      ++i;
    }
  });
  // Round skips its pacing and sleeping while an idle hook is set, so driven rounds run at full
  // speed even without a clock.
  SetIdleHook([this] {
    if (clock_) clock_->Advance(step_);
  });
}

Driver::~Driver() {
  Layer& l = Layer::Get();
  SetMessageBoxWatcher(nullptr);
  SetIdleHook(nullptr);
  l.round_hooks.erase(hook_);
  ReleasePointer();
}

void Driver::UseClock(sys::FakeClock* clock, double step) {
  clock_ = clock;
  step_ = step;
}

// The text before the first dot must match a window's name exactly. If several windows share that
// name, the search goes on until one holds the control; a dotted name doesn't fall back to the
// undotted search.
Control* Driver::Find(std::string_view name) const {
  auto in = [](Window* w, std::string_view n) -> Control* {
    if (!w) return nullptr;
    if (w->name() == n) return w;
    return w->Find(n);
  };
  size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    std::string_view wn = name.substr(0, dot), cn = name.substr(dot + 1);
    for (Window* w : Layer::Get().windows)
      if (w->name() == wn) {
        if (Control* c = w->Find(cn)) return c;
      }
    return nullptr;
  }
  if (Control* c = in(ActiveWindow(), name)) return c;
  for (Window* w : LoadedWindows())
    if (Control* c = in(w, name)) return c;
  for (Window* w : Layer::Get().windows)
    if (Control* c = in(w, name)) return c;
  return nullptr;
}

Control& Driver::Get(std::string_view name) const {
  Control* c = Find(name);
  if (!c) throw std::runtime_error("no control named " + std::string(name));
  return *c;
}

// Replaces negative coordinates in place, each axis on its own: x = -1 on a control 88 wide
// becomes 44, while a given y stays as it is.
Control& Driver::Target(std::string_view name, float& x, float& y) const {
  Control& c = Get(name);
  if (x < 0) x = c.Width / 2.0f;
  if (y < 0) y = c.Height / 2.0f;
  return c;
}

void Driver::MouseDown(std::string_view name, int button, int shift, float x, float y) {
  Control& c = Target(name, x, y);
  UiEvent e;
  e.type = UiEvent::Type::kMouseDown;
  e.control = c.id();
  e.button = button;
  e.shift = shift;
  e.x = x;
  e.y = y;
  PostInput(e);
}

void Driver::MouseUp(std::string_view name, int button, int shift, float x, float y) {
  Control& c = Target(name, x, y);
  UiEvent e;
  e.type = UiEvent::Type::kMouseUp;
  e.control = c.id();
  e.button = button;
  e.shift = shift;
  e.x = x;
  e.y = y;
  PostInput(e);
}

void Driver::MouseMove(std::string_view name, int buttons, float x, float y, int shift) {
  Control& c = Get(name);
  UiEvent e;
  e.type = UiEvent::Type::kMouseMove;
  e.control = c.id();
  e.button = buttons;
  e.shift = shift;
  e.x = x;
  e.y = y;
  PostInput(e);
}

void Driver::Click(std::string_view name, float x, float y) {
  MouseDown(name, sys::kLeftButton, 0, x, y);
  MouseUp(name, sys::kLeftButton, 0, x, y);
}

void Driver::Drag(std::string_view name, float x0, float y0, float x1, float y1, int steps) {
  MouseDown(name, sys::kLeftButton, 0, x0, y0);
  // At least one step avoids a division by zero and makes the last move land on the end point.
  // From x 0 to 100 in 4 steps the moves go to 25, 50, 75 and 100.
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i)
    MouseMove(name, sys::kLeftButton, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  MouseUp(name, sys::kLeftButton, 0, x1, y1);
}

void Driver::KeyDown(int key_code, int shift) {
  UiEvent e;
  e.type = UiEvent::Type::kKeyDown;
  e.key_code = key_code;
  e.shift = shift;
  PostInput(e);
}

void Driver::KeyUp(int key_code, int shift) {
  UiEvent e;
  e.type = UiEvent::Type::kKeyUp;
  e.key_code = key_code;
  e.shift = shift;
  PostInput(e);
}

void Driver::Type(std::string_view utf8) {
  UiEvent e;
  e.type = UiEvent::Type::kText;
  e.text = Utf8ToAnsi(utf8);
  // Text that converts to nothing, such as lone control characters, queues no event.
  if (!e.text.empty()) PostInput(e);
}

void Driver::Pick(std::string_view name, int item) {
  Control& c = Get(name);
  UiEvent e;
  e.type = UiEvent::Type::kListPick;
  e.control = c.id();
  e.item = item;
  PostInput(e);
}

// Aims at the middle of the part to press. With length 200, arrows of 16 and a thumb of 20 at 53,
// the small step to the end clicks at 192 and the large one at (73 + 184) / 2 = 128.5.
void Driver::ScrollStep(std::string_view name, int direction, bool large) {
  auto& s = Get<ScrollBar>(name);
  int arrow = 0, tpos = 0, tsize = 0;
  ScrollGeometry(s, arrow, tpos, tsize);
  const int len = s.vertical() ? s.Height : s.Width;
  float along = 0;
  if (!large)
    along = direction < 0 ? arrow / 2.0f : len - arrow / 2.0f;
  else
    along = direction < 0 ? (arrow + tpos) / 2.0f : (tpos + tsize + len - arrow) / 2.0f;
  const float across = (s.vertical() ? s.Width : s.Height) / 2.0f;
  if (s.vertical())
    Click(name, across, along);
  else
    Click(name, along, across);
}

void Driver::DragThumb(std::string_view name, const std::vector<int>& values) {
  auto& s = Get<ScrollBar>(name);
  int arrow = 0, tpos = 0, tsize = 0;
  ScrollGeometry(s, arrow, tpos, tsize);
  const int len = s.vertical() ? s.Height : s.Width;
  const int lo = std::min(s.Min(), s.Max()), hi = std::max(s.Min(), s.Max());
  const float across = (s.vertical() ? s.Width : s.Height) / 2.0f;
  const float grab = tsize / 2.0f;
  auto at = [&](float along) { return s.vertical() ? std::make_pair(across, along) : std::make_pair(along, across); };
  auto [dx, dy] = at(tpos + grab);
  MouseDown(name, sys::kLeftButton, 0, dx, dy);
  // Must match the travel in Layer::MouseMoveOn, which undoes this sum. With length 200, arrow 16,
  // thumb 20 and range 0 to 100, travel is 148, and value 25 puts the pointer at 16 + 37 + 10 =
  // 63.
  const int travel = std::max(1, len - 2 * arrow - tsize);
  float last_x = dx, last_y = dy;
  for (int v : values) {
    double f = hi == lo ? 0 : double(v - lo) / (hi - lo);
    // When Max is below Min the bar runs downwards, so the fraction is counted from the other end.
    if (s.Max() < s.Min()) f = 1 - f;
    auto [mx, my] = at(float(arrow + f * travel + grab));
    MouseMove(name, sys::kLeftButton, mx, my);
    last_x = mx;
    last_y = my;
  }
  MouseUp(name, sys::kLeftButton, 0, last_x, last_y);
}

void Driver::CloseBox(std::string_view window_name) {
  Control& w = Get(window_name);
  UiEvent e;
  e.type = UiEvent::Type::kClose;
  e.control = w.window().id();
  PostInput(e);
}

void Driver::Step(int rounds) {
  for (int i = 0; i < rounds; ++i) DoEvents();
}

// Tests pred before the first round and once more after the last, so a condition that already
// holds costs no round.
bool Driver::WaitUntil(const std::function<bool()>& pred, int max_rounds) {
  for (int i = 0; i < max_rounds; ++i) {
    if (pred()) return true;
    DoEvents();
  }
  return pred();
}

std::vector<std::string> Driver::List(std::string_view name) const {
  auto& l = static_cast<ListControl&>(Get(name));
  std::vector<std::string> out;
  for (int i = 0; i < l.ListCount(); ++i) out.push_back(l.List(i));
  return out;
}

void Driver::AnswerBox() {
  Layer& l = Layer::Get();
  if (l.modal_stack.empty()) return;
  UiEvent e;
  e.type = UiEvent::Type::kKeyDown;
  e.key_code = sys::kVkReturn;
  e.control = l.modal_stack.back()->id();
  PostInput(e);
}

void Driver::WhenShown(const std::string& window_name, std::function<void(Window&)> action) {
  pending_.push_back({window_name, std::move(action)});
}

// With a display, draws a new frame and cuts the window out of it. The origin moves out by the
// border and caption: a bordered window at 100, 80 with a caption of 20 starts at 98, 58. Pixels
// beyond the captured image keep the fill of the new Image.
draw::Image Driver::Picture(std::string_view window_name) const {
  Control& c = Get(window_name);
  Window& w = c.window();
  if (CanDraw()) {
    draw::Display::Get().CaptureSwaps(true);
    DrawFrame();
    const draw::Image& shot = draw::Display::Get().captured();
    int ow = 0, oh = 0;
    OuterSize(w, ow, oh);
    const int x0 = w.ScreenLeft() - (w.Border == WindowBorder::kNone ? 0 : 2);
    const int y0 = w.ScreenTop() - (w.Border == WindowBorder::kNone ? 0 : 2 + w.CaptionHeight());
    draw::Image out(ow, oh);
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        int sx = x0 + x, sy = y0 + y;
        if (sx >= 0 && sy >= 0 && sx < shot.width && sy < shot.height) out.At(x, y) = shot.At(sx, sy);
      }
    return out;
  }
  return RenderWindow(w);
}

draw::Image Driver::Composed(std::string_view window_name) const { return RenderWindow(Get(window_name).window()); }

void Driver::ScreenPoint(std::string_view name, float x, float y, int& sx, int& sy) const {
  Control& c = Get(name);
  if (x < 0) x = c.Width / 2.0f;
  if (y < 0) y = c.Height / 2.0f;
  int cx = 0, cy = 0;
  c.ClientRect(cx, cy);
  sx = c.window().ScreenLeft() + cx + int(x);
  sy = c.window().ScreenTop() + cy + int(y);
}

void Driver::PointerAt(float x, float y, bool left_down) {
  PointerState& p = Layer::Get().pointer;
  p.set_by_test = true;
  p.x = x;
  p.y = y;
  // Latches the press only when the button goes from up to down, so repeated calls with left_down
  // true count as one press.
  if (left_down && !p.down[0]) p.latched[0] = true;
  p.down[0] = left_down;
}

void Driver::ReleasePointer() {
  PointerState& p = Layer::Get().pointer;
  p = PointerState{};
}

}  // namespace qv::ui
