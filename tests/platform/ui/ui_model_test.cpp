// The control model headless: the order handlers run in for each control kind, modal loops with
// timers under them, failures in handlers, unloading and ending the program, focus, keys and
// typing, and the hand-over of the window's input to another owner and back.
#include <gtest/gtest.h>

#include <functional>

#include "platform/sys/error.h"
#include "tests/platform/ui/ui_test_window.h"

namespace qv::ui::test {
namespace {

using Ui = UiTest;

// One step of a sequence: the label printed on failure, the change made from code, and the handler
// calls it must cause.
struct CodeSetCase {
  const char* what;
  std::function<void(frmAll&)> set;
  Log expected;
};

// Setting a property from code runs the handler when the value really changes, and setting the
// same value again is silent. Clearing a selected option and clearing a list are silent too,
// although both change state.
TEST_F(Ui, ValuesSetFromCodeRunTheHandlerOnceAndNothingWhenUnchanged) {
  frmAll w(log);
  w.Show();
  // Empties the log of the load and activate entries so that the first case starts clean.
  Take();
  // The cases run in order on one window and build on each other. The scroll bar shows this: it is
  // set to 7, a maximum of 4 pulls it down to 4, a maximum of 20 leaves it alone, and a minimum of
  // 6 pushes it up to 6. Inserting or moving a case changes what the later ones see.
  const std::vector<CodeSetCase> cases = {
      {"check box", [](frmAll& f) { f.chkSound.SetValue(1); }, {"chkSound(0).Click"}},
      {"check box again", [](frmAll& f) { f.chkSound.SetValue(1); }, {}},
      {"check box off", [](frmAll& f) { f.chkSound.SetValue(0); }, {"chkSound(0).Click"}},
      {"option", [](frmAll& f) { f.optA.SetValue(true); }, {"optShades(0).Click"}},
      {"option again", [](frmAll& f) { f.optA.SetValue(true); }, {}},
      {"other option", [](frmAll& f) { f.optB.SetValue(true); }, {"optShades(1).Click"}},
      {"option off", [](frmAll& f) { f.optB.SetValue(false); }, {}},
      {"combo", [](frmAll& f) { f.cmbPlay.SetListIndex(1); }, {"cmbPlayRace.Click"}},
      {"combo again", [](frmAll& f) { f.cmbPlay.SetListIndex(1); }, {}},
      {"combo to none", [](frmAll& f) { f.cmbPlay.SetListIndex(-1); }, {"cmbPlayRace.Click"}},
      {"list", [](frmAll& f) { f.lstOpp.SetListIndex(3); }, {"lstOppCar.Click"}},
      {"scroll bar", [](frmAll& f) { f.HScroll1.SetValue(7); }, {"HScroll1.Change=7"}},
      {"scroll bar again", [](frmAll& f) { f.HScroll1.SetValue(7); }, {}},
      {"max below the value", [](frmAll& f) { f.HScroll1.SetMax(4); }, {"HScroll1.Change=4"}},
      {"max above the value", [](frmAll& f) { f.HScroll1.SetMax(20); }, {}},
      {"min above the value", [](frmAll& f) { f.HScroll1.SetMin(6); }, {"HScroll1.Change=6"}},
      {"text", [](frmAll& f) { f.txtName.SetText("Pilot"); }, {"txtName.Change"}},
      {"text again", [](frmAll& f) { f.txtName.SetText("Pilot"); }, {}},
      {"text appended", [](frmAll& f) { f.txtName.AppendText("!"); }, {"txtName.Change"}},
      // Inside a disabled frame code still sets values as before.
      {"disabled frame", [](frmAll& f) {
         f.fraPolice.Enabled = false;
         f.chkHeli.SetValue(1);
         // Enabled again so the frame is left as it was found.
         f.fraPolice.Enabled = true;
       }, {"chkHelicopter.Click"}},
      {"clear", [](frmAll& f) { f.lstOpp.Clear(); }, {}},
  };
  for (const auto& c : cases) {
    c.set(w);
    EXPECT_EQ(Take(), c.expected) << c.what;
  }
  // Selecting the second option switched this one off, and switching the second off selects
  // nothing in its place.
  EXPECT_FALSE(w.optA.Value());
  // Clearing the list dropped the selection from 3 to -1 without a Click.
  EXPECT_EQ(w.lstOpp.ListIndex(), -1);
  EXPECT_EQ(w.lstOpp.ListCount(), 0);
  EXPECT_EQ(w.HScroll1.Value(), 6);
  EXPECT_EQ(w.txtName.Text(), "Pilot!");
}

// A set outside the allowed range leaves the old value, runs no handler and adds a line to a list
// of refusals that the test can read.
TEST_F(Ui, ListsStartWithNothingSelectedAndOutOfRangeSetsAreRefusedWithoutAHandler) {
  frmAll w(log);
  w.Show();
  EXPECT_EQ(w.cmbPlay.ListIndex(), -1);
  EXPECT_EQ(w.cmbPlay.Text(), "");
  Take();
  // The list may already hold entries, so the test measures growth from here instead of expecting
  // an exact size.
  const size_t refused = RefusedSets().size();
  // Five refusals follow: an index past the last row, an index below -1, a scroll value on either
  // side of the range, and a check box value that is not allowed.
  w.cmbPlay.SetListIndex(3);
  w.lstOpp.SetListIndex(-2);
  w.HScroll1.SetValue(21);
  w.HScroll1.SetValue(-1);
  w.chkSound.SetValue(3);
  EXPECT_EQ(Take(), Log{});
  ASSERT_GE(RefusedSets().size(), refused + 5);
  // The last refusal names the window, the control with its array index, the property and the
  // value.
  EXPECT_EQ(RefusedSets().back(), "frmAll.chkSound(0): Value 3 refused");
  EXPECT_EQ(w.cmbPlay.ListIndex(), -1);
  EXPECT_EQ(w.HScroll1.Value(), 0);
}

// A left click logs MouseDown on the press; the release then runs Click followed by MouseUp. The
// toggle depends on where the release lands and on which button was used.
TEST_F(Ui, AUserClickOnACheckBoxTogglesItThenRunsClickThenMouseUp) {
  frmAll w(log);
  w.Show();
  Take();
  driver->Click("chkSound(0)");
  driver->Step();
  EXPECT_EQ(Take(), (Log{"chkSound(0).MouseDown(1)", "chkSound(0).Click", "chkSound(0).MouseUp(1)"}));
  EXPECT_EQ(w.chkSound.Value(), 1);
  // A release outside the box is no click.
  driver->MouseDown("chkSound(0)");
  // An x of 500 is outside the box, so MouseUp still goes to the control that was pressed, but
  // there is no Click and the value stays 1.
  driver->MouseUp("chkSound(0)", 1, 0, 500, 5);
  driver->Step();
  EXPECT_EQ(Take(), (Log{"chkSound(0).MouseDown(1)", "chkSound(0).MouseUp(1)"}));
  EXPECT_EQ(w.chkSound.Value(), 1);
  // The right button never toggles.
  driver->MouseDown("chkSound(0)", sys::kRightButton);
  driver->MouseUp("chkSound(0)", sys::kRightButton);
  driver->Step();
  EXPECT_EQ(Take(), (Log{"chkSound(0).MouseDown(2)", "chkSound(0).MouseUp(2)"}));
}

// The same click gives a different handler order for some kinds: a list box runs Click on the
// press, a scroll bar runs Change between press and release, and an option that is already on runs
// no Click.
TEST_F(Ui, UserClicksOnEachKindRunTheirHandlersInOrder) {
  frmAll w(log);
  w.Show();
  Take();
  struct Case {
    const char* name;
    std::function<void()> act;
    Log expected;
  };
  // The cases share one window, so each starts from the state the one before it left. The scroll
  // bar goes 0, 1 by the arrow, 6 by the track, then 1, 0 and 15. In the first thumb drag the
  // repeated 10 gives no second Scroll, and Change comes once, on release. The second drag ends at
  // 15, where it began, so it has no Change.
  const std::vector<Case> cases = {
      {"button", [&] { driver->Click("cmdGo"); }, {"cmdGo.MouseDown(1)", "cmdGo.Click", "cmdGo.MouseUp(1)"}},
      {"label", [&] { driver->Click("Menu(13)"); }, {"Menu(13).MouseDown(1)", "Menu(13).Click", "Menu(13).MouseUp(1)"}},
      {"image", [&] { driver->Click("imgKeyJoy(0)"); },
       {"imgKeyJoy(0).MouseDown(1)", "imgKeyJoy(0).Click", "imgKeyJoy(0).MouseUp(1)"}},
      {"option", [&] { driver->Click("optShades(1)"); },
       {"optShades(1).MouseDown(1)", "optShades(1).Click", "optShades(1).MouseUp(1)"}},
      {"option already on", [&] { driver->Click("optShades(1)"); },
       {"optShades(1).MouseDown(1)", "optShades(1).MouseUp(1)"}},
      {"list pick", [&] { driver->Pick("lstOppCar", 2); }, {"lstOppCar.Click"}},
      {"list pick again", [&] { driver->Pick("lstOppCar", 2); }, {}},
      // A list box selects on the press, as it does on Windows.
      {"list row click", [&] { driver->Click("lstOppCar", 5, 1); },
       {"lstOppCar.MouseDown(1)", "lstOppCar.Click", "lstOppCar.MouseUp(1)"}},
      {"combo pick", [&] { driver->Pick("cmbPlayRace", 2); }, {"cmbPlayRace.Click"}},
      {"scroll arrow", [&] { driver->ScrollStep("HScroll1", +1); },
       {"HScroll1.MouseDown(1)", "HScroll1.Change=1", "HScroll1.MouseUp(1)"}},
      {"scroll track", [&] { driver->ScrollStep("HScroll1", +1, true); },
       {"HScroll1.MouseDown(1)", "HScroll1.Change=6", "HScroll1.MouseUp(1)"}},
      {"scroll back at the start", [&] {
         // A track click moves by 5, so this goes from 6 to 1. It is handled before the next one
         // is sent, which would reach -4 and stops at 0.
         driver->ScrollStep("HScroll1", -1, true);
         driver->Step();
         driver->ScrollStep("HScroll1", -1, true);
       }, {"HScroll1.MouseDown(1)", "HScroll1.Change=1", "HScroll1.MouseUp(1)", "HScroll1.MouseDown(1)",
           "HScroll1.Change=0", "HScroll1.MouseUp(1)"}},
      {"scroll arrow at the start", [&] { driver->ScrollStep("HScroll1", -1); },
       {"HScroll1.MouseDown(1)", "HScroll1.MouseUp(1)"}},
      {"thumb drag", [&] { driver->DragThumb("HScroll1", {5, 10, 10, 15}); },
       {"HScroll1.MouseDown(1)", "HScroll1.Scroll=5", "HScroll1.Scroll=10", "HScroll1.Scroll=15",
        "HScroll1.Change=15", "HScroll1.MouseUp(1)"}},
      {"thumb dragged back to where it was", [&] { driver->DragThumb("HScroll1", {12, 15}); },
       {"HScroll1.MouseDown(1)", "HScroll1.Scroll=12", "HScroll1.Scroll=15", "HScroll1.MouseUp(1)"}},
      {"picture box", [&] { driver->Click("MainView"); },
       {"MainView.MouseDown(1)", "MainView.Click", "MainView.MouseUp(1)"}},
  };
  for (const auto& c : cases) {
    c.act();
    driver->Step();
    EXPECT_EQ(Take(), c.expected) << c.name;
  }
  // The row click at height 1 landed on the first row and replaced the earlier pick of row 2.
  EXPECT_EQ(w.lstOpp.ListIndex(), 0);
  EXPECT_EQ(w.cmbPlay.Text(), "Championship");
  EXPECT_EQ(w.HScroll1.Value(), 15);
  EXPECT_TRUE(w.optB.Value());
}

// The first press opens the list and the second picks a row and closes it. Only the second causes
// a Click.
TEST_F(Ui, AComboOpensOnAPressAndPicksTheRowPressedInItsList) {
  frmAll w(log);
  w.Show();
  Take();
  driver->Click("cmbPlayRace");
  driver->Step();
  EXPECT_TRUE(w.cmbPlay.dropped());
  const int row = w.cmbPlay.RowHeight();
  // The list lies directly below the box, so this aims at the middle of its second row, index 1.
  // With a height of 20 and rows of 16, y is 20 + 16 + 8 = 44, inside the row that spans 36 to 52.
  driver->Click("cmbPlayRace", 20, float(w.cmbPlay.Height + row + row / 2));
  driver->Step();
  EXPECT_FALSE(w.cmbPlay.dropped());
  EXPECT_EQ(w.cmbPlay.ListIndex(), 1);
  EXPECT_EQ(Take(), (Log{"cmbPlayRace.MouseDown(1)", "cmbPlayRace.MouseUp(1)", "cmbPlayRace.MouseDown(1)",
                         "cmbPlayRace.Click", "cmbPlayRace.MouseUp(1)"}));
}

// Input to a child is checked against its container as well as itself. Clicks made while the frame
// is disabled are lost, not saved: after enabling, one new click gives exactly one set of
// handlers.
TEST_F(Ui, ADisabledFrameBlocksItsChildrensInputUntilEnabledAgain) {
  frmAll w(log);
  w.Show();
  Take();
  w.fraPolice.Enabled = false;
  // The check box's own Enabled was not touched; the disabled frame alone makes this false.
  EXPECT_FALSE(w.chkHeli.EffectivelyEnabled());
  driver->Click("chkHelicopter");
  driver->Pick("cmbPolicePower", 1);
  driver->Click("optPolice");
  driver->Step();
  EXPECT_EQ(Take(), Log{});
  EXPECT_EQ(w.chkHeli.Value(), 0);
  EXPECT_EQ(w.cmbPower.ListIndex(), -1);
  w.fraPolice.Enabled = true;
  driver->Click("chkHelicopter");
  driver->Step();
  EXPECT_EQ(Take(), (Log{"chkHelicopter.MouseDown(1)", "chkHelicopter.Click", "chkHelicopter.MouseUp(1)"}));
  // A disabled control by itself, and a hidden one, take nothing either.
  w.cmdGo.Enabled = false;
  driver->Click("cmdGo");
  w.Menu13.Visible = false;
  driver->Click("Menu(13)");
  driver->Step();
  EXPECT_EQ(Take(), Log{});
}

// The first two options share a container and the third sits in another. Setting the third leaves
// the first on, while setting the second turns the first off and leaves the third alone.
TEST_F(Ui, OptionButtonsAreGroupedByTheirContainer) {
  frmAll w(log);
  w.Show();
  w.optA.SetValue(true);
  w.optC.SetValue(true);
  EXPECT_TRUE(w.optA.Value());
  w.optB.SetValue(true);
  EXPECT_FALSE(w.optA.Value());
  EXPECT_TRUE(w.optC.Value());
}

// Show with kModal returns only after the modal has closed, so the rest of the click handler and
// the button's MouseUp come last in the log. The window below gets its Form_Activate before the
// handler goes on.
TEST_F(Ui, AModalInsideAHandlerRunsItsOwnLoopWithTimersTickingUnderIt) {
  frmAll w(log);
  frmModal m(log);
  w.TimerView.SetInterval(50);
  w.TimerView.SetEnabled(true);
  w.Show();
  uint64_t ticks_in_modal = 0;
  w.cmdGo.Click = [&] {
    log.push_back("before");
    // The tick count is read before and after the modal, so ticks from outside its loop are not
    // counted.
    const uint64_t at = w.TimerView.ticks();
    m.Show(kModal);
    ticks_in_modal = w.TimerView.ticks() - at;
    log.push_back("after");
  };
  // This has to be registered before the click, because the handler blocks inside the modal and
  // nothing after it in the test runs until something closes it.
  driver->WhenShown("frmModal", [&](Window&) {
    // Input for the window under the modal is dropped; the modal's own is handled.
    driver->Click("frmAll.chkSound(0)");
    driver->Step(30);
    driver->Click("cmdClose");
  });
  Take();
  driver->Click("cmdGo");
  driver->Step();
  Log got = Take();
  Log no_ticks;
  // Where the ticks fall depends on timing, so they are taken out before the order is compared.
  for (auto& s : got)
    if (s != "TimerView.Tick") no_ticks.push_back(s);
  EXPECT_EQ(no_ticks, (Log{"cmdGo.MouseDown(1)", "before", "frmModal.Form_Activate", "frmModal.cmdClose.Click",
                           "frmModal.Form_Unload", "Form_Activate", "after", "cmdGo.MouseUp(1)"}));
  EXPECT_GE(ticks_in_modal, 5u);
  // The click on the window under the modal was not kept for later either: the box is still
  // unchecked after the modal has gone.
  EXPECT_EQ(w.chkSound.Value(), 0);
  EXPECT_FALSE(m.Loaded());
}

// The handler stays inside MsgBox while the box is up. The other timer keeps ticking during that
// time, but the blocked timer does not enter its own handler a second time.
TEST_F(Ui, AMessageBoxFromATimerHandlerRunsWhileOtherTimersTickAndIsAnswered) {
  frmAll w(log);
  w.Show();
  Timer& other = w.Add<Timer>("tmrOther");
  other.SetInterval(20);
  other.SetEnabled(true);
  int entered = 0;
  uint64_t other_ticks_in_box = 0;
  w.TimerView.SetInterval(30);
  w.TimerView.Tick = [&] {
    ++entered;
    const uint64_t at = other.ticks();
    MsgBox("Lap time", com::kMsgInformation);
    other_ticks_in_box = other.ticks() - at;
    // This ends the WaitUntil below and also keeps the handler from opening another box.
    w.TimerView.SetEnabled(false);
  };
  w.TimerView.SetEnabled(true);
  // With automatic answers off, the box stays up until on_box has stepped through some ticks and
  // answers it itself.
  driver->answer_boxes = false;
  driver->on_box = [&](Window&, const std::string&) { driver->Step(20); driver->AnswerBox(); };
  driver->WaitUntil([&] { return !w.TimerView.TimerEnabled(); });
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(driver->boxes, Log{"Lap time"});
  EXPECT_GE(other_ticks_in_box, 5u);
}

// The timer is due many times during the steps, and switching it off after the first failure is
// what keeps the boxes down to one. The box text is the message followed by the error number.
TEST_F(Ui, AThrowingTimerShowsOneBoxAndIsSwitchedOff) {
  frmAll w(log);
  w.Show();
  w.TimerView.SetInterval(10);
  w.TimerView.Tick = [] { throw qv::Error(qv::kErrDivisionByZero, "Division by zero"); };
  w.TimerView.SetEnabled(true);
  driver->Step(50);
  EXPECT_EQ(driver->boxes, Log{"Division by zero - error n. 11"});
  EXPECT_FALSE(w.TimerView.TimerEnabled());
}

// An exception that is not a qv::Error has no number of its own and is reported with 5. The click
// that follows shows that input still reaches the window's other controls.
TEST_F(Ui, AThrowingHandlerIsReportedAndTheWindowStaysUsable) {
  frmAll w(log);
  w.Show();
  w.cmdGo.Click = [] { throw std::runtime_error("Bad file name"); };
  driver->Click("cmdGo");
  driver->Step();
  driver->Click("chkSound(0)");
  driver->Step();
  EXPECT_EQ(driver->boxes, Log{"Bad file name - error n. 5"});
  EXPECT_EQ(w.chkSound.Value(), 1);
  EXPECT_TRUE(w.Shown());
}

// Unload called from a handler only marks the window; the query and the unload run after the
// handler returns. By then the window is gone, so the button gets no MouseUp. The query receives 1
// here and 0 when the close box asks.
TEST_F(Ui, AnUnloadAskedForInsideAHandlerHappensAfterItReturns) {
  frmAll w(log);
  w.Show();
  w.cmdGo.Click = [&] {
    w.Unload();
    log.push_back(w.Loaded() ? "still loaded" : "gone");
  };
  Take();
  driver->Click("cmdGo");
  driver->Step();
  EXPECT_EQ(Take(), (Log{"cmdGo.MouseDown(1)", "still loaded", "Form_QueryUnload(1)", "Form_Unload"}));
  EXPECT_FALSE(w.Loaded());
  EXPECT_FALSE(w.Shown());
}

TEST_F(Ui, TheCloseBoxAsksWithItsModeAndCanBeRefused) {
  frmAll w(log);
  w.Show();
  // A nonzero value makes the query handler refuse, so Form_Unload does not run and the window
  // stays up.
  w.cancel_unload = 1;
  Take();
  driver->CloseBox("frmAll");
  driver->Step();
  EXPECT_EQ(Take(), Log{"Form_QueryUnload(0)"});
  EXPECT_TRUE(w.Shown());
  w.cancel_unload = 0;
  driver->CloseBox("frmAll");
  driver->Step();
  EXPECT_EQ(Take(), (Log{"Form_QueryUnload(0)", "Form_Unload"}));
  EXPECT_FALSE(w.Loaded());
  // Loading again runs Form_Load again.
  w.Show();
  EXPECT_EQ(Take(), (Log{"Form_Load", "Form_Activate"}));
}

// Four levels are active when the program ends: Run, the button's handler with the modal, the
// modal's own handler, and the message box. None of the code after the inner calls runs, so
// neither "after" line is logged, and the windows stay loaded with no Form_Unload.
TEST_F(Ui, EndProgramFromANestedModalUnwindsEveryLoopWithoutUnloading) {
  frmAll w(log);
  frmModal m(log);
  w.Show();
  w.cmdGo.Click = [&] {
    m.Show(kModal);
    log.push_back("after the modal");
  };
  m.cmdOther.Click = [&] {
    MsgBox("Login failed");
    log.push_back("after the box");
  };
  // Ends the program while the box is still open, the deepest point of the nesting.
  driver->on_box = [&](Window&, const std::string&) { EndProgram(); };
  driver->WhenShown("frmModal", [&](Window&) { driver->Click("cmdOther"); });
  driver->Click("cmdGo");
  // The click above is only queued, so emptying the log here loses none of its entries; Run
  // handles it.
  Take();
  qv::ui::Run();
  EXPECT_TRUE(ProgramHasEnded());
  Log got = Take();
  EXPECT_EQ(got, (Log{"cmdGo.MouseDown(1)", "frmModal.Form_Activate"}));
  EXPECT_TRUE(w.Loaded());
}

// One window carries the focus through the whole test, and each part starts from the text and
// focus the part before it left. Typed text arrives as UTF-8 and is stored as Windows-1252, one
// byte for each character.
TEST_F(Ui, FocusKeysAndTyping) {
  frmAll w(log);
  w.Show();
  Take();
  driver->Click("txtName");
  driver->Type("Ab\xE2\x82\xAC\xD0\xB6z");  // "Ab€жz": the Cyrillic letter has no Windows-1252 byte
  driver->Step();
  EXPECT_TRUE(w.txtName.HasFocus());
  // The euro sign becomes the single byte 0x80 and the Cyrillic letter is left out.
  EXPECT_EQ(w.txtName.Text(), "Ab\x80z");
  Take();
  driver->Key(sys::kVkBack);
  driver->Step();
  EXPECT_EQ(w.txtName.Text(), "Ab\x80");
  // The text changes between the key's down and up handlers.
  EXPECT_EQ(Take(), (Log{"txtName.KeyDown(8,0)", "txtName.Change", "txtName.KeyUp(8)"}));
  // The maximum length counts Windows-1252 bytes.
  w.txtName.MaxLength = 5;
  driver->Type("\xC3\xA9\xC3\xA9\xC3\xA9");  // three "é", room for two
  driver->Step();
  // The box held 3 bytes and may hold 5, so two of the letters fit and the third is dropped.
  EXPECT_EQ(w.txtName.Text(), "Ab\x80\xE9\xE9");
  // Enter presses the default button; other keys go to the focused control.
  Take();
  driver->Enter();
  driver->Key(sys::kVkF12, sys::kShiftMask);
  driver->Step();
  // The default button takes the press of Enter, so the text box sees only its release. The button
  // gets a plain Click with no mouse handlers around it.
  EXPECT_EQ(Take(), (Log{"cmdGo.Click", "txtName.KeyUp(13)", "txtName.KeyDown(123,1)", "txtName.KeyUp(123)"}));
  // A picture box takes the focus from a click and then its keys.
  driver->Click("MainView");
  driver->Key(sys::kVkF12);
  driver->Step();
  Log keys = Take();
  EXPECT_EQ(keys.back(), "MainView.KeyUp(123)");
  // Password characters hide only the picture; the text is what was typed.
  w.txtPass.SetFocus();
  driver->Type("s3cret");
  driver->Step();
  EXPECT_EQ(w.txtPass.Text(), "s3cret");
  // A read-only box takes no typing; a label no focus.
  EXPECT_TRUE(w.txtLog.SetFocus());
  driver->Type("x");
  driver->Step();
  EXPECT_EQ(w.txtLog.Text(), "");
  EXPECT_FALSE(w.Menu13.SetFocus());
  w.txtLog.AppendText("Connected\r\n");
  EXPECT_EQ(w.txtLog.Text(), "Connected\r\n");
  // Its scroll bar's arrows go back through the lines and no further than the first.
  for (int i = 0; i < 12; ++i) w.txtLog.AppendText("Pilot " + std::to_string(i) + ": hello\r\n");
  // 8 pixels in from the right edge lies on the scroll bar. A y of 5 hits the upper arrow, and 5
  // above the bottom hits the lower one.
  const float bar_x = float(w.txtLog.Width - 8);
  // 40 clicks are far more than the 13 lines in the box, so the count has to stop at the first
  // line instead of reaching 40.
  for (int i = 0; i < 40; ++i) driver->Click("txtLog", bar_x, 5);
  driver->Step();
  const int back = w.txtLog.ScrollBack();
  EXPECT_GT(back, 3);
  EXPECT_LT(back, 14);
  driver->Click("txtLog", bar_x, float(w.txtLog.Height - 5));
  driver->Step();
  EXPECT_EQ(w.txtLog.ScrollBack(), back - 1);
  w.txtLog.AppendText("Disconnected\r\n");
  // Appending jumps back to the newest line, even when the user had scrolled away from it.
  EXPECT_EQ(w.txtLog.ScrollBack(), 0);
  // No key presses a focused button or toggles a check box, Space included.
  Take();
  w.chkSound.SetFocus();
  driver->Key(sys::kVkSpace);
  driver->Step();
  EXPECT_EQ(w.chkSound.Value(), 0);
  EXPECT_EQ(Take(), (Log{"chkSound(0).KeyDown(32,0)", "chkSound(0).KeyUp(32)"}));
}

// Both handlers queue a click on the check box. Without DoEvents it waits until the button's Click
// and MouseUp have finished; with DoEvents it runs in the middle of the label's handler, before
// "Menu done".
TEST_F(Ui, InputQueuedDuringAHandlerWaitsForItUnlessItLetsEventsRun) {
  frmAll w(log);
  w.Show();
  w.cmdGo.Click = [&] {
    driver->Click("chkSound(0)");
    log.push_back("cmdGo done");
  };
  w.Menu13.Click = [&] {
    driver->Click("chkSound(0)");
    DoEvents();
    log.push_back("Menu done");
  };
  Take();
  driver->Click("cmdGo");
  driver->Step(2);
  Log a = Take();
  EXPECT_EQ(a, (Log{"cmdGo.MouseDown(1)", "cmdGo done", "cmdGo.MouseUp(1)", "chkSound(0).MouseDown(1)",
                    "chkSound(0).Click", "chkSound(0).MouseUp(1)"}));
  driver->Click("Menu(13)");
  driver->Step(2);
  Log b = Take();
  EXPECT_EQ(b, (Log{"Menu(13).MouseDown(1)", "chkSound(0).MouseDown(1)", "chkSound(0).Click",
                    "chkSound(0).MouseUp(1)", "Menu done", "Menu(13).MouseUp(1)"}));
}

// The check happens when the input arrives: the queue is empty before any step, so turning input
// on again has nothing old to deliver.
TEST_F(Ui, InputForAWindowWithItsInputOffIsDroppedNotQueued) {
  frmAll w(log);
  w.Show();
  Take();
  w.InputEnabled = false;
  driver->Click("cmdGo");
  EXPECT_EQ(PendingInput(), 0u);
  w.InputEnabled = true;
  driver->Step();
  EXPECT_EQ(Take(), Log{});
}

// Closing a message box leaves the log empty, while closing a modal window runs Form_Activate on
// the window below it. Code in that handler therefore runs after modals but not after boxes.
TEST_F(Ui, AMessageBoxClosingIsNoActivationButAModalClosingIs) {
  frmAll w(log);
  frmModal m(log);
  w.Show();
  EXPECT_EQ(Take(), (Log{"Form_Load", "Form_Activate"}));
  MsgBox("No Money.");
  EXPECT_EQ(Take(), Log{});
  driver->WhenShown("frmModal", [&](Window&) { driver->Click("cmdClose"); });
  m.Show(kModal);
  EXPECT_EQ(Take(), (Log{"frmModal.Form_Activate", "frmModal.cmdClose.Click", "frmModal.Form_Unload", "Form_Activate"}));
  EXPECT_EQ(ActiveWindow(), &w);
}

TEST_F(Ui, HostedControlsBoxesAndDoEventsGoThroughTheLayer) {
  frmAll w(log);
  w.Show();
  Site site;
  EXPECT_EQ(site.MessageBox("Counting", com::kMsgInformation, "Imvarra"), com::kMsgAnswerOk);
  InstallComHooks();
  EXPECT_EQ(com::ShowMessageBox({"Saved", com::kMsgExclamation, "Kelfin"}), com::kMsgAnswerOk);
  // The hooks are shared by the whole program, so they are removed before other tests run.
  com::SetMessageBoxHook(nullptr);
  com::SetPumpHook(nullptr);
  EXPECT_EQ(driver->boxes, (Log{"Counting", "Saved"}));
  // DoEvents from a hosted control runs the layer's queued input.
  driver->Click("cmdGo");
  // Drops the load and activate entries; the queued click is still waiting for DoEvents.
  Take();
  site.DoEvents();
  EXPECT_EQ(Take(), (Log{"cmdGo.MouseDown(1)", "cmdGo.Click", "cmdGo.MouseUp(1)"}));
}

// Boxes from the drawing code appear through the layer until a handler is set; the handler then
// gets the request and the layer shows nothing.
TEST_F(Ui, DrawBoxesGoToTheLayerOnceInstalledAndTheHandlerStillWins) {
  frmAll w(log);
  w.Show();
  draw::MsgBox("The race display failed", "Quarvex", draw::MsgIcon::kCritical);
  EXPECT_EQ(driver->boxes, Log{"The race display failed"});
  std::vector<std::string> handled;
  draw::SetMessageBoxHandler([&](const draw::MessageBoxRequest& r) { handled.push_back(r.text); });
  draw::MsgBox("captured");
  // The handler refers to a local vector, so it has to be removed before the test ends.
  draw::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(handled, Log{"captured"});
  EXPECT_EQ(driver->boxes.size(), 1u);
}

// A window that took the input from the layer, as the race platform does.
struct StandInOwner : sys::EventSink {
  Log keys;
  void KeyDown(int k, int) override { keys.push_back("down " + std::to_string(k)); }
  void KeyUp(int k, int) override { keys.push_back("up " + std::to_string(k)); }
};

// While the box is up the layer must be the sink, or the Return key would go to the other owner
// and the box would never close. Afterwards the owner gets its place back without having seen that
// key.
TEST_F(Ui, AModalShownWhileAnotherOwnerHoldsTheInputTakesItAndGivesItBack) {
  frmAll w(log);
  w.Show();
  StandInOwner owner;
  sys::SetEventSink(&owner);
  sys::EventSink* during = nullptr;
  // Nothing answers the box automatically, so it is the posted Return that closes it and lets
  // MsgBox return.
  driver->answer_boxes = false;
  driver->on_box = [&](Window&, const std::string&) {
    during = sys::CurrentEventSink();
    // Keys from the window system while the box is up.
    sys::PostEvent({sys::InputEvent::Type::kKeyDown, sys::kVkReturn});
  };
  MsgBox("The race cannot start");
  EXPECT_EQ(during, LayerSink());
  EXPECT_EQ(sys::CurrentEventSink(), &owner);
  // Pumps once more to show that no leftover key reaches the owner after the hand-back.
  sys::PumpEvents();
  EXPECT_TRUE(owner.keys.empty());
  // Once the race has returned, the window that started it takes the input back.
  TakeWindowBack();
  EXPECT_EQ(sys::CurrentEventSink(), LayerSink());
  // The owner is a local, so it must not stay installed, even if the check above failed.
  sys::SetEventSink(LayerSink());
}

// With no driver there is nobody to answer, so the box does not wait: it writes the caption and
// text as one line and returns OK.
TEST_F(Ui, WithoutAWindowOrADriverBoxesGoToTheStandardError) {
  driver.reset();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MsgBox("Nobody is there", 0, "Quarvex"), com::kMsgAnswerOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quarvex: Nobody is there\n");
}

TEST(UiText, Utf8AndWindows1252) {
  // The euro sign becomes 0x80, the accented letter 0xE9 and the opening quotation mark 0x93, one
  // byte each from two or three.
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC \xC3\xA9\xE2\x80\x9C"), "\x80 \xE9\x93");
  EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD\x01"), "");  // no byte for it; control characters are keys
  EXPECT_EQ(Utf8ToAnsi("\xC3"), "");             // cut short
  EXPECT_EQ(AnsiToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
}

}  // namespace
}  // namespace qv::ui::test

namespace qv::ui::test {
namespace {

// Image gives the persistent layer and Shown gives what is on the screen, including drawing made
// with AutoRedraw off. The steps build on each other, comparing both layers with a blank snapshot
// as AutoRedraw is switched off and on.
TEST_F(Ui, TheTwoDrawingLayersOfPictureBoxesAndWindows) {
  frmAll w(log);
  w.Show();
  PictureBox& v = w.MainView;
  v.ForeColor = draw::RGB(255, 255, 255);
  v.FontSize = 14;
  v.Cls();
  // Taken after Cls with the final colours and font, as the reference for an empty box.
  const draw::Image blank = v.Image();
  auto differs = [](const draw::Image& a, const draw::Image& b) { return a.pixels != b.pixels; };
  // AutoRedraw off: printing shows on the screen layer only, and Cls clears just that layer.
  v.surface().AutoRedraw = false;
  v.Print("Lap 1");
  EXPECT_FALSE(differs(v.Image(), blank));
  EXPECT_TRUE(differs(v.surface().Shown(), blank));
  v.Cls();
  EXPECT_FALSE(differs(v.surface().Shown(), blank));
  // Covered (the window hidden and shown again) or redrawn: the layer is lost.
  v.Print("Lap 2");
  // Hiding and showing stands for being covered by another window: the screen layer is not
  // restored.
  w.Hide();
  w.Show();
  EXPECT_FALSE(differs(v.surface().Shown(), blank));
  v.Print("Lap 3");
  v.Refresh();
  EXPECT_FALSE(differs(v.surface().Shown(), blank));
  // AutoRedraw on: printing goes into the persistent image and stays over a redraw.
  v.surface().AutoRedraw = true;
  v.Print("Lap 4");
  const draw::Image kept = v.Image();
  EXPECT_TRUE(differs(kept, blank));
  v.Refresh();
  // The redraw rebuilds the screen from the persistent image, so the printed text survives, unlike
  // with AutoRedraw off.
  EXPECT_FALSE(differs(v.surface().Shown(), kept));
  // Screen-layer drawing over persistent drawing; Cls with AutoRedraw on clears both.
  v.surface().AutoRedraw = false;
  v.surface().hDC().FillRect(0, 0, 10, 10, draw::RGB(255, 0, 0));
  // Pixels are stored with alpha in the top byte, then red, green and blue, so opaque red is
  // 0xFFFF0000.
  EXPECT_EQ(v.surface().Shown().At(5, 5), 0xFFFF0000u);
  // The same pixel of the persistent image is unchanged, because the rectangle went to the screen
  // layer.
  EXPECT_EQ(v.Image().At(5, 5), kept.At(5, 5));
  v.surface().AutoRedraw = true;
  v.Cls();
  EXPECT_FALSE(differs(v.surface().Shown(), blank));
  // Cls comes back to the picture when there is one.
  draw::Image art(200, 120, 0xFF204060u);
  v.surface().SetPicture(art);
  v.Print("x");
  v.Cls();
  // Cls removes the printed text but restores the picture's pixels, not the blank background.
  EXPECT_EQ(v.Image().pixels, art.pixels);
  // The window's own surface has the same two layers, drawn under its controls.
  w.surface().AutoRedraw = false;
  w.surface().hDC().FillRect(0, 0, 4, 4, draw::RGB(0, 255, 0));
  EXPECT_EQ(w.surface().Shown().At(1, 1), 0xFF00FF00u);
  // The green square is on the window's screen layer only, so the refresh that follows removes it.
  EXPECT_NE(w.surface().GetImage().At(1, 1), 0xFF00FF00u);
  w.Refresh();
  EXPECT_NE(w.surface().Shown().At(1, 1), 0xFF00FF00u);
}

}  // namespace
}  // namespace qv::ui::test
