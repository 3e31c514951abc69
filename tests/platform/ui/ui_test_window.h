/*
 * Builds two windows whose handlers append short strings to a shared Log, plus a fixture that
 * readies the layer around them. A test shows a window, feeds it input through the driver, then
 * compares what Take() returns with the entries it expects, so the order of events is checked
 * along with the events. The windows keep only a reference to the Log, so it must outlive them.
 * The clock and the installed layer are process-wide state, which the fixture sets up and undoes
 * for each test.
 */
#pragma once
// A window holding one control of every kind, each handler writing its name to a log, and the
// fixture that installs the layer with a driver on a fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/draw/message_box.h"
#include "platform/sys/clock.h"
#include "platform/ui/driver.h"
#include "platform/ui/ui.h"

namespace qv::ui::test {

using Log = std::vector<std::string>;

class frmAll : public Window {
 public:
  explicit frmAll(Log& log) : Window("frmAll"), log_(log) {
    Caption = "Every control";
    Move(0, 0, 640, 420);
    BackColor = draw::RGB(30, 34, 48);
    Form_Load = [this] { Note("Form_Load"); };
    Form_Activate = [this] { Note("Form_Activate"); };
    // A test sets cancel_unload beforehand to choose the answer; the entry is written either way,
    // so a refused close still shows in the log.
    Form_QueryUnload = [this](int& cancel, int mode) {
      Note("Form_QueryUnload(" + std::to_string(mode) + ")");
      cancel = cancel_unload;
    };
    Form_Unload = [this](int&) { Note("Form_Unload"); };

    Menu13.Move(10, 10, 120, 18);
    Menu13.Caption = "Detail Race";
    Menu13.FontSize = 12;
    Menu13.ForeColor = draw::RGB(255, 255, 255);
    Menu13.BackTransparent = true;
    Hook(Menu13);
    cmdGo.Move(10, 36, 100, 26);
    cmdGo.Caption = "Start Race";
    cmdGo.Default = true;
    Hook(cmdGo);
    chkSound.Move(10, 70, 160, 20);
    chkSound.Caption = "Background Music";
    Hook(chkSound);
    optA.Move(10, 94, 80, 20);
    optA.Caption = "Video Memory";
    Hook(optA);
    optB.Move(100, 94, 80, 20);
    optB.Caption = "System Memory";
    Hook(optB);
    cmbPlay.Move(200, 10, 140, 22);
    for (const char* s : {"Single Race", "Time Trial", "Championship"}) cmbPlay.AddItem(s);
    Hook(cmbPlay);
    lstOpp.Move(200, 40, 140, 80);
    for (const char* s : {"Car 1", "Car 2", "Car 3", "Car 4"}) lstOpp.AddItem(s);
    Hook(lstOpp);
    HScroll1.Move(10, 130, 200, 17);
    HScroll1.SetMax(20);
    HScroll1.LargeChange = 5;
    Hook(HScroll1);
    // Set apart from Hook, which leaves Change and Scroll alone. The value is read when the event
    // fires, so a drag logs each position it passes through.
    HScroll1.Change = [this] { Note("HScroll1.Change=" + std::to_string(HScroll1.Value())); };
    HScroll1.Scroll = [this] { Note("HScroll1.Scroll=" + std::to_string(HScroll1.Value())); };
    VScroll1.Move(220, 130, 17, 120);
    VScroll1.SetMax(10);
    // This bar is not passed to Hook, so its mouse and key events leave no entries.
    VScroll1.Change = [this] { Note("VScroll1.Change=" + std::to_string(VScroll1.Value())); };
    fraPolice.Move(360, 10, 260, 120);
    fraPolice.Caption = "Police Pursuit";
    // Positions of the frame's children count from the frame, not the window: with the frame at
    // (360, 10), this box sits near (370, 30).
    chkHeli.Move(10, 20, 150, 20);
    chkHeli.Caption = "With Helicopter";
    Hook(chkHeli);
    optC.Move(10, 44, 80, 20);
    optC.Caption = "Car";
    Hook(optC);
    cmbPower.Move(10, 70, 120, 22);
    for (const char* s : {"Low", "High"}) cmbPower.AddItem(s);
    Hook(cmbPower);
    MainView.Move(360, 140, 200, 120);
    MainView.BackColor = draw::RGB(0, 0, 0);
    MainView.BorderStyle = 1;
    Hook(MainView);
    imgKey.Move(250, 130, 32, 32);
    // A 16 by 16 picture in a 32 by 32 control, so Stretch has to double it.
    imgKey.Picture = draw::Image(16, 16, 0xFFFF8000u);
    imgKey.Stretch = true;
    Hook(imgKey);
    txtName.Move(10, 270, 200, 22);
    txtName.MaxLength = 22;
    txtName.Change = [this] { Note("txtName.Change"); };
    Hook(txtName);
    txtPass.Move(10, 300, 200, 22);
    txtPass.PasswordChar = '*';
    txtPass.Change = [this] { Note("txtPass.Change"); };
    txtLog.Move(220, 270, 200, 80);
    txtLog.MultiLine = true;
    txtLog.Locked = true;
    txtLog.VerticalScrollBar = true;
    txtLog.FontBold = true;
    txtLog.ForeColor = draw::RGB(255, 255, 255);
    txtLog.BackColor = draw::RGB(0, 0, 0);
    TimerView.Tick = [this] { Note("TimerView.Tick"); };
    host.Move(440, 270, 120, 80);
    Hook(host);
  }

  void Note(const std::string& s) { log_.push_back(s); }
  // Replaces these five handlers on the control, so one assigned earlier for the same event is
  // lost. The name is captured by value because the handlers run long after this call returns. An
  // indexed control logs as "chkSound(0).Click", one added with index -1 as "chkHelicopter.Click".
  // Mouse coordinates are left out of the entries, and the key code, though passed by reference,
  // is not changed.
  void Hook(Control& c) {
    const std::string n = c.FullName();
    c.Click = [this, n] { Note(n + ".Click"); };
    c.MouseDown = [this, n](int b, int, float, float) { Note(n + ".MouseDown(" + std::to_string(b) + ")"); };
    c.MouseUp = [this, n](int b, int, float, float) { Note(n + ".MouseUp(" + std::to_string(b) + ")"); };
    c.KeyDown = [this, n](int& k, int s) { Note(n + ".KeyDown(" + std::to_string(k) + "," + std::to_string(s) + ")"); };
    c.KeyUp = [this, n](int& k, int) { Note(n + ".KeyUp(" + std::to_string(k) + ")"); };
  }

  int cancel_unload = 0;
  Log& log_;
  // The controls are created here, in declaration order, before the constructor body places and
  // hooks them.
  Label& Menu13 = Add<Label>("Menu", 13);
  Button& cmdGo = Add<Button>("cmdGo");
  CheckBox& chkSound = Add<CheckBox>("chkSound", 0);
  // Two elements under one name, told apart in the log by index: "optShades(0)" and
  // "optShades(1)".
  OptionButton& optA = Add<OptionButton>("optShades", 0);
  OptionButton& optB = Add<OptionButton>("optShades", 1);
  ComboBox& cmbPlay = Add<ComboBox>("cmbPlayRace");
  ListBox& lstOpp = Add<ListBox>("lstOppCar");
  ScrollBar& HScroll1 = AddScrollBar("HScroll1", false);
  ScrollBar& VScroll1 = AddScrollBar("VScroll1", true);
  // Must stay above the three controls that take its address as their parent.
  Frame& fraPolice = Add<Frame>("fraPoliceActive");
  CheckBox& chkHeli = Add<CheckBox>("chkHelicopter", -1, &fraPolice);
  OptionButton& optC = Add<OptionButton>("optPolice", -1, &fraPolice);
  ComboBox& cmbPower = Add<ComboBox>("cmbPolicePower", -1, &fraPolice);
  PictureBox& MainView = Add<PictureBox>("MainView");
  ImageControl& imgKey = Add<ImageControl>("imgKeyJoy", 0);
  TextBox& txtName = Add<TextBox>("txtName");
  TextBox& txtPass = Add<TextBox>("txtPass");
  TextBox& txtLog = Add<TextBox>("txtLog");
  Timer& TimerView = Add<Timer>("TimerView");
  HostArea& host = Add<HostArea>("picHost");
};

// A modal window with a close button.
class frmModal : public Window {
 public:
  explicit frmModal(Log& log) : Window("frmModal"), log_(log) {
    Move(0, 0, 240, 120);
    Caption = "Records";
    cmdClose.Move(70, 60, 100, 26);
    cmdClose.Caption = "Close";
    cmdOther.Move(70, 20, 100, 26);
    cmdOther.Caption = "Other";
    // Logs before unloading, so the click entry comes ahead of the one from Form_Unload.
    cmdClose.Click = [this] {
      log_.push_back("frmModal.cmdClose.Click");
      Unload();
    };
    Form_Activate = [this] { log_.push_back("frmModal.Form_Activate"); };
    Form_Unload = [this](int&) { log_.push_back("frmModal.Form_Unload"); };
  }
  Log& log_;
  Button& cmdClose = Add<Button>("cmdClose");
  Button& cmdOther = Add<Button>("cmdOther");
};

class UiTest : public ::testing::Test {
 protected:
  // The fake clock goes in first, so the layer and driver never start on another one.
  UiTest() {
    sys::SetClock(&clock);
    Install();
    driver = std::make_unique<Driver>();
    driver->UseClock(&clock, 0.01);
  }
  // Undoes the setup in reverse. The clock pointer is cleared because the clock is a member and
  // dies with the fixture.
  ~UiTest() override {
    driver.reset();
    Uninstall();
    ResetProgramEnded();
    sys::SetClock(nullptr);
  }
  // Swaps the contents out, so each call returns only the entries since the last one, while
  // windows keep writing to the same Log object.
  Log Take() {
    Log out;
    out.swap(log);
    return out;
  }
  sys::FakeClock clock{100.0};
  Log log;
  std::unique_ptr<Driver> driver;
};

}  // namespace qv::ui::test
