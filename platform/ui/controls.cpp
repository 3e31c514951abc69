// The control model: values, handlers and the order they run in.
#include <algorithm>
#include <cstdio>

#include "platform/ui/layer.h"

namespace qv::ui {

namespace {
// Ids start at 1 and are not handed out again, so the id of a destroyed control cannot lead to a
// newer one through `alive`.
uint64_t next_id = 1;
}

// ---- Control ----

Control::Control(Window* window, Control* container, std::string name, int index, Kind kind)
    : window_(window), container_(container), name_(std::move(name)), index_(index), kind_(kind), id_(next_id++) {
  Layer::Get().alive.emplace(id_, this);
}

Control::~Control() {
  Layer& l = Layer::Get();
  l.alive.erase(id_);
  // The layer holds a bare pointer to the control that has the capture, so it must not outlive
  // that control.
  if (l.captured == this) l.captured = nullptr;
}

std::string Control::FullName() const {
  // A negative index marks a control outside any array: "Text" with -1 stays "Text", with 3 it is
  // "Text(3)".
  return index_ < 0 ? name_ : name_ + "(" + std::to_string(index_) + ")";
}

void Control::Move(int left, int top, int width, int height) {
  Left = left;
  Top = top;
  // A negative width or height leaves that dimension unchanged, so a control can be moved without
  // resizing it.
  if (width >= 0) Width = width;
  if (height >= 0) Height = height;
}

// One disabled container, or the window itself, disables everything inside it. The walk ends at
// the window, whose container is null.
bool Control::EffectivelyEnabled() const {
  for (const Control* c = this; c; c = c->container_)
    if (!c->Enabled) return false;
  return true;
}

bool Control::EffectivelyVisible() const {
  for (const Control* c = this; c; c = c->container_) {
    // The window answers through Shown() and not through its Visible field alone, and it ends the
    // walk.
    if (c->kind_ == Kind::kWindow) return static_cast<const Window*>(c)->Shown();
    if (!c->Visible) return false;
  }
  return true;
}

void Control::ClientRect(int& x, int& y) const {
  x = 0;
  y = 0;
  // Stops before the window, so the result is relative to the window. A button at (10, 5) in a
  // picture box at (100, 50) gives (110, 55).
  for (const Control* c = this; c && c->kind_ != Kind::kWindow; c = c->container_) {
    x += c->Left;
    y += c->Top;
  }
}

bool Control::SetFocus() {
  // A refused focus leaves the previous focus in place; callers learn of it only through the
  // result.
  if (!TakesFocus() || !EffectivelyEnabled() || !EffectivelyVisible()) return false;
  window_->focus_ = this;
  return true;
}

bool Control::HasFocus() const { return window_->focus_ == this; }

bool Control::Run(const std::function<void()>& handler) { return Layer::Get().Invoke(handler); }

// ---- Values ----

void CheckBox::SetValue(int v) {
  if (v < 0 || v > 2) {
    Layer::Get().Refuse(*this, "Value " + std::to_string(v));
    return;
  }
  // Setting the value it already has runs no Click, so a handler that assigns the same value again
  // does not recurse.
  if (v == value_) return;
  value_ = v;
  Run(Click);
}

void OptionButton::SetValue(bool on) {
  if (on == value_) return;
  value_ = on;
  // Switching an option off is silent and selects no other, so a group can be left with none
  // chosen.
  if (!on) return;
  // The group is the option buttons that share this container. Their flags are written directly,
  // so they run no Click, and the handler of this one already sees the whole group settled.
  for (auto& c : window().controls())
    if (c.get() != this && c->kind() == Kind::kOptionButton && c->container() == container())
      static_cast<OptionButton*>(c.get())->value_ = false;
  Run(Click);
}

void ListControl::AddItem(const std::string& text, int index) {
  if (index < 0 || index > ListCount()) {
    // Only -1 means append; other indexes out of range are refused. An index equal to ListCount()
    // is valid and also adds at the end.
    if (index != -1) {
      Layer::Get().Refuse(*this, "AddItem index " + std::to_string(index));
      return;
    }
    items_.push_back(text);
    return;
  }
  items_.insert(items_.begin() + index, text);
  // Keeps the same item selected when a row goes in at or before it: with row 2 selected,
  // inserting at 1 moves the selection to 3. No Click runs, as the choice has not changed.
  if (list_index_ >= index) ++list_index_;
}

void ListControl::RemoveItem(int index) {
  if (index < 0 || index >= ListCount()) {
    Layer::Get().Refuse(*this, "RemoveItem " + std::to_string(index));
    return;
  }
  items_.erase(items_.begin() + index);
  // Removing the selected row clears the selection without a Click. Removing an earlier one shifts
  // it: selected 3, removed 1, now 2.
  if (list_index_ == index)
    list_index_ = -1;
  else if (list_index_ > index)
    --list_index_;
}

int ListControl::RowHeight() const { return ListRowHeight(*this); }

void ListControl::Clear() {
  items_.clear();
  list_index_ = -1;
  TopIndex = 0;
  dropped_ = false;
}

std::string ListControl::List(int index) const {
  if (index < 0 || index >= ListCount()) return "";
  return items_[size_t(index)];
}

void ListControl::SetList(int index, const std::string& text) {
  if (index < 0 || index >= ListCount()) {
    Layer::Get().Refuse(*this, "List(" + std::to_string(index) + ")");
    return;
  }
  items_[size_t(index)] = text;
}

void ListControl::SetListIndex(int index) {
  if (index < -1 || index >= ListCount()) {
    Layer::Get().Refuse(*this, "ListIndex " + std::to_string(index));
    return;
  }
  // Choosing the selected row again neither scrolls nor runs Click.
  if (index == list_index_) return;
  list_index_ = index;
  if (kind() == Kind::kListBox && index >= 0) {
    // At least one row, even when the box is lower than a row, so the sums below stay valid. With
    // 5 rows, TopIndex 0 and index 7, TopIndex becomes 3 and rows 3 to 7 show.
    int rows = std::max(1, Height / ListRowHeight(*this));
    if (index < TopIndex) TopIndex = index;
    if (index >= TopIndex + rows) TopIndex = index - rows + 1;
  }
  Run(Click);
}

void ScrollBar::SetValue(int v) {
  // Min may be greater than Max, so the bounds are sorted first.
  int lo = std::min(min_, max_), hi = std::max(min_, max_);
  if (v < lo || v > hi) {
    Layer::Get().Refuse(*this, "Value " + std::to_string(v));
    return;
  }
  if (v == value_) return;
  value_ = v;
  Run(Change);
}

// Where SetValue refuses a value outside the range, a changed range pulls the current value in.
// With value 80, SetMax(50) gives 50 and runs Change; a value still inside the range runs nothing.
void ScrollBar::Clamp() {
  int lo = std::min(min_, max_), hi = std::max(min_, max_);
  int v = std::clamp(value_, lo, hi);
  if (v == value_) return;
  value_ = v;
  Run(Change);
}

void ScrollBar::SetMin(int v) {
  min_ = v;
  Clamp();
}

void ScrollBar::SetMax(int v) {
  max_ = v;
  Clamp();
}

PictureBox::PictureBox(Window* w, Control* c, std::string n, int i) : Control(w, c, std::move(n), i, Kind::kPictureBox) {
  pic_.UseScreenLayer(true);
  BackColor = draw::RGB(236, 233, 216);
}

namespace {
// Runs at each surface() call, so the control's public fields can be assigned freely and take
// effect when the surface is next fetched.
void SyncSurface(const Control& c, draw::PictureBox& p) {
  p.BackColor = c.BackColor;
  p.ForeColor = c.ForeColor;
  p.FontName = c.FontName;
  p.FontSize = c.FontSize;
  p.FontBold = c.FontBold;
  p.FontItalic = c.FontItalic;
  // New parts get the control's back colour.
  if (p.ScaleWidth() != c.Width || p.ScaleHeight() != c.Height) p.Resize(c.Width, c.Height);
}
}  // namespace

draw::PictureBox& PictureBox::surface() {
  SyncSurface(*this, pic_);
  return pic_;
}

void TextBox::SetText(const std::string& ansi) {
  // Equal text returns before the caret moves, so it keeps its place and Change does not run.
  if (ansi == text_) return;
  text_ = ansi;
  caret_ = int(text_.size());
  scroll_back_ = 0;
  Run(Change);
}

void TextBox::AppendText(const std::string& ansi) {
  if (ansi.empty()) return;
  // MaxLength and Locked do not apply here or in SetText; they limit only Insert, and Locked also
  // the two deleting calls.
  text_ += ansi;
  caret_ = int(text_.size());
  scroll_back_ = 0;
  Run(Change);
}

void TextBox::SetSelStart(int pos) { caret_ = std::clamp(pos, 0, int(text_.size())); }

void TextBox::Insert(const std::string& ansi) {
  for (char ch : ansi) {
    // Change runs after each character and its handler may alter the box, so the lock, the limit
    // and the caret are read afresh every time. Inserting "abc" runs Change three times.
    if (Locked) return;
    // Line breaks are skipped in a single-line box, while the characters after them still go in.
    if ((ch == '\r' || ch == '\n') && !MultiLine) continue;
    if (MaxLength > 0 && int(text_.size()) >= MaxLength) return;
    text_.insert(text_.begin() + caret_, ch);
    ++caret_;
    Run(Change);
  }
}

void TextBox::Backspace() {
  if (Locked || caret_ == 0) return;
  text_.erase(size_t(caret_ - 1), 1);
  --caret_;
  Run(Change);
}

void TextBox::Delete() {
  if (Locked || caret_ >= int(text_.size())) return;
  text_.erase(size_t(caret_), 1);
  Run(Change);
}

Timer::Timer(Window* w, Control* c, std::string n, int i) : Control(w, c, std::move(n), i, Kind::kTimer) {
  Visible = false;
  timer_.SetHandler([this] {
    // When Run reports false the timer is switched off, so the handler is not called again at
    // every interval.
    if (!Run(Tick)) timer_.SetEnabled(false);
  });
}

// ---- Window ----

Window::Window(std::string name) : Control(this, nullptr, std::move(name), -1, Kind::kWindow) {
  Width = 400;
  Height = 300;
  Visible = false;
  surface_.UseScreenLayer(true);
  Layer::Get().windows.push_back(this);
}

Window::~Window() {
  Layer& l = Layer::Get();
  auto drop = [this](std::vector<Window*>& v) { v.erase(std::remove(v.begin(), v.end(), this), v.end()); };
  drop(l.windows);
  drop(l.shown);
  drop(l.modal_stack);
  // The window shown last takes over as active; no handler runs for this here, since the pointer
  // is set without Activate.
  if (l.active == this) l.active = l.shown.empty() ? nullptr : l.shown.back();
  // Controls go before the window's own parts; none of them may find the window half gone.
  focus_ = nullptr;
  controls_.clear();
}

draw::PictureBox& Window::surface() {
  SyncSurface(*this, surface_);
  return surface_;
}

Control* Window::Find(std::string_view full_name) const {
  // Compares the full name, with the index for array elements: "Text(2)" finds that element, plain
  // "Text" does not.
  for (auto& c : controls_)
    if (c->FullName() == full_name) return c.get();
  return nullptr;
}

Button* Window::DefaultButton() const {
  for (auto& c : controls_)
    if (c->kind() == Kind::kButton && static_cast<Button*>(c.get())->Default) return static_cast<Button*>(c.get());
  return nullptr;
}

int Window::CaptionHeight() const {
  switch (Border) {
    case WindowBorder::kNone: return 0;
    case WindowBorder::kFixedToolWindow: return 18;
    default: return 24;
  }
}

void Window::Load() {
  if (loaded_) return;
  // Set before the handler runs, so a Form_Load that calls Load or Show on its own window does not
  // start itself again.
  loaded_ = true;
  Run(Form_Load);
}

void Window::Show(ShowMode mode) {
  Layer& l = Layer::Get();
  Load();
  if (!loaded_) return;  // Form_Load unloaded it
  bool was_shown = Shown();
  Visible = true;
  if (!was_shown) {
    // Goes to the end of `shown`, whose last entry is the one chosen when another window must
    // become active. A window already shown keeps its place.
    l.shown.erase(std::remove(l.shown.begin(), l.shown.end(), this), l.shown.end());
    l.shown.push_back(this);
  }
  if (mode != kModal) {
    // While a modal is open, a window shown without kModal becomes visible but does not take the
    // activation.
    if (l.modal_stack.empty()) l.Activate(this, true);
    return;
  }
  if (modal_) return;  // its loop runs already
  modal_ = true;
  l.modal_stack.push_back(this);
  Window* below = l.active;
  l.Activate(this, true);
  // The window that had the input gets it back once the modal closes.
  sys::EventSink* owner = sys::CurrentEventSink();
  const bool took = l.installed && owner != LayerSink();
  if (took) {
    sys::SetEventSink(LayerSink());
    l.held_keys.clear();
  }
  struct Restore {
    Layer& l;
    Window* self;
    Window* below;
    sys::EventSink* owner;
    bool took;
    // Runs on each way out, exceptions included, so the modal mark, the stack entry and the event
    // sink cannot be left behind.
    ~Restore() {
      self->modal_ = false;
      l.modal_stack.erase(std::remove(l.modal_stack.begin(), l.modal_stack.end(), self), l.modal_stack.end());
      if (took) {
        l.swallowed_keys.insert(l.held_keys.begin(), l.held_keys.end());
        l.held_keys.clear();
        sys::SetEventSink(owner);
        l.captured = nullptr;
      }
    }
  } restore{l, this, below, owner, took};
  // Read before the loop starts: zero means no other loop is running beneath this one. Inner
  // modals pass ProgramEnded on, so the nested calls unwind down to the outermost, which drops the
  // queued work and returns.
  const bool outermost = l.loops == 0;
  try {
    while (Shown() && !l.ended) l.Round();
  } catch (const ProgramEnded&) {
    // The program's first modal (shown before any loop runs) is where the ending stops.
    if (!outermost) throw;
    l.queue.clear();
    return;
  }
  // A closing modal hands the active window back; a message box closing is no activation.
  Window* next = !l.modal_stack.empty() ? l.modal_stack.back() : below;
  if (next && !next->Shown()) next = l.shown.empty() ? nullptr : l.shown.back();
  l.Activate(next, !boxed_);
}

void Window::Hide() {
  Layer& l = Layer::Get();
  if (!Visible && std::find(l.shown.begin(), l.shown.end(), this) == l.shown.end()) return;
  Visible = false;
  l.shown.erase(std::remove(l.shown.begin(), l.shown.end(), this), l.shown.end());
  // A captured control in a hidden window would go on holding the capture, so it is released.
  if (l.captured && &l.captured->window() == this) l.captured = nullptr;
  // A modal window is left out because Show activates the next window itself once its loop has
  // ended.
  if (l.active == this && !modal_) {
    Window* next = nullptr;
    if (!l.modal_stack.empty())
      next = l.modal_stack.back();
    else if (!l.shown.empty())
      next = l.shown.back();
    l.Activate(next, true);
  }
  Refresh();
}

void Window::Refresh() {
  surface_.LoseScreenLayer();
  for (auto& c : controls_)
    if (c->kind() == Kind::kPictureBox) static_cast<PictureBox*>(c.get())->Refresh();
}

bool Window::Unload() {
  if (!loaded_) return true;
  Layer& l = Layer::Get();
  // With a nonzero depth the request is only recorded, and the window stays loaded for now. A true
  // result can therefore mean that the unload is still to come.
  if (l.depth > 0) {
    unload_pending_ = true;
    pending_mode_ = kFormCode;
    return true;
  }
  return DoUnload(kFormCode);
}

// Asks Form_QueryUnload first and Form_Unload second; a nonzero cancel from either returns false
// with the timers still running and the window as it was. Only after both agree are the timers
// stopped and the window hidden.
bool Window::DoUnload(int mode) {
  if (!loaded_) return true;
  int cancel = 0;
  if (Form_QueryUnload) {
    Run([&] { Form_QueryUnload(cancel, mode); });
    if (cancel) return false;
  }
  if (Form_Unload) {
    Run([&] { Form_Unload(cancel); });
    if (cancel) return false;
  }
  for (auto& c : controls_)
    if (c->kind() == Kind::kTimer) static_cast<Timer*>(c.get())->SetEnabled(false);
  Hide();
  // The controls and their values stay; clearing the flag lets the next Load run Form_Load again.
  loaded_ = false;
  focus_ = nullptr;
  return true;
}

}  // namespace qv::ui
