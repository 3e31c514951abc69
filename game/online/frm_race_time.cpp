/*
 * Runs the records window as one modal sequence. ShowRaceTime makes a fresh window, Form_Load
 * paints the title with the page area parked out of sight, and the first Form_Activate calls
 * InsRecord, which waits for the web reply while still pumping window events. InsRecord then shows
 * the reply, fills the boxes and renders the lap lines into a picture that the panel's toggle
 * reuses. RaceResults has to stay intact until InsRecord returns, because both the request and the
 * panel are read from it. Handlers can run during a wait, so posted_, post_done_ and
 * browser_.Busy() guard against re-entry.
 */
#include "game/online/frm_race_time.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>

#include "game/data/drawing_helpers.h"
#include "game/data/mod_declare_var.h"
#include "game/online/record_string.h"
#include "game/online/web_requests.h"
#include "platform/sys/numeric.h"

namespace qv::online {

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kBrowserTop = 56;
constexpr int kBrowserOutOfSight = 1000;
constexpr int kPanelStep = 300;

std::string LapText(const qv::game::LapTime& t) {
  return std::to_string(t.H) + ":" + qv::Str(t.M) + ":" + qv::Str(t.S) + ":" + qv::Str(t.Ms);
}

}  // namespace

frmRaceTime::frmRaceTime(std::function<void(bool)> set_container_visible)
    : Window("frmRaceTime"), set_container_visible_(std::move(set_container_visible)), view_(780, 490) {
  Caption = "Race Time";
  Border = qv::ui::WindowBorder::kNone;
  ControlBox = false;
  MaxButton = false;
  CentreOnScreen = true;
  BackColor = qv::draw::RGB(0, 0, 0);
  ForeColor = qv::draw::RGB(255, 255, 255);
  Move(0, 0, kWidth, kHeight);

  picTitle.BackColor = qv::draw::RGB(0, 0, 0);
  picTitle.Move(0, 0, kWidth, 40);
  lblWait.Caption = "Just Moment Please ";
  lblWait.ForeColor = qv::draw::RGB(255, 255, 255);
  lblWait.BackTransparent = true;
  lblWait.FontName = "Tahoma";
  lblWait.FontSize = 20.25f;
  lblWait.FontBold = true;
  lblWait.Alignment = 2;
  lblWait.Move(0, 270, kWidth, 40);
  // The area has the same 780 by 490 size as view_, so mouse positions go to view_.Click without
  // scaling.
  WebBrowser1.Move(10, kBrowserTop, 780, 490);
  WebBrowser1.Picture = [this]() -> const qv::draw::Image* { return &view_.Render().image(); };
  WebBrowser1.MouseDown = [this](int button, int, float x, float y) {
    // WaitForBrowser pumps events, so a second click can arrive while the first link is still
    // loading; it is ignored instead of starting another request inside the first.
    if (button != qv::sys::kLeftButton || browser_.Busy()) return;
    if (std::optional<std::string> link = view_.Click(int(x), int(y))) {
      browser_.Navigate(*link, qv::net::kPageReplyCap);
      WaitForBrowser();
      view_.Show(browser_.Reply());
    }
  };
  WebBrowser1.KeyDown = [this](int& key, int) {
    switch (key) {
      case qv::sys::kVkUp: view_.Scroll(-20); break;
      case qv::sys::kVkDown: view_.Scroll(20); break;
      case qv::sys::kVkPrior: view_.Scroll(-(view_.height() - 20)); break;
      case qv::sys::kVkNext: view_.Scroll(view_.height() - 20); break;
      default: break;
    }
  };

  // The lap panel: closed at first, with no border.
  picProp.BackColor = qv::draw::RGB(0, 0, 0);
  picProp.ForeColor = qv::draw::RGB(255, 255, 255);
  picProp.BorderStyle = 0;
  picProp.Move(0, 40, kWidth, kPanelClosedHeight);
  static const char* const kLabels[6] = {"Race n.:", "Position:", "Distance:", "Tot. Time:", "Avg. Speed:", "Max Speed:"};
  qv::ui::Label* labels[6] = {&lblProp0, &lblProp1, &lblProp2, &lblProp3, &lblProp4, &lblProp5};
  for (int i = 0; i < 6; ++i) {
    qv::ui::Label& l = *labels[i];
    l.Caption = kLabels[i];
    l.ForeColor = qv::draw::RGB(255, 255, 255);
    l.BackTransparent = true;
    // Rows are 30 apart: row 5 has its label at 166 and its box from 163 to 185. All of them lie
    // below the closed panel's height of 2 and come into view when the panel grows to 302.
    l.Move(480, 16 + i * 30, 110, 18);
    qv::ui::TextBox& t = Text1(i);
    t.Locked = true;
    t.Move(596, 13 + i * 30, 180, 22);
  }
  cmdOpenClose.Caption = "View Laps";
  cmdOpenClose.Move(692, 8, 96, 24);
  cmdOpenClose.Click = [this] { cmdOpenClose_Click(); };
  cmdClose.Caption = "Close";
  // Stays disabled until the post is over: the wait inside InsRecord pumps events, and a click
  // then would unload the window in the middle of it.
  cmdClose.Enabled = false;
  cmdClose.Move(692, 560, 96, 28);
  cmdClose.Click = [this] { cmdClose_Click(); };

  Form_Load = [this] {
    if (set_container_visible_) set_container_visible_(false);
    qv::ui::DoEvents();
    DropShadow = true;
    Opacity = 178;
    // 1000 is below the 600 high window, so the wait label is what shows until InsRecord moves the
    // area back to 56, where it covers the label.
    WebBrowser1.Top = kBrowserOutOfSight;
    qv::ui::DoEvents();
    qv::draw::PictureBox& title = picTitle.surface();
    title.AutoRedraw = true;
    modDeclareVar::PrintGlowText(title, qv::CInt(picTitle.Width / 2.0 - 100), 0, "All Records of the Race.", 83, 83, 255,
                                 1, 0.69f, 2, {1, 1, 1, 1, 1, 1, 1, 1}, 18, 0);
  };
  Form_Activate = [this] {
    // One post per opening: an activation after a box or another window closed over this one
    // posts nothing (it would send a record of zeros).
    if (!posted_) {
      // Set before InsRecord, not after, since an activation can arrive while InsRecord pumps
      // events and would otherwise post again.
      posted_ = true;
      // The destructor runs whether InsRecord returns or throws, so the results are cleared and
      // post_done_ is set either way, but not before InsRecord has finished reading RaceResults.
      struct Done {
        frmRaceTime& w;
        ~Done() {
          modDeclareVar::RaceResults = {};
          w.post_done_ = true;
        }
      } done{*this};
      InsRecord();
    }
    WebBrowser1.SetFocus();
    // An activation nested in the running post finds post_done_ still false and leaves the button
    // disabled.
    if (post_done_) cmdClose.Enabled = true;
  };
  Form_QueryUnload = [this](int& /*cancel*/, int /*mode*/) {
    if (set_container_visible_) set_container_visible_(true);
  };
}

frmRaceTime::~frmRaceTime() { browser_.Stop(); }

// i must be 0 to 5; the index is not checked.
qv::ui::TextBox& frmRaceTime::Text1(int i) {
  qv::ui::TextBox* boxes[6] = {&Text10, &Text11, &Text12, &Text13, &Text14, &Text15};
  return *boxes[i];
}

void frmRaceTime::WaitForBrowser() {
  while (browser_.Busy()) {
    browser_.Poll(1);
    qv::ui::DoEvents();
  }
}

std::string frmRaceTime::GetRecordString() const {
  using namespace modDeclareVar;
  RecordFields f;
  f.nick = NickName;
  const int car = NCar[0];
  // Index 0 is the player. With a car number outside Vehicles the name keeps its default, while
  // vehicle_index still carries the number as it is.
  if (car >= 0 && car < int(Vehicles.size())) f.vehicle_name = Vehicles[size_t(car)].NameCar;
  f.date = Today();
  f.result = RaceResults[0];
  f.num_pilot = NumPilot;
  f.vehicle_index = car;
  f.cur_race = CurRace;
  return RecordString(f);
}

void frmRaceTime::InsRecord() {
  using namespace modDeclareVar;
  // Lets a request that is still running finish, so that Navigate starts on an idle client.
  WaitForBrowser();
  browser_.Navigate(NewRecordUrl(WebBase, GetRecordString()), qv::net::kPageReplyCap);
  ++posts_;
  WaitForBrowser();
  const qv::net::HttpReply& reply = browser_.Reply();
  // A service that cannot be reached, stalls or fails shows its reason in the view.
  if (!reply.ok) std::fprintf(stderr, "Race record not posted: %s\n", reply.reason.c_str());
  view_.Show(reply);
  WebBrowser1.Top = kBrowserTop;
  Cls();
  const qv::game::RaceResult& r = RaceResults[0];
  // CurRace counts from 0: race 0 is shown as 1.
  Text1(0).SetText(std::to_string(CurRace + 1));
  Text1(1).SetText(std::to_string(r.Position));
  // Shown in thousandths of the stored unit: 12500 gives 12.5.
  Text1(2).SetText(qv::StrDouble(double(r.Distance) / 1000.0));
  // The lap lines go into the panel's persistent picture, at the height of the open panel, so
  // that they show whenever it is opened.
  qv::draw::PictureBox lines(picProp.Width, OpenPanelHeight());
  lines.BackColor = picProp.BackColor;
  lines.ForeColor = picProp.ForeColor;
  lines.FontName = picProp.FontName;
  lines.FontSize = picProp.FontSize;
  lines.FontBold = picProp.FontBold;
  lines.Cls();
  qv::draw::PictureBox& own = surface();
  // Entry 0 of Laps is not printed. The smaller bound wins: NLap 5 with 4 entries prints laps 1 to
  // 3, and an empty Laps gives -1, so the loop does not run.
  const int last = std::min<int>(r.NLap, int(r.Laps.size()) - 1);
  for (int i = 1; i <= last; ++i) {
    const std::string line = "Lap " + std::to_string(i) + " = " + LapText(r.Laps[size_t(i)]);
    own.Print(line);
    lines.Print(line);
  }
  lap_picture_ = lines.GetImage();
  ShowLapPicture();
  Text1(3).SetText(LapText(r.Total));
  Text1(4).SetText(qv::Str(r.AvgSpeed));
  Text1(5).SetText(qv::Str(r.TopSpeed));
}

// BorderStyle doubles as the open flag, so it must change together with the height: 2 grows to 302
// and shrinks back to 2.
void frmRaceTime::cmdOpenClose_Click() {
  if (picProp.BorderStyle) {
    picProp.BorderStyle = 0;
    picProp.Height -= kPanelStep;
  } else {
    picProp.BorderStyle = 1;
    picProp.Height += kPanelStep;
  }
  ShowLapPicture();
}

// Gives the same answer in both states: 2 + 300 when closed, 302 as it is when open.
int frmRaceTime::OpenPanelHeight() const { return picProp.Height + (picProp.BorderStyle ? 0 : kPanelStep); }

void frmRaceTime::ShowLapPicture() {
  qv::draw::PictureBox& panel = picProp.surface();
  // Before InsRecord has drawn the laps there is no picture, and the panel is just cleared.
  if (!lap_picture_.Empty()) panel.SetPicture(lap_picture_);
  panel.AutoRedraw = true;
  panel.Cls();
  panel.AutoRedraw = false;
}

void frmRaceTime::cmdClose_Click() { Unload(); }

namespace {
// Never destroyed: the window may outlive the window layer's own state at the program's exit.
std::unique_ptr<frmRaceTime>& Current() {
  static auto* holder = new std::unique_ptr<frmRaceTime>();
  return *holder;
}
}  // namespace

void ShowRaceTime(const std::function<void(bool)>& set_container_visible) {
  std::unique_ptr<frmRaceTime>& w = Current();
  // Shown already (its loop runs further down): nothing new opens.
  if (w && w->Loaded()) return;
  // The window of the previous opening is destroyed here, not when it closes; until then
  // LastRaceTime still returns it.
  w = std::make_unique<frmRaceTime>(set_container_visible);
  w->Show(qv::ui::kModal);
}

void UnloadRaceTime() {
  // Unloads without emptying the holder, so the object remains.
  if (std::unique_ptr<frmRaceTime>& w = Current(); w && w->Loaded()) w->Unload();
}

frmRaceTime* LastRaceTime() { return Current().get(); }

}  // namespace qv::online
