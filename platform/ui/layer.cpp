// The layer's loops, its input queue, its message boxes and the hand-over of the window's input.
#include "platform/ui/layer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/draw/display.h"
#include "platform/draw/font.h"
#include "platform/draw/message_box.h"
#include "platform/sys/error.h"

namespace qv::ui {

namespace {

// While set, Round calls this and returns without pacing or sleeping.
std::function<void()> idle_hook;

// Turns key and close notifications into queued events. Key events name no control, so their
// target is picked when they are handled, not when they arrive.
class LayerEventSink : public sys::EventSink {
 public:
  void KeyDown(int key_code, int shift) override {
    Layer::Get().held_keys.insert(key_code);
    UiEvent e;
    e.type = UiEvent::Type::kKeyDown;
    e.key_code = key_code;
    e.shift = shift;
    PostInput(e);
  }
  void KeyUp(int key_code, int shift) override {
    Layer::Get().held_keys.erase(key_code);
    UiEvent e;
    e.type = UiEvent::Type::kKeyUp;
    e.key_code = key_code;
    e.shift = shift;
    PostInput(e);
  }
  void CloseRequested() override {
    Layer& l = Layer::Get();
    // The window to close is fixed now, by id. If it is gone by the time the event is handled,
    // Handle drops the event instead of closing another window.
    Window* w = !l.modal_stack.empty() ? l.modal_stack.back() : ActiveWindow();
    if (!w) return;
    UiEvent e;
    e.type = UiEvent::Type::kClose;
    e.control = w->id();
    PostInput(e);
  }
};

LayerEventSink layer_sink;

// The KMOD masks cover both the left and the right key, so either Shift sets the same bit.
int ShiftOfMod(uint16_t mod) {
  int s = 0;
  if (mod & KMOD_SHIFT) s |= sys::kShiftMask;
  if (mod & KMOD_CTRL) s |= sys::kCtrlMask;
  if (mod & KMOD_ALT) s |= sys::kAltMask;
  return s;
}

// Sees raw SDL events. Mouse events change only the shared pointer state and queue nothing, while
// text and keys become UiEvents.
bool RawHook(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  Layer& l = Layer::Get();
  if (e.type == SDL_KEYUP || e.type == SDL_KEYDOWN) {
    int vk = sys::VirtualKeyOfSdl(e.key.keysym.sym);
    // The keys that closed a modal of this layer never reach the owner it gave the input back to.
    if (l.swallowed_keys.count(vk)) {
      if (e.type == SDL_KEYUP) {
        l.swallowed_keys.erase(vk);
        return true;
      }
      // Auto-repeats of a swallowed key are dropped until its release. A fresh press means the
      // release was missed, so the mark is cleared and the press goes through as usual.
      if (e.key.repeat) return true;
      l.swallowed_keys.erase(vk);
    }
  }
  // While another sink has the input, the layer takes nothing more from here. The swallowed-key
  // check must come first, since those keys matter just when the owner has its sink back.
  if (sys::CurrentEventSink() != &layer_sink) return false;
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (!l.pointer.set_by_test) {
        l.pointer.x = float(e.motion.x);
        l.pointer.y = float(e.motion.y);
      }
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
              : e.button.button == SDL_BUTTON_MIDDLE                                    ? 2
                                                                                        : -1;
      // Buttons other than left, right and middle give -1 and are ignored, as is the real mouse
      // while a test sets the pointer.
      if (b >= 0 && !l.pointer.set_by_test) {
        l.pointer.x = float(e.button.x);
        l.pointer.y = float(e.button.y);
        l.pointer.down[b] = e.type == SDL_MOUSEBUTTONDOWN;
        // The latch isn't cleared on release here, so a press and release that arrive between two
        // frames still leave a trace.
        if (l.pointer.down[b]) l.pointer.latched[b] = true;
      }
      return true;
    }
    case SDL_MOUSEWHEEL: return true;
    case SDL_TEXTINPUT: {
      UiEvent ev;
      ev.type = UiEvent::Type::kText;
      ev.text = Utf8ToAnsi(e.text.text);
      if (!ev.text.empty()) PostInput(ev);
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int vk = sys::VirtualKeyOfSdl(e.key.keysym.sym);
      // Keys without a virtual key code are consumed without queuing an event.
      if (!vk) return true;
      UiEvent ev;
      ev.type = e.type == SDL_KEYDOWN ? UiEvent::Type::kKeyDown : UiEvent::Type::kKeyUp;
      ev.key_code = vk;
      ev.shift = ShiftOfMod(e.key.keysym.mod);
      if (ev.type == UiEvent::Type::kKeyDown)
        l.held_keys.insert(vk);
      else
        l.held_keys.erase(vk);
      PostInput(ev);
      return true;
    }
    default: return false;
  }
}

int StyleOfIcon(draw::MsgIcon icon) {
  switch (icon) {
    case draw::MsgIcon::kCritical: return com::kMsgCritical;
    case draw::MsgIcon::kWarning: return com::kMsgExclamation;
    case draw::MsgIcon::kInformation: return com::kMsgInformation;
    case draw::MsgIcon::kNone: return com::kMsgOkOnly;
  }
  return com::kMsgOkOnly;
}

// The icon of a box style, 32 pixels square on the box's ground.
draw::Image IconPicture(int style) {
  draw::Image img(32, 32, draw::PixelOf(draw::RGB(24, 28, 40)));
  if (!style) return img;
  auto inside_circle = [](int x, int y) { return (x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) <= 15.5 * 15.5; };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint32_t& p = img.At(x, y);
      if (style == com::kMsgExclamation) {
        // A yellow triangle with a black bar and dot.
        const bool in = y >= 2 && std::abs(x - 15.5) <= (y - 2) * 0.55 + 0.5;
        if (in) p = 0xFFF0C814u;
        if (in && std::abs(x - 15.5) < 2 && ((y >= 10 && y < 22) || (y >= 25 && y < 28))) p = 0xFF000000u;
        continue;
      }
      if (!inside_circle(x, y)) continue;
      if (style == com::kMsgCritical) {
        p = 0xFFC81E1Eu;
        const double a = x - 15.5, b = y - 15.5;
        // The two diagonals of a white cross, cut off 8 pixels from the centre.
        if (std::abs(a) < 8 && std::abs(b) < 8 && (std::abs(a - b) < 2.2 || std::abs(a + b) < 2.2)) p = 0xFFFFFFFFu;
      } else {
        // Any other non-zero style gets a blue disc with a white "i": its dot on rows 7 to 9, its
        // stem on rows 13 to 24.
        p = 0xFF1E5AD2u;
        if (std::abs(x - 15.5) < 2 && ((y >= 13 && y < 25) || (y >= 7 && y < 10))) p = 0xFFFFFFFFu;
      }
    }
  return img;
}

// A message box: the text, an icon by style and one OK button that Enter and Esc press.
class BoxWindow : public Window {
 public:
  BoxWindow(const std::string& text, int style, const std::string& title) : Window("MsgBox") {
    Caption = title;
    Border = WindowBorder::kFixedDialog;
    MaxButton = false;
    BackColor = draw::RGB(24, 28, 40);
    lblText.Caption = text;
    lblText.ForeColor = draw::RGB(235, 235, 235);
    lblText.BackTransparent = true;
    // Keeps bits 4 to 6 of the style, so 0x31 gives 0x30. Zero means no icon, and Layout then
    // leaves no room for one.
    icon_style = style & 0x70;
    imgIcon.Visible = icon_style != 0;
    imgIcon.Picture = IconPicture(icon_style);
    cmdOK.Caption = "OK";
    cmdOK.Default = true;
    cmdOK.Click = [this] { Unload(); };
    boxed_ = true;
    Layout();
  }
  // Sizes the box from its text. Text 300 wide with an icon gives 300 + 44 + 40 = 384, and the
  // width stays between 240 and 900. Needs the captions, font and icon visibility to be set
  // already.
  void Layout() {
    // Lines of the text in the label's font.
    int text_w = 0, lines = 1;
    try {
      draw::FontSpec spec;
      spec.face = lblText.FontName;
      spec.height = -draw::PointsToPixels(lblText.FontSize);
      auto font = draw::Font::Create(spec);
      size_t start = 0;
      const std::string& t = lblText.Caption;
      // Runs one past the end so that the last line, which has no newline after it, is measured
      // too.
      for (size_t i = 0; i <= t.size(); ++i) {
        if (i == t.size() || t[i] == '\n') {
          std::string line = t.substr(start, i - start);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          text_w = std::max(text_w, font->TextWidth(line));
          if (i < t.size()) ++lines;
          start = i + 1;
        }
      }
      line_h = font->cell_height();
    } catch (const std::exception&) {
      // Without a font the box still opens: the width is guessed at 6 pixels a character and
      // line_h keeps its value from before.
      text_w = int(lblText.Caption.size()) * 6;
    }
    const int icon_w = imgIcon.Visible ? 44 : 0;
    const int w = std::clamp(text_w + icon_w + 40, 240, 900);
    const int text_h = std::max(lines * line_h, imgIcon.Visible ? 32 : 0);
    imgIcon.Move(16, 16, 32, 32);
    // Text shorter than the icon is centred beside it: one line of 14 starts at 16 + (32 - 14) / 2
    // = 25.
    lblText.Move(20 + icon_w, 16 + (imgIcon.Visible && lines * line_h < 32 ? (32 - lines * line_h) / 2 : 0),
                 w - 36 - icon_w, lines * line_h);
    cmdOK.Move((w - 88) / 2, 16 + text_h + 16, 88, 26);
    Move(0, 0, w, 16 + text_h + 16 + 26 + 14);
  }
  int icon_style = 0;
  int line_h = 14;
  // These initialisers create the children before the constructor's body runs, so the body and
  // Layout can use them at once.
  Label& lblText = Add<Label>("lblText");
  ImageControl& imgIcon = Add<ImageControl>("imgIcon");
  Button& cmdOK = Add<Button>("cmdOK");
};

}  // namespace

Layer& Layer::Get() {
  static Layer l;
  return l;
}

// Events and handlers' callers hold ids rather than pointers. A control that is gone gives null
// here, which is how the code below finds out that a handler destroyed it.
Control* Layer::Resolve(uint64_t id) const {
  auto it = alive.find(id);
  return it == alive.end() ? nullptr : it->second;
}

// While a modal window is open, input is accepted by the top one alone; windows under it refuse
// even when shown and enabled.
bool Layer::Accepts(const Window& w) const {
  if (ended || !w.Shown() || !w.InputEnabled) return false;
  return modal_stack.empty() || modal_stack.back() == &w;
}

// Keeps the last 32 refusals: the oldest is dropped when a 33rd arrives.
void Layer::Refuse(const Control& c, const std::string& what) {
  std::string line = c.window().name() + "." + c.FullName() + ": " + what + " refused";
  std::fprintf(stderr, "%s\n", line.c_str());
  refused.push_back(line);
  if (refused.size() > 32) refused.erase(refused.begin());
}

void Layer::Report(const std::string& text, int number) {
  MsgBox(text + " - error n. " + std::to_string(number), com::kMsgCritical);
}

// Runs program handlers and turns their exceptions into a message box, so that one failing handler
// doesn't end the loop. An empty handler counts as success. The derived exception types must be
// caught before std::exception, or their own error numbers would be lost.
bool Layer::Invoke(const std::function<void()>& handler) {
  if (!handler) return true;
  std::string failure;
  int number = 0;
  ++depth;
  try {
    handler();
  } catch (const ProgramEnded&) {
    --depth;
    // The end of the program must unwind through every nested handler and loop, so it isn't
    // reported as an error.
    throw;
  } catch (const qv::Error& e) {
    failure = e.what();
    number = e.number();
  } catch (const std::bad_alloc& e) {
    failure = "Out of memory";
    number = kErrOutOfMemory;
  } catch (const std::out_of_range& e) {
    failure = e.what();
    number = kErrSubscript;
  } catch (const std::exception& e) {
    failure = e.what();
    number = kErrInvalidCall;
  }
  --depth;
  if (number) Report(failure, number);
  // Unloads put off while the handler ran are carried out now. This comes after Report, whose box
  // runs a modal loop of its own when it is shown.
  ProcessPendingUnloads();
  return number == 0;
}

void Layer::ProcessPendingUnloads() {
  // DoUnload may change the window list, so the loop walks a copy and checks that each window is
  // still listed before touching it.
  std::vector<Window*> all = windows;
  for (Window* w : all) {
    if (std::find(windows.begin(), windows.end(), w) == windows.end() || !w->unload_pending_) continue;
    w->unload_pending_ = false;
    w->DoUnload(w->pending_mode_);
  }
}

void Layer::Activate(Window* w, bool run_handler) {
  if (w == active) return;
  // Set before the handler runs, so activating the same window again from Form_Activate returns at
  // once.
  active = w;
  if (w && run_handler) Invoke(w->Form_Activate);
}

void Layer::HandleQueue() {
  // Takes only the events present at the start; input posted by handlers waits for the next round.
  // A handler may run a nested round that drains the queue, hence the empty check as well.
  size_t n = queue.size();
  for (size_t i = 0; i < n && !queue.empty() && !ended; ++i) {
    UiEvent e = queue.front();
    queue.pop_front();
    Handle(e);
  }
}

void Layer::Handle(const UiEvent& e) {
  Control* c = e.control ? Resolve(e.control) : nullptr;
  // An event aimed at a control that no longer exists is dropped. An id of 0 means no target, and
  // keys then go to the top modal or active window.
  if (e.control && !c) return;
  switch (e.type) {
    case UiEvent::Type::kClose: {
      Window* w = c ? &c->window() : ActiveWindow();
      if (w && Accepts(*w)) w->DoUnload(kFormControlMenu);
      return;
    }
    case UiEvent::Type::kKeyDown:
    case UiEvent::Type::kKeyUp:
    case UiEvent::Type::kText: {
      Window* w = c ? &c->window() : (!modal_stack.empty() ? modal_stack.back() : ActiveWindow());
      if (!w || !Accepts(*w)) return;
      if (e.type == UiEvent::Type::kKeyDown) {
        KeyDownOn(*w, e);
        return;
      }
      Control* f = w->focus_ && w->focus_->EffectivelyEnabled() && w->focus_->EffectivelyVisible() ? w->focus_ : nullptr;
      if (e.type == UiEvent::Type::kText) {
        if (f && f->kind() == Kind::kTextBox) static_cast<TextBox*>(f)->Insert(e.text);
        return;
      }
      Control* target = f ? f : w;
      if (target->KeyUp) {
        int key = e.key_code;
        Invoke([&] { target->KeyUp(key, e.shift); });
      }
      return;
    }
    case UiEvent::Type::kListPick: {
      if (!c || !Accepts(c->window()) || !c->EffectivelyEnabled() || !c->EffectivelyVisible()) return;
      if (c->kind() != Kind::kComboBox && c->kind() != Kind::kListBox) return;
      auto* l = static_cast<ListControl*>(c);
      // The list closes even when the item is out of range and nothing gets picked.
      l->dropped_ = false;
      if (e.item < 0 || e.item >= l->ListCount()) return;
      l->SetListIndex(e.item);
      return;
    }
    default: break;
  }
  if (!c) return;
  if (!Accepts(c->window()) || !c->EffectivelyEnabled() || !c->EffectivelyVisible()) {
    // A release on a control that can't take it still ends the capture, otherwise a later press
    // would find it stale.
    if (e.type == UiEvent::Type::kMouseUp && captured == c) captured = nullptr;
    return;
  }
  switch (e.type) {
    case UiEvent::Type::kMouseDown: MouseDownOn(*c, e); break;
    case UiEvent::Type::kMouseMove: MouseMoveOn(*c, e); break;
    case UiEvent::Type::kMouseUp: MouseUpOn(*c, e); break;
    default: break;
  }
}

namespace {
int Along(const ScrollBar& s, const UiEvent& e) { return int(s.vertical() ? e.y : e.x); }
int Length(const ScrollBar& s) { return s.vertical() ? s.Height : s.Width; }
}  // namespace

void Layer::MouseDownOn(Control& c, const UiEvent& e) {
  // The id is kept because the handler may destroy the control; after Invoke, c may be used only
  // once Resolve has found the id again.
  const uint64_t id = c.id();
  captured = &c;
  // A press anywhere else closes a dropped list.
  for (auto& other : c.window().controls_)
    if (other.get() != &c && other->kind() == Kind::kComboBox) static_cast<ComboBox*>(other.get())->dropped_ = false;
  if (c.TakesFocus()) c.SetFocus();
  if (c.MouseDown) Invoke([&] { c.MouseDown(e.button, e.shift, e.x, e.y); });
  if (!Resolve(id) || !c.window().Shown() || e.button != sys::kLeftButton) return;
  switch (c.kind()) {
    case Kind::kComboBox: {
      auto& l = static_cast<ComboBox&>(c);
      if (l.dropped_ && e.y >= l.Height) {
        // Points below the combo's own height lie in the dropped list. With height 20, rows of 16
        // and TopIndex 5, y = 54 gives 5 + 34 / 16 = row 7.
        int row = l.TopIndex + int(e.y - l.Height) / ListRowHeight(l);
        l.dropped_ = false;
        if (row >= 0 && row < l.ListCount()) l.SetListIndex(row);
      } else {
        l.dropped_ = !l.dropped_;
        // Opens with the chosen item at the top, unless that would leave blank rows: item 12 of 15
        // with 8 rows starts at 7. No choice (-1) starts at 0.
        if (l.dropped_) l.TopIndex = std::clamp(l.ListIndex(), 0, std::max(0, l.ListCount() - l.DropRows));
      }
      break;
    }
    case Kind::kListBox: {
      auto& l = static_cast<ListBox&>(c);
      int row = l.TopIndex + int(e.y) / ListRowHeight(l);
      if (e.y >= 0 && row < l.ListCount()) l.SetListIndex(row);
      break;
    }
    case Kind::kHScrollBar:
    case Kind::kVScrollBar: {
      auto& s = static_cast<ScrollBar&>(c);
      int arrow = 0, tpos = 0, tsize = 0;
      ScrollGeometry(s, arrow, tpos, tsize);
      const int pos = Along(s, e), len = Length(s);
      const int lo = std::min(s.min_, s.max_), hi = std::max(s.min_, s.max_);
      // A bar whose max is below its min counts down towards its end: from 5 in the range 10 to 0,
      // the end arrow with SmallChange 1 gives 4.
      const int sign = s.max_ >= s.min_ ? 1 : -1;
      int step = 0;
      if (pos < arrow)
        step = -s.SmallChange;
      else if (pos >= len - arrow)
        step = s.SmallChange;
      else if (pos < tpos)
        step = -s.LargeChange;
      else if (pos >= tpos + tsize)
        step = s.LargeChange;
      if (step) {
        int v = std::clamp(s.value_ + sign * step, lo, hi);
        if (v != s.value_) {
          s.value_ = v;
          Invoke(s.Change);
        }
      } else {
        s.dragging_ = true;
        s.drag_start_value_ = s.value_;
        // Remembers where on the thumb the press fell, so the thumb doesn't jump under the pointer
        // at the first move.
        s.drag_grab_ = pos - tpos;
      }
      break;
    }
    case Kind::kTextBox: {
      auto& t = static_cast<TextBox&>(c);
      const int bar = 16;
      // A strip 17 wide at the right edge acts as the scroll bar. Its top and bottom 17 pixels
      // move one line back or forward, and the part between does nothing.
      if (t.MultiLine && t.VerticalScrollBar && e.x >= t.Width - bar - 1) {
        if (e.y < bar + 1)
          t.scroll_back_ = std::min(t.scroll_back_ + 1, TextBoxMaxScrollBack(t));
        else if (e.y >= t.Height - bar - 1)
          t.scroll_back_ = std::max(0, t.scroll_back_ - 1);
        break;
      }
      t.caret_ = int(t.text_.size());
      break;
    }
    default: break;
  }
}

void Layer::MouseMoveOn(Control& c, const UiEvent& e) {
  const uint64_t id = c.id();
  if ((c.kind() == Kind::kHScrollBar || c.kind() == Kind::kVScrollBar) && captured == &c) {
    auto& s = static_cast<ScrollBar&>(c);
    if (s.dragging_) {
      int arrow = 0, tpos = 0, tsize = 0;
      ScrollGeometry(s, arrow, tpos, tsize);
      const int travel = std::max(1, Length(s) - 2 * arrow - tsize);
      const int lo = std::min(s.min_, s.max_), hi = std::max(s.min_, s.max_);
      // Takes off the grab offset and the arrow, then scales. With length 200, arrow 16, thumb 20
      // and grab 10, pointer 63 gives 37 / 148 = 0.25: value 25 for 0 to 100, and 75 for 100 to 0.
      const double f = std::clamp(double(Along(s, e) - s.drag_grab_ - arrow) / travel, 0.0, 1.0);
      int v = s.max_ >= s.min_ ? lo + int(std::lround(f * (hi - lo))) : hi - int(std::lround(f * (hi - lo)));
      if (v != s.value_) {
        s.value_ = v;
        // Scroll fires on each change during the drag; Change waits for the release.
        Invoke(s.Scroll);
      }
    }
  }
  if (!Resolve(id) || !c.window().Shown()) return;
  if (c.MouseMove) Invoke([&] { c.MouseMove(e.button, e.shift, e.x, e.y); });
}

void Layer::MouseUpOn(Control& c, const UiEvent& e) {
  const uint64_t id = c.id();
  const bool pressed_here = captured == &c;
  // Cleared before any handler runs, so a handler that opens a modal loop doesn't leave the
  // capture on this control.
  captured = nullptr;
  const bool inside = e.x >= 0 && e.y >= 0 && e.x < c.Width && e.y < c.Height;
  if (c.kind() == Kind::kHScrollBar || c.kind() == Kind::kVScrollBar) {
    auto& s = static_cast<ScrollBar&>(c);
    if (s.dragging_) {
      s.dragging_ = false;
      // A drag that ends on its starting value raises no Change, even if it moved in between.
      if (s.value_ != s.drag_start_value_) Invoke(s.Change);
    }
  } else if (e.button == sys::kLeftButton && pressed_here && inside) {
    switch (c.kind()) {
      case Kind::kCheckBox: {
        auto& b = static_cast<CheckBox&>(c);
        b.SetValue(b.Value() == 1 ? 0 : 1);
        break;
      }
      case Kind::kOptionButton: static_cast<OptionButton&>(c).SetValue(true); break;
      case Kind::kComboBox:
      case Kind::kListBox:
      case Kind::kTextBox:
      case Kind::kTimer: break;
      default: Invoke(c.Click); break;
    }
  }
  if (!Resolve(id) || !c.window().Shown()) return;
  if (c.MouseUp) Invoke([&] { c.MouseUp(e.button, e.shift, e.x, e.y); });
}

void Layer::KeyDownOn(Window& w, const UiEvent& e) {
  Control* f = w.focus_ && w.focus_->EffectivelyEnabled() && w.focus_->EffectivelyVisible() ? w.focus_ : nullptr;
  // Enter goes to a usable default button before the focused control sees it, so a multi-line text
  // box gets its line break only in a window without one.
  if (e.key_code == sys::kVkReturn) {
    Button* b = w.DefaultButton();
    if (b && b->EffectivelyEnabled() && b->EffectivelyVisible()) {
      Invoke(b->Click);
      return;
    }
  }
  if (e.key_code == sys::kVkEscape && w.is_message_box()) {
    if (Button* b = w.DefaultButton()) Invoke(b->Click);
    return;
  }
  Control* target = f ? f : &w;
  const uint64_t id = target->id();
  int key = e.key_code;
  if (target->KeyDown) Invoke([&] { target->KeyDown(key, e.shift); });
  // The key is read again after the handler: 0 skips the editing below, as does a focused control
  // that the handler destroyed.
  if (key == 0 || !Resolve(id) || !f || f->kind() != Kind::kTextBox) return;
  auto& t = static_cast<TextBox&>(*f);
  switch (key) {
    case sys::kVkBack: t.Backspace(); break;
    case sys::kVkDelete: t.Delete(); break;
    case sys::kVkLeft: t.caret_ = std::max(0, t.caret_ - 1); break;
    case sys::kVkRight: t.caret_ = std::min(int(t.text_.size()), t.caret_ + 1); break;
    case sys::kVkHome: t.caret_ = 0; break;
    case sys::kVkEnd: t.caret_ = int(t.text_.size()); break;
    case sys::kVkReturn:
      if (t.MultiLine) t.Insert("\r\n");
      break;
    default: break;
  }
}

// One turn of the loop: pump, draw, handle input, run hooks, then wait. Modal loops nest, and
// loops counts how deep; Down lowers it again even when ProgramEnded is thrown.
void Layer::Round() {
  ++loops;
  struct Down {
    int& n;
    ~Down() { --n; }
  } down{loops};
  sys::PumpEvents();
  if (ended) throw ProgramEnded{};
  DrawFrame();
  HandleQueue();
  // Checked again because a handled event may have ended the program; hooks must not run after
  // that.
  if (ended) throw ProgramEnded{};
  // Hooks of the window on top (or of no window) see every round.
  std::vector<std::function<void()>> hooks;
  // Hooks may add or erase hooks, such as when one opens a message box, so a copy is walked.
  for (auto& [id, h] : round_hooks) hooks.push_back(h);
  for (auto& h : hooks) h();
  if (idle_hook) {
    idle_hook();
    return;
  }
  // Drawn rounds are paced to about 60 a second; headless ones only yield.
  using Steady = std::chrono::steady_clock;
  static Steady::time_point last_drawn;
  if (CanDraw()) {
    // Waits out the rest of the frame: 5 ms after the last drawn round it sleeps about 11.7 ms.
    // Nested loops share last_drawn and so share one pace.
    const auto next = last_drawn + std::chrono::microseconds(16667);
    const auto now = Steady::now();
    if (now < next) std::this_thread::sleep_for(next - now);
    last_drawn = Steady::now();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// ---- Public functions ----

void Install() {
  Layer& l = Layer::Get();
  l.installed = true;
  draw::SetMessageBoxPresenter([](const draw::MessageBoxRequest& r) { MsgBox(r.text, StyleOfIcon(r.icon), r.title); });
  sys::SetRawEventHook(RawHook);
  sys::SetEventSink(&layer_sink);
}

void Uninstall() {
  Layer& l = Layer::Get();
  l.installed = false;
  draw::SetMessageBoxPresenter(nullptr);
  sys::SetRawEventHook(nullptr);
  // The sink is removed only if it is still this layer's; one that another owner has set stays in
  // place.
  if (sys::CurrentEventSink() == &layer_sink) sys::SetEventSink(nullptr);
  l.held_keys.clear();
  l.swallowed_keys.clear();
  l.queue.clear();
}

bool Installed() { return Layer::Get().installed; }
sys::EventSink* LayerSink() { return &layer_sink; }

void Run() {
  Layer& l = Layer::Get();
  try {
    while (!l.ended && !l.shown.empty()) l.Round();
  } catch (const ProgramEnded&) {
    l.queue.clear();
  }
}

void DoEvents() { Layer::Get().Round(); }

// Doesn't return: the exception also stops the handler that called it, and the flag makes later
// rounds throw until ResetProgramEnded clears it.
void EndProgram() {
  Layer& l = Layer::Get();
  l.ended = true;
  throw ProgramEnded{};
}

bool ProgramHasEnded() { return Layer::Get().ended; }
void ResetProgramEnded() {
  Layer& l = Layer::Get();
  l.ended = false;
  l.queue.clear();
  l.depth = 0;
}

void SetIdleHook(std::function<void()> hook) { idle_hook = std::move(hook); }

int MsgBox(const std::string& text, int style, const std::string& title) {
  Layer& l = Layer::Get();
  // With neither a display nor a watcher nobody could press OK, so the text goes to stderr and the
  // call returns at once.
  if (!CanDraw() && !l.box_watcher) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return com::kMsgAnswerOk;
  }
  BoxWindow box(text, style, title.empty() ? std::string(draw::kDefaultMessageTitle) : title);
  int frame = 0;
  auto watcher = l.box_watcher;
  // Runs each round but acts only while this box is on top. The frame hook may close the box,
  // hence the second Shown check before the watcher.
  const uint64_t hook = l.AddRoundHook([&box, &l, text, watcher, &frame] {
    if (!l.modal_stack.empty() && l.modal_stack.back() != &box) return;
    if (!box.Shown()) return;
    if (CanDraw()) draw::CallMessageBoxFrameHook(frame++);
    if (watcher && box.Shown()) watcher(box, text);
  });
  struct Pop {
    Layer& l;
    uint64_t id;
    ~Pop() { l.round_hooks.erase(id); }
  } pop{l, hook};
  const bool outermost = l.loops == 0;
  try {
    box.Show(kModal);
  } catch (const ProgramEnded&) {
    // With no round running outside this box there may be no loop to catch the exception, so it
    // stops here; the ended flag stays set.
    if (!outermost) throw;
  }
  return com::kMsgAnswerOk;
}

void SetMessageBoxWatcher(std::function<void(Window&, const std::string&)> watcher) {
  Layer::Get().box_watcher = std::move(watcher);
}

std::vector<Window*> ShownWindows() { return Layer::Get().shown; }

// The top modal wins, then the activated window while it is shown, then the last shown one. Null
// when no window is open.
Window* ActiveWindow() {
  Layer& l = Layer::Get();
  if (!l.modal_stack.empty()) return l.modal_stack.back();
  if (l.active && l.active->Shown()) return l.active;
  return l.shown.empty() ? nullptr : l.shown.back();
}

std::vector<Window*> LoadedWindows() {
  std::vector<Window*> out;
  for (Window* w : Layer::Get().windows)
    if (w->Loaded()) out.push_back(w);
  return out;
}

void TakeWindowBack() {
  Layer& l = Layer::Get();
  sys::SetEventSink(&layer_sink);
  // Capture and held keys from before the hand-over are dropped, as their releases may have gone
  // to the other sink.
  l.captured = nullptr;
  l.held_keys.clear();
  ClearImGuiInput();
}

int Site::MessageBox(const std::string& text, int style, const std::string& title) {
  return MsgBox(text, style, title);
}
void Site::DoEvents() { ui::DoEvents(); }

void InstallComHooks() {
  com::SetMessageBoxHook([](const com::MessageBoxRequest& r) { return MsgBox(r.text, r.style, r.title); });
  // Only pumps: no round runs, so input queued here waits for the next one.
  com::SetPumpHook([] { sys::PumpEvents(); });
}

// Writes up to three UTF-8 bytes per character: one that maps to U+20AC becomes E2 82 AC.
std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  for (char ch : ansi) {
    uint32_t c = draw::AnsiToUnicode(uint8_t(ch));
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t b = uint8_t(utf8[i]);
    uint32_t cp = 0;
    int extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      ++i;
      continue;
    }
    // A sequence cut off at the end or with a wrong continuation byte is skipped at its full
    // expected length and adds nothing to the output.
    bool ok = i + size_t(extra) < utf8.size();
    for (int k = 1; k <= extra && ok; ++k) {
      uint8_t n = i + size_t(k) < utf8.size() ? uint8_t(utf8[i + size_t(k)]) : 0;
      if ((n & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (n & 0x3F);
    }
    i += size_t(extra) + 1;
    if (!ok) continue;
    // Control characters are keys, not text.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;
    // Code points below 0x100 keep their value as the byte: C3 A9 decodes to 0xE9.
    if (cp < 0x100) {
      out += char(cp);
      continue;
    }
    // Other characters are searched for among bytes 0x80 to 0x9F; those without a match are left
    // out.
    for (int byte = 0x80; byte < 0xA0; ++byte)
      if (draw::AnsiToUnicode(uint8_t(byte)) == cp && cp != uint32_t(byte)) {
        out += char(byte);
        break;
      }
  }
  return out;
}

const std::vector<std::string>& RefusedSets() { return Layer::Get().refused; }

void PostInput(const UiEvent& e) {
  Layer& l = Layer::Get();
  Window* w = nullptr;
  if (e.control) {
    Control* c = l.Resolve(e.control);
    if (!c) return;
    w = &c->window();
  } else {
    w = ActiveWindow();
  }
  // Input for a disabled window is dropped on posting. Accepts checks again on handling, since the
  // window's state may change while the event waits.
  if (w && !w->InputEnabled) return;
  l.queue.push_back(e);
}

size_t PendingInput() { return Layer::Get().queue.size(); }

}  // namespace qv::ui
