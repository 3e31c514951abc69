#pragma once
// Windows and controls: a retained control model that runs without a display (every handler,
// loop and value works headless) and is drawn with Dear ImGui on the game's one window.
//
// DECLARING A WINDOW. A window is a class derived from qv::ui::Window. Its controls are members
// made by Add<Kind>(name, index, container) in declaration order (AddScrollBar for scroll
// bars); later controls lie above earlier ones, and a control placed in a container (a Frame or
// a PictureBox) is placed in the container's pixels and hides and is disabled with it. Members
// are made before the constructor's body runs, so the body sets them up:
//
//   class frmLogin : public qv::ui::Window {
//    public:
//     frmLogin() : Window("frmLogin") {
//       Caption = "Login";
//       Move(0, 0, 320, 160);                 // a window's Width and Height are its client area
//       txtName.Move(10, 10, 200, 20);
//       txtName.MaxLength = 22;
//       cmdOK.Default = true;                 // Enter presses it
//       cmdOK.Click = [this] { Unload(); };   // happens once the handler has returned
//       Form_Load = [this] { Menu13.Caption = "Detail Race"; };
//       Form_QueryUnload = [](int& cancel, int mode) { cancel = mode == qv::ui::kFormControlMenu; };
//     }
//     qv::ui::TextBox& txtName = Add<qv::ui::TextBox>("txtName");
//     qv::ui::Frame& fraOpts = Add<qv::ui::Frame>("fraOpts");
//     qv::ui::CheckBox& chkSave = Add<qv::ui::CheckBox>("chkSave", -1, &fraOpts);
//     qv::ui::Label& Menu13 = Add<qv::ui::Label>("Menu", 13);   // the array element Menu(13)
//     qv::ui::ScrollBar& HScroll1 = AddScrollBar("HScroll1", false);
//     qv::ui::Button& cmdOK = Add<qv::ui::Button>("cmdOK");
//   };
//
//   frmLogin login;
//   login.Show(qv::ui::kModal);   // returns once it is hidden or unloaded
//
// Everything is in pixels. Properties are plain members read on every frame, so moving,
// resizing, showing, hiding, re-bordering, re-colouring and changing fonts at run time is a
// matter of setting them. Texts are ANSI (Windows-1252) bytes and are drawn by the canvas text
// of platform/draw in the control's own face ("Tahoma" unless set).
//
// HANDLERS are std::function members named for the event: Click, MouseDown/MouseUp/MouseMove
// (button, shift, x, y in the control), KeyDown/KeyUp (virtual-key code by reference, shift
// mask; setting the code to 0 keeps a text box from acting on it), Change and Scroll (scroll
// bars, text boxes), Tick (timers); on the window Form_Load, Form_Activate (the window becomes
// the program's active window; a message box closing over it is no activation),
// Form_QueryUnload(cancel, mode) and Form_Unload(cancel). An empty handler does nothing.
// A value set from code runs the control's change or click handler as a user's action would
// (a check box's MouseUp does not run); a set to the current value runs nothing; an
// out-of-range set is refused and logged (RefusedSets), never thrown. Clear() empties a list
// without a handler. Combos and lists start with nothing selected (-1).
//
// INPUT. User input (from the window system through ImGui, or from the test driver) is queued
// and handled after the frame by the loop that is running, so a handler may call DoEvents or
// open a modal window. Pointer input goes to the topmost control under the pointer, a press
// captures the pointer until the release and gives the focus; keys go to the focused control
// (typing into text boxes, Enter to the default button, every other key to KeyDown/KeyUp); no
// other key presses or toggles anything (a message box of the layer also closes with Esc). A disabled control, or one
// in a disabled frame, takes no input; a window with InputEnabled off drops its input.
// A handler that throws is reported in a message box ("text - error n. number") and the window
// stays usable; a timer whose handler threw is switched off after its one report. EndProgram()
// unwinds every loop without running Form_QueryUnload or Form_Unload.
//
// LOOPS. Run() is the main loop: it runs until no window is shown or EndProgram. Showing a
// window modally runs a nested loop until it is hidden or unloaded; meanwhile other windows take
// no input. Every loop lets timers run. MsgBox shows a message box on the same modal loop;
// after Install(), platform/draw's MsgBox is shown the same way (without a display and without
// a test driver, boxes go to the standard error).
//
// OWNERSHIP OF THE WINDOW. Install() makes the layer the window's event sink. Code that takes the
// window (the race platform) sets its own sink; when it has returned, the window that started it
// calls TakeWindowBack(). A modal of this layer shown while another owner holds the input takes
// it for its life, is drawn over the owner's last frame while the display is full screen, and
// gives the input back on closing; the keys that closed it never reach the owner.
//
// TEST DRIVER. platform/ui/driver.h finds controls by name ("Menu(13)", "frmLogin.cmdOK"),
// queues input by kind, runs rounds until a state holds, answers message boxes and other modal
// windows, takes pictures, and can drive ImGui's own pointer at computed coordinates.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/draw/color.h"
#include "platform/draw/image.h"
#include "platform/draw/picture_box.h"
#include "platform/sys/events.h"

namespace qv::ui {

using draw::ColorRef;

enum class Kind {
  kWindow, kLabel, kButton, kCheckBox, kOptionButton, kComboBox, kListBox, kHScrollBar, kVScrollBar,
  kFrame, kPictureBox, kImage, kTextBox, kTimer, kHostArea,
};

// Mouse pointer shapes a control may ask for.
enum class MousePointer { kDefault = 0, kArrow = 1, kCross = 2, kIBeam = 3, kSizeNS = 7, kSizeWE = 9, kHand = 99 };

// Unload modes given to Form_QueryUnload.
enum UnloadMode : int { kFormControlMenu = 0, kFormCode = 1 };

class Window;

// What every control has: a name and array index, a place in its container (pixels), visibility,
// enabled state, caption, colours, font and mouse pointer, and the mouse and key handlers.
class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  int index() const { return index_; }
  // "name" or "name(index)".
  std::string FullName() const;
  Window& window() const { return *window_; }
  Control* container() const { return container_; }

  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  bool Enabled = true;
  std::string Caption;  // ANSI (Windows-1252)
  ColorRef ForeColor = draw::RGB(0, 0, 0);
  ColorRef BackColor = draw::RGB(236, 233, 216);
  bool BackTransparent = false;  // labels: the container shows through
  std::string FontName = "Tahoma";
  float FontSize = 8.25f;  // points
  bool FontBold = false;
  bool FontItalic = false;
  int BorderStyle = 0;  // controls: 0 none, 1 fixed single
  MousePointer Pointer = MousePointer::kDefault;

  std::function<void()> Click;
  std::function<void(int button, int shift, float x, float y)> MouseDown, MouseUp, MouseMove;
  std::function<void(int& key_code, int shift)> KeyDown, KeyUp;

  // New place; a negative width or height keeps the current one.
  void Move(int left, int top, int width = -1, int height = -1);
  // Gives the control the keyboard focus (refused when it cannot take it).
  bool SetFocus();
  bool HasFocus() const;
  // Enabled, and every container up to the window enabled.
  bool EffectivelyEnabled() const;
  // Visible, and every container up to the window visible.
  bool EffectivelyVisible() const;
  // The control's rectangle in its window's client area.
  void ClientRect(int& x, int& y) const;
  // Whether the control can take the focus (text boxes, buttons, lists and the like).
  virtual bool TakesFocus() const { return false; }
  uint64_t id() const { return id_; }

 protected:
  Control(Window* window, Control* container, std::string name, int index, Kind kind);
  // Runs a handler with the layer's report of failures; false when it threw.
  bool Run(const std::function<void()>& handler);

 private:
  friend class Window;
  friend struct Layer;
  Window* window_;
  Control* container_;
  std::string name_;
  int index_;
  Kind kind_;
  uint64_t id_;
};

class Label : public Control {
 public:
  Label(Window* w, Control* c, std::string n, int i) : Control(w, c, std::move(n), i, Kind::kLabel) {}
  int Alignment = 0;  // 0 left, 1 right, 2 centre
  bool WordWrap = false;
};

class Button : public Control {
 public:
  Button(Window* w, Control* c, std::string n, int i) : Control(w, c, std::move(n), i, Kind::kButton) {}
  bool Default = false;  // pressed by Enter
  draw::Image Picture;   // a face picture drawn instead of the plain face when set
  bool TakesFocus() const override { return true; }
};

class CheckBox : public Control {
 public:
  CheckBox(Window* w, Control* c, std::string n, int i) : Control(w, c, std::move(n), i, Kind::kCheckBox) {}
  int Value() const { return value_; }
  // 0 unchecked, 1 checked, 2 greyed; runs Click when the value changes.
  void SetValue(int v);
  bool TakesFocus() const override { return true; }

 private:
  int value_ = 0;
};

// Option buttons in one container form a group: setting one clears the others.
class OptionButton : public Control {
 public:
  OptionButton(Window* w, Control* c, std::string n, int i) : Control(w, c, std::move(n), i, Kind::kOptionButton) {}
  bool Value() const { return value_; }
  // Setting it on clears the others of its group and runs Click; off runs nothing.
  void SetValue(bool on);
  bool TakesFocus() const override { return true; }

 private:
  friend struct Layer;
  bool value_ = false;
};

// A combo box (a drop-down list) or a list box; both start with nothing selected (-1).
class ListControl : public Control {
 public:
  void AddItem(const std::string& text, int index = -1);
  void RemoveItem(int index);
  // Empties the list; the selection becomes -1 and no handler runs.
  void Clear();
  int ListCount() const { return int(items_.size()); }
  std::string List(int index) const;
  void SetList(int index, const std::string& text);
  int ListIndex() const { return list_index_; }
  // -1 .. ListCount()-1; runs Click when the selection changes.
  void SetListIndex(int index);
  // The selected item's text ("" with none).
  std::string Text() const { return List(list_index_); }
  int TopIndex = 0;  // list box: first item shown
  bool TakesFocus() const override { return true; }

  // Height of one item's row in pixels.
  int RowHeight() const;
  // Combo: whether its list is dropped down.
  bool dropped() const { return dropped_; }

 protected:
  ListControl(Window* w, Control* c, std::string n, int i, Kind k) : Control(w, c, std::move(n), i, k) {}

 private:
  friend struct Layer;
  std::vector<std::string> items_;
  int list_index_ = -1;
  bool dropped_ = false;
};

class ComboBox : public ListControl {
 public:
  ComboBox(Window* w, Control* c, std::string n, int i) : ListControl(w, c, std::move(n), i, Kind::kComboBox) {}
  int DropRows = 8;  // items shown when dropped down
};

class ListBox : public ListControl {
 public:
  ListBox(Window* w, Control* c, std::string n, int i) : ListControl(w, c, std::move(n), i, Kind::kListBox) {}
};

// A horizontal or vertical scroll bar: arrows step by SmallChange, the track by LargeChange,
// the thumb is dragged (Scroll on every step of a drag, Change when it ends on a new value).
class ScrollBar : public Control {
 public:
  ScrollBar(Window* w, Control* c, std::string n, int i, bool vertical)
      : Control(w, c, std::move(n), i, vertical ? Kind::kVScrollBar : Kind::kHScrollBar) {}
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Value() const { return value_; }
  // Runs Change when the value changes; a value outside Min..Max is refused.
  void SetValue(int v);
  // A limit that leaves the value outside moves the value to it and runs Change.
  void SetMin(int v);
  void SetMax(int v);
  int SmallChange = 1;
  int LargeChange = 1;
  std::function<void()> Change, Scroll;
  bool vertical() const { return kind() == Kind::kVScrollBar; }
  bool TakesFocus() const override { return true; }

 private:
  friend struct Layer;
  void Clamp();
  int min_ = 0, max_ = 32767, value_ = 0;
  bool dragging_ = false;
  int drag_start_value_ = 0;
  int drag_grab_ = 0;
};

// A frame: a captioned container. A disabled frame blocks its children's input.
class Frame : public Control {
 public:
  Frame(Window* w, Control* c, std::string n, int i) : Control(w, c, std::move(n), i, Kind::kFrame) {}
};

// A drawing surface with a persistent image and a screen layer (see draw::PictureBox); also a
// container. Its size follows Width and Height.
class PictureBox : public Control {
 public:
  PictureBox(Window* w, Control* c, std::string n, int i);
  // The surface to print and draw on; sized to the control.
  draw::PictureBox& surface();
  const draw::PictureBox& surface() const { return pic_; }
  // The persistent image.
  const draw::Image& Image() const { return pic_.GetImage(); }
  void Cls() { surface().Cls(); }
  void Print(std::string_view text) { surface().Print(text); }
  // Draws the box again: what was drawn with AutoRedraw off is gone.
  void Refresh() { pic_.LoseScreenLayer(); }
  bool TakesFocus() const override { return true; }

 private:
  draw::PictureBox pic_;
};

// An image control: a picture, stretched to the control or shown at its own size, with an
// optional border. Takes no focus.
class ImageControl : public Control {
 public:
  ImageControl(Window* w, Control* c, std::string n, int i) : Control(w, c, std::move(n), i, Kind::kImage) {}
  draw::Image Picture;
  bool Stretch = false;
};

// A text box. MaxLength counts Windows-1252 bytes (0: no limit); PasswordChar shows every
// character as that one; Locked makes it read-only; typed text that has no Windows-1252 byte is
// not taken.
class TextBox : public Control {
 public:
  TextBox(Window* w, Control* c, std::string n, int i) : Control(w, c, std::move(n), i, Kind::kTextBox) {
    BackColor = draw::RGB(255, 255, 255);
  }
  const std::string& Text() const { return text_; }
  // Runs Change when the text changes (MaxLength limits typing only, as it does on Windows).
  void SetText(const std::string& ansi);
  // Adds text at the end (text appended from code, a log).
  void AppendText(const std::string& ansi);
  int MaxLength = 0;
  char PasswordChar = 0;
  bool MultiLine = false;
  bool Locked = false;
  bool VerticalScrollBar = false;
  int SelStart() const { return caret_; }
  void SetSelStart(int pos);
  // Lines scrolled back from the end with the vertical scroll bar's arrows (0: the end shows;
  // new text brings it back to the end).
  int ScrollBack() const { return scroll_back_; }
  std::function<void()> Change;
  bool TakesFocus() const override { return true; }

 private:
  friend struct Layer;
  void Insert(const std::string& ansi);
  void Backspace();
  void Delete();
  std::string text_;
  int caret_ = 0;
  int scroll_back_ = 0;
};

// A window timer: Tick runs once Interval milliseconds have passed while Enabled. A handler
// that throws is reported once and the timer switched off.
class Timer : public Control {
 public:
  Timer(Window* w, Control* c, std::string n, int i);
  int Interval() const { return timer_.Interval(); }
  void SetInterval(int ms) { timer_.SetInterval(ms); }
  bool TimerEnabled() const { return timer_.Enabled(); }
  void SetEnabled(bool on) { timer_.SetEnabled(on); }
  std::function<void()> Tick;
  uint64_t ticks() const { return timer_.ticks(); }

 private:
  sys::Timer timer_;
};

// An area whose picture and input another layer supplies (a page view, a 3D view): the picture
// comes from Picture (a canvas picture) or Texture (a GL texture name, bottom row first); the
// mouse and key handlers get its input.
class HostArea : public Control {
 public:
  HostArea(Window* w, Control* c, std::string n, int i) : Control(w, c, std::move(n), i, Kind::kHostArea) {}
  std::function<const draw::Image*()> Picture;
  std::function<unsigned()> Texture;
  bool TakesFocus() const override { return true; }
};

enum class WindowBorder { kNone = 0, kFixedSingle = 1, kSizable = 2, kFixedDialog = 3, kFixedToolWindow = 4 };
enum class WindowState { kNormal = 0, kMaximized = 2 };
enum ShowMode { kModeless = 0, kModal = 1 };

// A window: a control that holds controls and has a drawing surface under them.
class Window : public Control {
 public:
  explicit Window(std::string name);
  ~Window() override;

  WindowBorder Border = WindowBorder::kFixedSingle;
  WindowState State = WindowState::kNormal;
  bool MaxButton = true;
  bool ControlBox = true;
  bool CentreOnScreen = true;
  // Borderless windows: constant opacity (0..255) and a drop shadow.
  int Opacity = 255;
  bool DropShadow = false;
  // The program's main window is the game window itself (its caption is the window's title).
  bool IsMain = false;

  std::function<void()> Form_Load, Form_Activate;
  std::function<void(int& cancel, int unload_mode)> Form_QueryUnload;
  std::function<void(int& cancel)> Form_Unload;

  // Loads the window (runs Form_Load once) without showing it.
  void Load();
  // Shows the window (loading it first); kModal runs a nested loop until it is hidden or
  // unloaded.
  void Show(ShowMode mode = kModeless);
  void Hide();
  // Asks the window to unload: Form_QueryUnload (mode kFormCode) may cancel, then Form_Unload;
  // inside a handler it happens after the handler returns. Returns false when cancelled.
  bool Unload();
  bool Loaded() const { return loaded_; }
  bool Shown() const { return loaded_ && Visible; }
  bool modal() const { return modal_; }
  // While off, input for the window is dropped, not queued.
  bool InputEnabled = true;

  // The window's own drawing surface (Print, Cls, lines, pixels), drawn under its controls.
  draw::PictureBox& surface();
  void Cls() { surface().Cls(); }
  void Print(std::string_view text) { surface().Print(text); }
  // Draws the window again: what was drawn with AutoRedraw off on it and its picture boxes is
  // gone (as when it is hidden or covered).
  void Refresh();

  // The control with this full name ("Menu(13)"); null when there is none.
  Control* Find(std::string_view full_name) const;
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
  Control* ActiveControl() const { return focus_; }
  // The control that Enter presses, if any.
  Button* DefaultButton() const;

  // Height of the caption bar drawn for this border style.
  int CaptionHeight() const;
  // The screen place of the client area (set when shown).
  int ScreenLeft() const { return screen_x_; }
  int ScreenTop() const { return screen_y_; }
  // Set by the drawing when it places the window.
  void PlaceOnScreen(int x, int y) {
    screen_x_ = x;
    screen_y_ = y;
  }

  template <typename T>
  T& Add(std::string name, int index = -1, Control* container = nullptr) {
    auto c = std::make_unique<T>(this, container ? container : this, std::move(name), index);
    T& ref = *c;
    controls_.push_back(std::move(c));
    return ref;
  }
  // A message box of the layer (its closing is no activation of the window under it).
  bool is_message_box() const { return boxed_; }

 protected:
  bool boxed_ = false;

 public:
  ScrollBar& AddScrollBar(std::string name, bool vertical, int index = -1, Control* container = nullptr) {
    auto c = std::make_unique<ScrollBar>(this, container ? container : this, std::move(name), index, vertical);
    ScrollBar& ref = *c;
    controls_.push_back(std::move(c));
    return ref;
  }

 private:
  friend class Control;
  friend struct Layer;
  bool DoUnload(int mode);
  std::vector<std::unique_ptr<Control>> controls_;
  draw::PictureBox surface_;
  Control* focus_ = nullptr;
  bool loaded_ = false;
  bool modal_ = false;
  bool unload_pending_ = false;
  int pending_mode_ = kFormCode;
  int screen_x_ = 0, screen_y_ = 0;
};

// ---- The layer ----

// Installs the layer: message boxes of platform/draw are shown on the layer's modal loop, the
// layer takes the event sink and the raw input of the window. Safe to call more than once.
void Install();
// Undoes Install (tests).
void Uninstall();
bool Installed();

// Runs the main loop until no window is shown, or EndProgram.
void Run();
// One round of every loop: window events and due timers, one frame drawn when there is a
// display, then the queued input handled. Handlers may call it.
void DoEvents();
// Runs after every loop round instead of a short sleep (tests advance a fake clock there).
void SetIdleHook(std::function<void()> hook);
// Ends the program from any handler: every loop unwinds, no Form_QueryUnload or Form_Unload
// runs. Throws ProgramEnded, which only the loops catch.
[[noreturn]] void EndProgram();
struct ProgramEnded {};
bool ProgramHasEnded();
// Forgets an ended program (tests).
void ResetProgramEnded();

// Message-box styles (as platform/com numbers them) and the box itself on the modal loop.
// Returns the answer (1 = OK).
int MsgBox(const std::string& text, int style = 0, const std::string& title = "Quarvex");
// Called on every round of a message box of the layer with the box's window (tests answer it).
void SetMessageBoxWatcher(std::function<void(Window& box, const std::string& text)> watcher);

// Windows shown now, bottom first; the active window (top modal, else the last activated).
std::vector<Window*> ShownWindows();
Window* ActiveWindow();
// Every loaded window (the driver looks names up here).
std::vector<Window*> LoadedWindows();

// The window that started the race calls this once the race has returned: the layer's event
// sink is set again and ImGui's key and button state cleared.
void TakeWindowBack();
// The sink the layer installs when it owns the input.
sys::EventSink* LayerSink();

// A site for hosted controls whose message boxes and DoEvents go through this layer.
class Site : public com::Site {
 public:
  int MessageBox(const std::string& text, int style, const std::string& title) override;
  void DoEvents() override;
};
// Points the control libraries' process-wide hooks (message boxes, DoEvents) at this layer.
void InstallComHooks();

// UTF-8 to Windows-1252; characters with no byte there are left out.
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// The errors a refused set writes (the last few, for tests).
const std::vector<std::string>& RefusedSets();

// ---- Input as the queue takes it (the driver and ImGui both queue these) ----
struct UiEvent {
  enum class Type { kMouseDown, kMouseUp, kMouseMove, kKeyDown, kKeyUp, kText, kClose, kListPick };
  Type type = Type::kMouseDown;
  uint64_t control = 0;  // Control::id(); 0: the focused control of the active window
  int button = 0, shift = 0;
  float x = 0, y = 0;  // in the control
  int key_code = 0;
  std::string text;  // ANSI
  int item = -1;
};
// Queues input; dropped at once when its window takes no input now.
void PostInput(const UiEvent& e);
size_t PendingInput();

}  // namespace qv::ui
