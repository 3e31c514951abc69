/*
 * Builds the start window's controls, runs its numbered start-up steps, and carries the player's
 * choices between the controls and the shared state in modDeclareVar. The constructor lays out
 * five pages and the menu; Form_LoadSteps then reads pictures, vehicles, tracks and settings, in
 * an order where later steps use what earlier ones set. From then on handlers write choices to the
 * shared state, and some set another control whose own handler carries on the work. StartRace
 * saves the settings, closes the preview and hands over to the RunRace seam. The flags ready_,
 * racing_ and settings_read_ hold back early menu clicks, a second race, and a save before the
 * settings were read.
 */
#include "game/frontend/set_up.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "game/data/drawing_helpers.h"
#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/mesh_helpers.h"
#include "game/engine/mod_get_drv.h"
#include "game/frontend/garage.h"
#include "game/frontend/preview.h"
#include "game/frontend/vehicle_page.h"
#include "game/race/track_path.h"
#include "game/sound/game_file.h"
#include "platform/com/dispatch.h"
#include "platform/draw/bmp.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/clock.h"
#include "platform/sys/error.h"
#include "platform/sys/events.h"
#include "platform/sys/paths.h"
#include "platform/sys/random.h"

namespace qv::game {

namespace v = modDeclareVar;
using qv::Int;
using qv::Long;
using qv::Single;
namespace ui = qv::ui;

namespace {

// Set at the end of the constructor, once the pages are built. The destructor clears it only if it
// still points to the window being destroyed, so a newer window stays registered.
SetUp* g_instance = nullptr;

constexpr int kContainerW = 1024, kContainerH = 608;
const ui::ColorRef kWhite = qv::draw::RGB(255, 255, 255);

struct MenuPlace {
  const char* caption;
  int left, top;
};
// The position in this table is the menu index that imgMainMenu_Click receives: 0 to 4 are also
// page numbers, 5 shows the records, 7 starts the race and 8 closes the window.
constexpr MenuPlace kMenu[9] = {
    {"Main", 16, 344},         {"Select Vehicle", 112, 392}, {"Select Race", 216, 440},
    {"Connection  Net", 744, 392}, {"Options", 536, 488},    {"All Records", 320, 488},
    {"Help", 640, 440},        {"Start Race", 424, 544},     {"Exit Race", 840, 344},
};

// The option buttons: k, caption, page (-1 the hidden frame), place on the page.
struct OptionPlace {
  int k;
  const char* caption;
  int page, x, y;
};
// The number k indexes Menu and LabMnu and is the case number in Menu_Click and ShowOption, so a
// new row needs a case in both. Number 6 is not free: LabMnu[6] is the lap count on page 2.
constexpr OptionPlace kOptions[] = {
    {0, "Video Mode", 4, 40, 50},      {2, "Nebbia", -1, 8, 20},        {7, "Gear Type", 1, 40, 60},
    {9, "Sfondo  Cielo", -1, 8, 46},   {10, "Condizioni", -1, 8, 72},   {11, "Mirror View", 0, 40, 84},
    {12, "Quality", 0, 40, 114},       {13, "Detail Race", 0, 40, 54},  {14, "Profon. Nebbia", -1, 8, 98},
};

std::string Two(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

qv::draw::Image LoadArt(const std::string& name) {
  const auto path = qv::sys::ResolvePath(qv::sys::GameFolder(), name);
  try {
    return qv::draw::LoadBmp(path);
  } catch (const qv::Error& e) {
    // The error is thrown again with its number kept and the picture's name added, so that the
    // start-up message tells which file is at fault.
    throw qv::Error(e.number(), "The picture " + name + " cannot be loaded: " + e.what());
  }
}

// A GDI colour &H00BBGGRR as a canvas colour.
ui::ColorRef Gdi(Long c) { return static_cast<ui::ColorRef>(c) & 0xFFFFFFu; }

// The index is clamped to the vehicle table: -1 gives the name of vehicle 0, and 120 that of
// vehicle 100.
std::string NameOf(int n) { return qv::sys::TrimBlanks(v::Vehicles[size_t(std::clamp(n, 0, 100))].NameCar); }

}  // namespace

// Keeps the window system's close request while the start-up runs; everything else goes on
// to the window layer (a modal window shown meanwhile takes its input as usual).
class SetUp::CloseKeeper : public qv::sys::EventSink {
 public:
  explicit CloseKeeper(qv::sys::EventSink* next) : next_(next) {}
  void KeyDown(int k, int s) override {
    if (next_) next_->KeyDown(k, s);
  }
  void KeyUp(int k, int s) override {
    if (next_) next_->KeyUp(k, s);
  }
  void MouseDown(int b, int s, int x, int y) override {
    if (next_) next_->MouseDown(b, s, x, y);
  }
  void MouseUp(int b, int s, int x, int y) override {
    if (next_) next_->MouseUp(b, s, x, y);
  }
  void MouseMove(int b, int s, int x, int y) override {
    if (next_) next_->MouseMove(b, s, x, y);
  }
  void CloseRequested() override {
    // A modal window shown by the start-up (the login) closes as usual.
    if (ui::ActiveWindow() && ui::ActiveWindow() != SetUp::Instance() && next_) {
      next_->CloseRequested();
      return;
    }
    // Only noted here. Form_LoadSteps looks at the flag after its last step and unloads the window
    // then, when nothing is half built.
    asked = true;
  }
  bool asked = false;

 private:
  // Not owned; it is the sink that was current when the start-up began, and it may be null, so the
  // forwarding methods test it.
  qv::sys::EventSink* next_;
};

SetUp* SetUp::Instance() { return g_instance; }

SetUp::SetUp(StartWindowSeams seams) : Window("SetUp"), seams_(std::move(seams)) {
  Caption = "Quarvex NET - 2007";
  IsMain = true;
  State = ui::WindowState::kMaximized;
  Border = ui::WindowBorder::kFixedSingle;
  MaxButton = false;
  BackColor = qv::draw::RGB(0, 0, 0);
  Move(0, 0, 1024, 768);
  picImg.Visible = false;
  picImg.Move(0, 0, 1024, 768);
  ImageA.Visible = ImageB.Visible = false;
  picContainer.Move(0, 0, kContainerW, kContainerH);
  picContainer.BackColor = qv::draw::RGB(0, 0, 0);
  BuildPages();
  vehicle_page_ = std::make_unique<VehiclePage>(*this);
  grand_prix_ = std::make_unique<GrandPrixPanel>(*this);
  TimerView.SetInterval(10);
  // The timer gets its interval here but stays off until the last start-up step, so no tick
  // arrives while pages and shared state are still being filled.
  TimerView.SetEnabled(false);
  Form_Load = [this] { Form_LoadSteps(); };
  Form_QueryUnload = [this](int& cancel, int) {
    cancel = 0;
    Form_QueryUnloadSteps();
  };
  g_instance = this;
  // Seams may be left empty; each one is tested before it is called, here and in the start-up, the
  // menu, the race and the close.
  if (seams_.BuildConnectionPage) seams_.BuildConnectionPage(*this);
}

SetUp::~SetUp() {
  if (g_instance == this) g_instance = nullptr;
}

ui::Label& SetUp::AddLabel(ui::Control* page, const std::string& caption, int x, int y, int w, int h) {
  auto& l = Add<ui::Label>("Label", -1, page);
  l.Caption = caption;
  l.ForeColor = kWhite;
  l.BackTransparent = true;
  // A width of 0 or less is worked out from the text at 7 pixels a character plus 8: "Lap:" would
  // get 4 * 7 + 8 = 36.
  l.Move(x, y, w > 0 ? w : int(caption.size()) * 7 + 8, h);
  return l;
}

// Creates the controls in drawing order: the pages first and the menu buttons last, so that the
// buttons lie on top. Starting values are set before a control's handler is attached where the two
// stand together, so laying out the window does not write to the shared state.
void SetUp::BuildPages() {
  for (int i = 0; i < 5; ++i) {
    auto& p = Add<ui::PictureBox>("picView", i, &picContainer);
    p.Move(0, 0, kContainerW, kContainerH);
    p.BackColor = qv::draw::RGB(0, 0, 0);
    p.surface().AutoRedraw = true;
    p.Visible = i == 0;
    p.MouseMove = [this](int, int, float, float) { picView_MouseMove(); };
    picView[size_t(i)] = &p;
  }
  auto styled = [](ui::Control& c) {
    c.ForeColor = kWhite;
    c.BackTransparent = true;
  };
  auto check = [&](ui::Control* page, const char* name, int index, const std::string& caption, int x, int y, int w) {
    auto& c = Add<ui::CheckBox>(name, index, page);
    c.Caption = caption;
    styled(c);
    c.Move(x, y, w, 20);
    return &c;
  };
  auto combo = [&](ui::Control* page, const char* name, int index, int x, int y, int w,
                   std::initializer_list<std::string> items) {
    auto& c = Add<ui::ComboBox>(name, index, page);
    c.Move(x, y, w, 21);
    for (const auto& s : items) c.AddItem(s);
    return &c;
  };
  ui::PictureBox& p0 = *picView[0];
  ui::PictureBox& p1 = *picView[1];
  ui::PictureBox& p2 = *picView[2];
  ui::PictureBox& p3 = *picView[3];
  ui::PictureBox& p4 = *picView[4];

  // Page 0 "Main".
  AddLabel(&p0, "Select Race Details", 40, 20, 200);
  AddLabel(&p0, "Select Race Tools", 380, 20, 200);
  AddLabel(&p0, "Select Your Game Control", 700, 20, 250);
  fraHidden = &Add<ui::Frame>("fraHidden", -1, &p0);
  fraHidden->Move(380, 150, 250, 180);
  fraHidden->Visible = false;
  chkSound[0] = check(&p0, "chkSound", 0, "Background Music", 40, 160, 260);
  chkSound[2] = check(&p0, "chkSound", 2, "Only Music: Formula (Brannock) - Torlesk", 40, 186, 320);
  chkSound[2]->SetValue(1);
  chkStrum[0] = check(&p0, "chkStrum", 0, "Tools Speed/RPM", 380, 50, 200);
  chkStrum[1] = check(&p0, "chkStrum", 1, "Race Map", 380, 76, 200);
  chkStrum[2] = check(&p0, "chkStrum", 2, "Lap/Pos/Time", 380, 102, 200);
  for (int i = 0; i < 2; ++i) {
    auto& img = Add<ui::ImageControl>("imgKeyJoy", i, &p0);
    img.Move(700, 46 + i * 112, 160, 100);
    imgKeyJoy[size_t(i)] = &img;
    chkKeyJoy[size_t(i)] = check(&p0, "chkKeyJoy", i, i == 0 ? "Keyboard" : "Joystick", 870, 86 + i * 112, 120);
  }
  for (int i = 0; i < 2; ++i) {
    auto& o = Add<ui::OptionButton>("optMemory", i, fraHidden);
    o.Caption = i == 0 ? "Video Memory" : "System Memory";
    o.Move(130, 130 + i * 22, 110, 20);
    o.Enabled = false;
    optMemory[size_t(i)] = &o;
  }
  optMemory[0]->SetValue(true);

  // Page 1 "Select Vehicle": the vehicle choice comes with the preview.
  AddLabel(&p1, "Change Color Car", 40, 20, 200);
  AddLabel(&p1, "Diagram Gear:", 380, 20, 200);

  // Option buttons and their captions.
  for (const OptionPlace& o : kOptions) {
    // Page -1 puts the button into fraHidden, which is invisible; its option still has a caption
    // label for ShowOption to fill.
    ui::Control* page = o.page < 0 ? static_cast<ui::Control*>(fraHidden) : picView[size_t(o.page)];
    auto& b = Add<ui::Button>("Menu", o.k, page);
    b.Caption = o.caption;
    b.Move(o.x, o.y, 110, 24);
    const int k = o.k;
    b.Click = [this, k] { Menu_Click(Int(k)); };
    Menu[size_t(k)] = &b;
    auto& l = Add<ui::Label>("LabMnu", o.k, page);
    styled(l);
    l.Move(o.x + 120, o.y + 4, 120, 16);
    LabMnu[size_t(k)] = &l;
  }

  // Page 2 "Select Race".
  PicMap = &Add<ui::PictureBox>("PicMap", -1, &p2);
  PicMap->Move(8, 8, 417, 329);
  PicMap->BackColor = qv::draw::RGB(0, 0, 0);
  PicMap->surface().AutoRedraw = true;
  picNameRace = &Add<ui::PictureBox>("picNameRace", -1, &p2);
  picNameRace->Move(436, 8, 420, 40);
  picNameRace->BackColor = qv::draw::RGB(0, 0, 0);
  picNameRace->surface().AutoRedraw = true;
  AddLabel(&p2, "Race Type:", 436, 56, 80);
  cmbPlayRace = combo(&p2, "cmbPlayRace", -1, 520, 54, 130,
                      {"SINGLE", "TIME TRIAL", "GP 800 (n/a)", "GP 1600 (n/a)", "GP 5000 (n/a)"});
  cmbPlayRace->Click = [this] { cmbPlayRace_Click(); };
  HScroll2 = &AddScrollBar("HScroll2", false, -1, &p2);
  HScroll2->Move(436, 82, 300, 17);
  HScroll2->Change = [this] { HScroll2_Change(); };
  HScroll2->Scroll = [this] { HScroll2_Change(); };
  AddLabel(&p2, "Lap:", 436, 108, 34);
  for (int i = 0; i < 2; ++i) {
    auto& b = Add<ui::Button>("cmdLap", i, &p2);
    b.Caption = i == 0 ? "-" : "+";
    b.Move(i == 0 ? 472 : 534, 104, 24, 22);
    b.Click = [this, i] { cmdLap_Click(Int(i)); };
    cmdLap[size_t(i)] = &b;
  }
  lblLap = &AddLabel(&p2, "", 500, 108, 30);
  lblLap->Alignment = 2;
  // The map's legend.
  {
    auto square = [&](int y, ui::ColorRef c, const char* text) {
      auto& s = Add<ui::Label>("Label", -1, &p2);
      s.BackColor = c;
      s.Move(872, y + 3, 10, 10);
      AddLabel(&p2, text, 888, y, 120);
    };
    square(8, qv::draw::RGB(255, 0, 0), "Start");
    square(26, qv::draw::RGB(10, 10, 255), "Finish");
    square(44, qv::draw::RGB(192, 0, 192), "Check Point");
    AddLabel(&p2, "Traffic:", 872, 66, 64);
    AddLabel(&p2, "no", 940, 66, 60);
    AddLabel(&p2, "Lap:", 872, 84, 64);
    // Made by hand because 6 has no row in kOptions. It shows the lap count, written by
    // cmdLap_Click, HScroll2_Change and the start-up.
    auto& l6 = Add<ui::Label>("LabMnu", 6, &p2);
    styled(l6);
    l6.Move(940, 84, 60, 16);
    LabMnu[6] = &l6;
    AddLabel(&p2, "Type:", 872, 102, 64);
    LabCT = &AddLabel(&p2, "", 940, 102, 76);
    AddLabel(&p2, "Road:", 872, 120, 64);
    LabAT = &AddLabel(&p2, "", 940, 120, 76);
    AddLabel(&p2, "Len. Km:", 872, 138, 64);
    lblLeng = &AddLabel(&p2, "", 940, 138, 76);
  }
  // Opponents, traffic, power, damage.
  AddLabel(&p2, "Opponent:", 436, 140, 110);
  cmbOppTraf[0] = combo(&p2, "cmbOppTraf", 0, 560, 138, 110, {});
  AddLabel(&p2, "Traffic:", 436, 166, 110);
  cmbOppTraf[1] = combo(&p2, "cmbOppTraf", 1, 560, 164, 110, {});
  // Both lists get eleven entries, so the entry's position equals the number it shows.
  // cmbOppTraf_Click turns that position into LastOpp or LastTraffic.
  for (int i = 0; i <= 10; ++i) {
    cmbOppTraf[0]->AddItem(i == 0 ? "00-No Opp" : i == 10 ? "10-Max Opp" : Two(i));
    cmbOppTraf[1]->AddItem(i == 0 ? "00-No Traff" : i == 10 ? "10-Max Traff" : Two(i));
  }
  for (int i = 0; i < 2; ++i) cmbOppTraf[size_t(i)]->Click = [this, i] { cmbOppTraf_Click(Int(i)); };
  AddLabel(&p2, "Power Opponent:", 436, 192, 120);
  cmbPowerOpp = combo(&p2, "cmbPowerOpp", -1, 560, 190, 110,
                      {"01 - Min", "02", "03 - Med", "04", "05 - Max", "06 - Impossible"});
  cmbPowerOpp->Click = [this] { cmbPowerOpp_Click(); };
  AddLabel(&p2, "Type Vehicle Opponent/Traffic:", 436, 218, 190);
  cmbTypeVehicle = combo(&p2, "cmbTypeVehicle", -1, 630, 216, 100, {"Car & Moto", "Only Moto", "Only Car"});
  cmbTypeVehicle->Click = [this] { cmbTypeVehicle_Click(); };
  AddLabel(&p2, "End Race for Damege:", 436, 244, 150);
  cmbMaxDamage = combo(&p2, "cmbMaxDamage", -1, 630, 242, 100, {"None", "Min", "Med", "Max"});
  cmbMaxDamage->Click = [this] { cmbMaxDamage_Click(); };
  // The opponents' slots, between the arms of the menu.
  AddLabel(&p2, "List Opponent Car:", 292, 346, 140);
  lstOppCar = &Add<ui::ListBox>("lstOppCar", -1, &p2);
  lstOppCar->Move(292, 364, 150, 70);
  lstOppCar->Click = [this] { lstOppCar_Click(); };
  AddLabel(&p2, "Car:", 450, 346, 40);
  cmbChangeOppCar = combo(&p2, "cmbChangeOppCar", -1, 490, 344, 140, {});
  cmbChangeOppCar->Click = [this] { cmbChangeOppCar_Click(); };
  AddLabel(&p2, "Moto:", 450, 372, 40);
  cmbChangeOppMoto = combo(&p2, "cmbChangeOppMoto", -1, 490, 370, 140, {});
  cmdAllCar = &Add<ui::Button>("cmdAllCar", -1, &p2);
  cmdAllCar->Caption = "All Vehicle";
  cmdAllCar->Move(490, 398, 140, 24);
  cmdAllCar->Click = [this] { cmdAllCar_Click(); };
  // Police.
  AddLabel(&p2, "Police Pursuit", 750, 160, 140);
  chkActivePolice = check(&p2, "chkActivePolice", -1, "Police Active", 750, 178, 160);
  chkActivePolice->Click = [this] { chkActivePolice_Click(); };
  fraPoliceActive = &Add<ui::Frame>("fraPoliceActive", -1, &p2);
  fraPoliceActive->Move(750, 198, 266, 140);
  fraPoliceActive->BackColor = qv::draw::RGB(24, 24, 32);
  fraPoliceActive->ForeColor = kWhite;
  // The frame starts disabled, which keeps the police choices out of reach until
  // chkActivePolice_Click enables it.
  fraPoliceActive->Enabled = false;
  AddLabel(fraPoliceActive, "Car :", 8, 18, 50);
  cmbPoliceQta = combo(fraPoliceActive, "cmbPoliceQta", -1, 60, 16, 60, {"01", "02", "03", "04", "05", "06", "07"});
  cmbPoliceQta->Click = [this] { cmbPoliceQta_Click(); };
  AddLabel(fraPoliceActive, "Power:", 130, 18, 50);
  cmbPolicePower = combo(fraPoliceActive, "cmbPolicePower", -1, 180, 16, 80,
                         {"01 - Min", "02", "03", "04 - Mid", "05", "06", "07", "08 - Max"});
  cmbPolicePower->Click = [this] { v::Police.Power = Int(cmbPolicePower->ListIndex()); };
  AddLabel(fraPoliceActive, "Type:", 8, 44, 50);
  cmbTypePolice = combo(fraPoliceActive, "cmbTypePolice", -1, 60, 42, 100, {"Italian", "USA", "Italian/USA"});
  cmbTypePolice->Click = [this] { v::Police.TypePolice = Int(cmbTypePolice->ListIndex()); };
  chkHelicopter = check(fraPoliceActive, "chkHelicopter", -1, "With Helicopter", 8, 68, 160);
  chkHelicopter->SetValue(1);
  chkHelicopter->Click = [this] { v::Police.Helicopter = chkHelicopter->Value() ? -1 : 0; };
  AddLabel(fraPoliceActive, "Max Checkpoint Block for end Race:", 8, 94, 200);
  cmbMulte = combo(fraPoliceActive, "cmbMulte", -1, 200, 112, 60, {});
  for (int i = 1; i <= 10; ++i) cmbMulte->AddItem(Two(i));
  cmbMulte->AddItem("99");
  cmbMulte->Click = [this] { cmbMulte_Click(); };

  // Page 3 "Connection  Net": laid out here, its handlers come with the online play.
  AddLabel(&p3, "Pilot Name:", 40, 24, 90);
  lblNickName = &Add<ui::Label>("lblNickName", -1, &p3);
  styled(*lblNickName);
  lblNickName->FontSize = 14;
  lblNickName->FontBold = true;
  lblNickName->Move(136, 18, 300, 26);
  txtLog = &Add<ui::TextBox>("txtLog", -1, &p3);
  txtLog->Move(40, 56, 600, 220);
  txtLog->MultiLine = true;
  txtLog->Locked = true;
  txtLog->VerticalScrollBar = true;
  txtLog->BorderStyle = 0;
  txtLog->BackColor = qv::draw::RGB(0, 0, 0);
  txtLog->ForeColor = kWhite;
  txtLog->FontBold = true;
  txtMessage = &Add<ui::TextBox>("txtMessage", -1, &p3);
  txtMessage->Move(40, 288, 480, 22);
  txtMessage->MaxLength = 22;
  cmdSend = &Add<ui::Button>("cmdSend", -1, &p3);
  cmdSend->Caption = "Send";
  cmdSend->Move(530, 288, 110, 22);
  cmdSend->Enabled = false;
  for (int i = 0; i < 2; ++i) {
    auto& b = Add<ui::Button>("cmdConnect", i, &p3);
    b.Caption = i == 0 ? "Connect" : "Diconnect";
    b.Move(700, 56 + i * 34, 140, 26);
    b.Enabled = i == 0;
    cmdConnect[size_t(i)] = &b;
  }

  // Page 4 "Options".
  AddLabel(&p4, "Advanced Options", 40, 20, 200);
  AddLabel(&p4, " View Distance:", 40, 92, 110);
  hscrDistView = &AddScrollBar("hscrDistView", false, -1, &p4);
  hscrDistView->Move(150, 90, 300, 17);
  hscrDistView->SetMin(2500);
  hscrDistView->SetMax(10000);
  hscrDistView->LargeChange = 100;
  // Set before Change is attached, so this starting value does not overwrite DistView; step 32 of
  // the start-up puts the saved distance in.
  hscrDistView->SetValue(3000);
  hscrDistView->Change = [this] { hscrDistView_Change(); };
  hscrDistView->Scroll = [this] { hscrDistView_Change(); };
  lblDistView = &AddLabel(&p4, "", 460, 92, 60);
  for (int i = 0; i < 2; ++i) {
    auto& o = Add<ui::OptionButton>("optShades", i, &p4);
    o.Caption = i == 0 ? "Shades=64 (min)" : "Shades=256 (max)";
    styled(o);
    o.Move(40, 124 + i * 24, 180, 20);
    o.Click = [i] { v::Shades = i == 1 ? 256 : 64; };
    optShades[size_t(i)] = &o;
  }
  chkAO = check(&p4, "chkAO", -1, "Culling Mode", 40, 176, 160);
  chkAO->Click = [this] { v::CullingOn = chkAO->Value() ? -1 : 0; };
  chkSound[1] = check(&p4, "chkSound", 1, "Sound 3D", 40, 202, 160);
  cmdTypeView = &Add<ui::Button>("cmdTypeView", -1, &p4);
  cmdTypeView->Caption = "Type View";
  cmdTypeView->Move(40, 234, 110, 24);
  cmdTypeView->Enabled = false;
  lblTypeView = &AddLabel(&p4, "", 160, 238, 80);

  // Switches that act on mouse-up only.
  for (int i = 0; i < 3; ++i) {
    // This loop has to stay below page 4: chkSound[1] is made there, while its two neighbours are
    // made on page 0. Before that its pointer could not be used.
    chkStrum[size_t(i)]->Click = [this, i] { v::ShowStrum[size_t(i)] = Int(chkStrum[size_t(i)]->Value()); };
    chkSound[size_t(i)]->MouseUp = [this, i](int, int, float, float) { chkSound_MouseUp(Int(i)); };
  }
  for (int i = 0; i < 2; ++i) {
    chkKeyJoy[size_t(i)]->MouseUp = [this, i](int, int, float, float) { chkKeyJoy_MouseUp(Int(i)); };
    imgKeyJoy[size_t(i)]->MouseUp = [this, i](int, int, float, float) { chkKeyJoy_MouseUp(Int(i)); };
  }

  // The menu, above the pages.
  for (int i = 0; i < 9; ++i) {
    auto& b = Add<ui::PictureBox>("picButton", i, &picContainer);
    b.Move(kMenu[i].left, kMenu[i].top, 168, 44);
    b.BackColor = qv::draw::RGB(0, 0, 0);
    b.surface().AutoRedraw = true;
    // Hidden until step 37 has cut the button's background out of the finished page picture.
    b.Visible = false;
    picButton[size_t(i)] = &b;
    auto& img = Add<ui::ImageControl>("imgMainMenu", i, &b);
    img.Move(0, 0, 168, 44);
    img.Stretch = true;
    imgMainMenu[size_t(i)] = &img;
    auto& l = Add<ui::Label>("lblMenu", i, &b);
    l.Caption = kMenu[i].caption;
    l.BackTransparent = true;
    l.Alignment = 2;
    l.FontSize = i == 7 ? 14.25f : 12.0f;
    l.ForeColor = i == 7 ? qv::draw::RGB(192, 255, 255) : i == 8 ? qv::draw::RGB(255, 0, 0) : kWhite;
    l.Move(0, 11, 168, 24);
    lblMenu[size_t(i)] = &l;
    // Image and label share the handlers because the label covers the strip from y 11 to 35 of the
    // 44 pixel high image; with only one of them attached, part of the button would not react.
    img.Click = [this, i] { imgMainMenu_Click(Int(i)); };
    l.Click = [this, i] { imgMainMenu_Click(Int(i)); };
    img.MouseMove = [this, i](int, int, float, float) { imgMainMenu_MouseMove(Int(i)); };
    l.MouseMove = [this, i](int, int, float, float) { imgMainMenu_MouseMove(Int(i)); };
  }
}

// ---- Start-up and close ----

void SetUp::Pump() { ui::DoEvents(); }

void SetUp::LoadPictures() {
  art_ = LoadArt("Gfx\\Start.bmp");
  ImageA.Picture = LoadArt("Gfx\\ImageA.bmp");
  ImageB.Picture = LoadArt("Gfx\\ImageB.bmp");
  const auto button5 = LoadArt("Gfx\\Button5.bmp");
  const auto button7 = LoadArt("Gfx\\Button7.bmp");
  for (int i = 0; i < 2; ++i) imgKeyJoy[size_t(i)]->Picture = LoadArt("Gfx\\KeyJoy" + std::to_string(i) + ".bmp");
  picImg.surface().AutoRedraw = true;
  picImg.surface().SetPicture(art_);
  // Button 0 starts with ImageB, the picture imgMainMenu_Click gives to the chosen entry, as page
  // 0 is the first one shown. Buttons 5 and 7 have pictures of their own that are not swapped on a
  // click.
  for (int i = 0; i < 9; ++i)
    imgMainMenu[size_t(i)]->Picture = i == 5 ? button5 : i == 7 ? button7 : i == 0 ? ImageB.Picture : ImageA.Picture;
}

void SetUp::CentreContainer() {
  const int cw = Width, ch = Height;
  // A window smaller than the container puts it at the top left corner. The return also keeps the
  // upper bounds of the clamps below from going negative.
  if (cw < kContainerW || ch < kContainerH) {
    picContainer.Move(0, 0);
    return;
  }
  // A 1280 x 800 window gives left 640 - 512 = 128 and top 400 - 304 + 40 = 136. At a height of
  // 640 the top would be 56 and is held at 32, so that the container's lower edge stays inside the
  // window.
  const int left = cw / 2 - kContainerW / 2;
  const int top = ch / 2 - kContainerH / 2 + 40;
  picContainer.Move(std::clamp(left, 0, cw - kContainerW), std::clamp(top, 0, ch - kContainerH));
}

void SetUp::FillOptionText() {
  // Rows are option values and columns are options, so ShowOption reads OptionText[value][column];
  // MirrorMode 2 in column 2 gives " Up". Cells that get no text stay empty, such as row 3 of the
  // three-step options.
  for (auto& row : OptionText) row.fill("");
  const char* sky[] = {" No", " Min", " Max"};
  const char* day[] = {"Mattina", "Giorno", "Sera", "Notte"};
  const char* mirror[] = {" No", " Yes", " Up"};
  const char* quality[] = {" Min", " Med", " Max"};
  const char* fog[] = {" 50 Metri", " 100 Metri", " 200 Metri"};
  const char* video[] = {" 640x480 16M", " 800x600 16M", " 1024x768 16M", " 1280x1024 16M"};
  for (int i = 0; i < 3; ++i) {
    OptionText[size_t(i)][0] = sky[i];
    OptionText[size_t(i)][2] = mirror[i];
    OptionText[size_t(i)][3] = quality[i];
    OptionText[size_t(i)][4] = quality[i];
    OptionText[size_t(i)][5] = fog[i];
  }
  for (int i = 0; i < 4; ++i) {
    OptionText[size_t(i)][1] = day[i];
    OptionText[size_t(i)][6] = video[i];
  }
}

void SetUp::StartUpFailed(const std::string& what) {
  ui::MsgBox("Quarvex cannot start: " + what, qv::com::kMsgCritical, "Quarvex");
  ui::EndProgram();
}

void SetUp::Form_LoadSteps() {
  // Several steps run the event loop, so input is held off until the end; otherwise a click could
  // reach a handler whose data is not loaded yet.
  InputEnabled = false;
  auto keeper = std::make_unique<CloseKeeper>(qv::sys::CurrentEventSink());
  CloseKeeper* closer = keeper.get();
  qv::sys::EventSink* before = qv::sys::SetEventSink(closer);
  // The window owns the keeper, so it lives on after this call. That matters if another sink was
  // set on top of it: Restore then leaves the chain as it is, and the keeper may still be called.
  keepers_.push_back(std::move(keeper));
  struct Restore {
    qv::sys::EventSink* before;
    qv::sys::EventSink* mine;
    ~Restore() {
      if (qv::sys::CurrentEventSink() == mine) qv::sys::SetEventSink(before);
    }
  } restore{before, closer};
  int step = 0;
  try {
    // The number is stored before the step runs, so the handler at the end can name the step that
    // threw.
    Step(step = 1);
    v::ExtractRes = -1;
    Step(step = 2);
    if (seams_.LoadWebBase) seams_.LoadWebBase();
    Step(step = 3);
    // With a Login seam, a refused login ends the program; without one the start-up goes on.
    if (seams_.Login && !seams_.Login()) ui::EndProgram();
    Step(step = 4);
    v::OnLine = 0;
    lblNickName->Caption = v::NickName;
    Step(step = 5);
    // The palette has to be filled first, since SetColorCar picks its colours from BaseColor.
    SetBaseColorCar();
    SetColorCar();
    Step(step = 6);
    CentreContainer();
    Step(step = 7);
    LoadPictures();
    for (auto* p : picView) {
      p->Visible = false;
      p->Move(0, 0);
      p->surface().SetPicture(art_);
    }
    picView[0]->Visible = true;
    Step(step = 8);
    FillOptionText();
    Step(step = 9);
    // AppPath is needed from here on: the vehicle folders are built from it by plain joining, and
    // so is the name of the settings file.
    v::AppPath = AppPathFor(qv::sys::GameFolder());
    modRoutine::ChDir(v::AppPath);
    Step(step = 10);
    v::VehicleDir[0] = v::AppPath + "Car\\";
    v::VehicleDir[1] = v::AppPath + "Moto\\";
    Step(step = 11);
    modRoutine::LoadVehicleSetup();
    Step(step = 12);
    if (seams_.GetDrivers) seams_.GetDrivers();
    Step(step = 13);
    vehicle_page_->InitCarSelect();
    Step(step = 14);
    LoadTrackList(qv::sys::ResolvePath(AppFolder(), "TrackCount.trk"));
    Step(step = 15);
    // The settings come after the vehicles and the tracks because LoadGame checks them against
    // MaxRace, MaxCar and MaxMoto.
    LoadGame(v::AppPath + "SetUp");
    Step(step = 16);
    // These three lines undo the sums in the handlers: PowerOpp 3 selects entry 2, LastOpp -1
    // selects entry 0, and LastTraffic 12 selects entry 3.
    cmbPowerOpp->SetListIndex(v::PowerOpp - 1);
    cmbOppTraf[0]->SetListIndex(v::LastOpp + 1);
    cmbOppTraf[1]->SetListIndex(v::LastTraffic - 9);
    chkKeyJoy[size_t(v::KeyJoy)]->SetValue(1);
    chkKeyJoy_MouseUp(v::KeyJoy);
    optShades[v::Shades == 64 ? 0 : 1]->SetValue(true);
    chkHelicopter->SetValue(v::Police.Helicopter ? 1 : 0);
    chkActivePolice->SetValue(v::Police.Active ? 1 : 0);
    // Set directly as well, because SetValue runs no handler when the box already has the wanted
    // state.
    fraPoliceActive->Enabled = v::Police.Active != 0;
    cmbPoliceQta->SetListIndex(v::Police.Qta);
    cmbPolicePower->SetListIndex(v::Police.Power);
    cmbTypePolice->SetListIndex(v::Police.TypePolice);
    // The reverse of cmbMulte_Click: 99 is the eleventh entry at index 10, and a limit of 4 is at
    // index 3.
    cmbMulte->SetListIndex(v::Police.MaxBlocks == 99 ? 10 : v::Police.MaxBlocks - 1);
    v::Police.Blocks = 0;
    Step(step = 17);
    Pump();
    Step(step = 18);
    Sound.PrepareMediaPlayers();
    Pump();
    Step(step = 19);
    chkSound[0]->SetValue(v::MusicOn ? 1 : 0);
    chkSound[1]->SetValue(v::Sound3DOn ? 1 : 0);
    for (int i = 0; i < 3; ++i) chkStrum[size_t(i)]->SetValue(v::ShowStrum[size_t(i)]);
    Step(step = 20);
    PrintRaceName(Int(v::CurRace + 1), v::Races[size_t(v::CurRace)].NameRace);
    Step(step = 21);
    // The saved surface and night setting are written into the current race's own record. Step 31
    // runs HScroll2_Change, which copies that record back to RoadEarth and NightRace; without
    // these lines the saved choice would be lost there.
    v::Races[size_t(v::CurRace)].Surface = v::RoadEarth;
    v::Races[size_t(v::CurRace)].Night = v::NightRace;
    LabAT->Caption = v::RoadEarth != 0 ? "Earth" : "Asphalt";
    LabCT->Caption = v::Races[size_t(v::CurRace)].TypeTrack != 0 ? "Track" : "Circuit";
    Step(step = 22);
    Pump();
    Step(step = 23);
    ShowOption(0);
    ShowOption(2);
    v::UseVideoMem = optMemory[0]->Value() ? -1 : 0;
    LabMnu[6]->Caption = " " + std::to_string(v::NLap);
    lblLap->Caption = LabMnu[6]->Caption;
    ShowOption(7);
    for (Int k : {9, 10, 11, 12, 13, 14}) ShowOption(k);
    Step(step = 24);
    vehicle_page_->ShowSavedVehicle();
    Step(step = 25);
    vehicle_page_->SetPropCar();
    Step(step = 26);
    lblTypeView->Caption = v::CameraMode ? "Camera" : "Pilot";
    vehicle_page_->LabN->Caption = NameOf(v::NCar[0]);
    Step(step = 27);
    v::Damage = 0;
    Step(step = 28);
    // A control set to the value it already has does not run its handler, so in that case the
    // handler is called directly. The race bar and the distance bar below are treated the same
    // way.
    if (cmbPlayRace->ListIndex() == 0)
      cmbPlayRace_Click();
    else
      cmbPlayRace->SetListIndex(0);
    Step(step = 29);
    v::TimeTrial = TimeTrialSet{};
    v::TimeTrial.BaseH = v::TimeTrial.LeftH = 0;
    v::TimeTrial.BaseM = v::TimeTrial.LeftM = 0;
    v::TimeTrial.BaseS = v::TimeTrial.LeftS = 50;
    Step(step = 30);
    v::Money = 1000;
    Step(step = 31);
    // The range is set before the value, so that CurRace fits into the bar when it is set.
    HScroll2->SetMax(v::MaxRace);
    if (HScroll2->Value() == v::CurRace)
      HScroll2_Change();
    else
      HScroll2->SetValue(v::CurRace);
    Step(step = 32);
    if (hscrDistView->Value() == v::DistView)
      hscrDistView_Change();
    else
      hscrDistView->SetValue(v::DistView);
    Step(step = 33);
    Show();
    Pump();
    Step(step = 34);
    CentreContainer();
    picContainer.Visible = false;
    {
      qv::draw::Canvas src(art_);
      // The start picture is stretched over the whole window with the container hidden. Step 35
      // later reads these pixels back as the page background.
      surface().AutoRedraw = true;
      surface().hDC().StretchBlt(0, 0, Width, Height, src, 0, 0, art_.width, art_.height);
    }
    // The picture stays up for one second while events are still served; the wait stops early if
    // the program has ended.
    const double until = qv::sys::Seconds() + 1.0;
    while (qv::sys::Seconds() < until && !ui::ProgramHasEnded()) Pump();
    Step(step = 35);
    {
      const qv::draw::Image& win = surface().GetImage();
      // Takes the part of the window picture that lies beneath the container, so that the blended
      // result looks like a tinted view through it. Points outside the window keep the black the
      // image was filled with.
      qv::draw::Image under(kContainerW, kContainerH, 0xFF000000u);
      for (int y = 0; y < kContainerH; ++y)
        for (int x = 0; x < kContainerW; ++x) {
          const int sx = picContainer.Left + x, sy = picContainer.Top + y;
          if (sx >= 0 && sy >= 0 && sx < win.width && sy < win.height) under.At(x, y) = win.At(sx, sy);
        }
      qv::draw::Canvas page(under);
      // Null until the first CreateMemDC call sets it, so that call has to come before BlendImage
      // uses it.
      qv::draw::Canvas* black = nullptr;
      v::CreateMemDC(-1, 1024, 768, black);
      v::BlendImage(page, 0, 0, kContainerW, kContainerH, *black, 0, 0, kContainerW, kContainerH, 160);
      v::CreateMemDC(0, 0, 0, black);
      picView[0]->surface().SetPicture(page.image());
    }
    Step(step = 36);
    picContainer.Visible = true;
    Pump();
    Step(step = 37);
    for (auto* b : picButton) {
      // Each button gets the piece of the page that lies under it, so its square does not stand
      // out. The places in kMenu stay inside the page: the rightmost button ends at 840 + 168 =
      // 1008 of 1024, the lowest at 544 + 44 = 588 of 608.
      const qv::draw::Image& page = picView[0]->surface().Picture();
      qv::draw::Image part(b->Width, b->Height);
      for (int y = 0; y < b->Height; ++y)
        for (int x = 0; x < b->Width; ++x) part.At(x, y) = page.At(b->Left + x, b->Top + y);
      b->surface().SetPicture(part);
      b->Visible = true;
    }
    Step(step = 38);
    Refresh();
    Pump();
    Step(step = 39);
    // The other pages take over page 0's finished background, so this has to follow the blending
    // in step 35.
    for (int i = 1; i < 5; ++i) picView[size_t(i)]->surface().SetPicture(picView[0]->surface().Picture());
    Step(step = 40);
    // Comes after the settings and vehicle names are loaded, as the list shows the names of the
    // vehicles in NCar.
    PrepareListOpponent();
    Step(step = 41);
    TimerView.SetEnabled(true);
  } catch (const ui::ProgramEnded&) {
    // An intended end of the program passes through untouched, so that it is not reported as a
    // failed step.
    throw;
  } catch (const std::exception& e) {
    StartUpFailed("step " + std::to_string(step) + ": " + e.what());
  }
  // Menu clicks are ignored until this is set.
  ready_ = true;
  InputEnabled = true;
  // Carries out a close request that the keeper noted during the steps. By now the settings are
  // read, so the close can save them.
  if (closer->asked) Unload();
}

void SetUp::Form_QueryUnloadSteps() {
  Trace.push_back("close");
  // Without settings read from the file, a save would replace them with whatever the shared state
  // held when the start-up stopped.
  if (settings_read_) SaveGame(v::AppPath + "SetUp");
  modDX6Windowed::ClosePreview();
  if (seams_.UnloadConnect) seams_.UnloadConnect();
  if (seams_.UnloadRecords) seams_.UnloadRecords();
}

// ---- Settings ----

void SetUp::ReportSaveFailure(const std::string& text) {
  std::fprintf(stderr, "quarvex: %s\n", text.c_str());
  // The message box appears once per window; later failures go to stderr only, so the save at each
  // race start does not bring up the box again.
  if (save_failure_reported_) return;
  save_failure_reported_ = true;
  ui::MsgBox(text, qv::com::kMsgExclamation, "Quarvex");
}

void SetUp::SaveGame(const std::string& NFil) {
  // Three settings are read from the controls and the rest from the shared state. A failed write
  // is reported but not thrown on, so neither the race nor the close is stopped by it.
  const SettingsRecord r = SettingsFromSharedState(Int(cmbTypeVehicle->ListIndex()), Int(cmbMaxDamage->ListIndex()),
                                                   Int(chkAO->Value()));
  try {
    WriteSettingsFile(GameFile(NFil), r);
  } catch (const std::exception& e) {
    ReportSaveFailure(std::string("The settings could not be saved: ") + e.what());
  }
}

void SetUp::LoadGame(const std::string& NFil) {
  SettingsRecord r = ReadSettingsFile(GameFile(NFil));
  // Checked before anything is copied, so that values used as indexes, such as CurRace, are within
  // the loaded lists when the handlers run.
  ValidateSettings(r, {v::MaxRace, v::MaxCar, v::MaxMoto});
  SettingsToSharedState(r);
  settings_read_ = true;
  // The three control states, in file order, each running its handler.
  cmbTypeVehicle->SetListIndex(r.TypeVehicleIndex);
  cmbMaxDamage->SetListIndex(r.MaxDamageIndex);
  chkAO->SetValue(r.CullingValue);
  // HScroll2_Change takes the lap count of a circuit from NLapCircuit. Without this line step 31
  // would replace the loaded count with an old one.
  v::NLapCircuit = v::NLap;
}

// ---- Menu ----

void SetUp::imgMainMenu_Click(Int Index) {
  if (!ready_) return;
  // Records and race start act at once and are not pages, so the highlight stays on the entry
  // chosen before.
  if (Index != 5 && Index != 7) {
    for (int i = 0; i < 9; ++i) {
      if (i == 5 || i == 7) continue;
      imgMainMenu[size_t(i)]->Picture = i == Index ? ImageB.Picture : ImageA.Picture;
    }
    if (Index < 5)
      for (int i = 0; i < 5; ++i) picView[size_t(i)]->Visible = i == Index;
  }
  switch (Index) {
    case 5:
      if (seams_.ShowRecords) seams_.ShowRecords();
      break;
    case 7:
      StartRace();
      break;
    case 8:
      Unload();
      break;
    default:
      break;
  }
}

void SetUp::imgMainMenu_MouseMove(Int Index) {
  // The bold flag is tested before it is written, so moving the mouse within one button changes
  // nothing. picView_MouseMove takes the bold off once the pointer is back on a page.
  for (int i = 0; i < 9; ++i)
    if (i != Index && lblMenu[size_t(i)]->FontBold) lblMenu[size_t(i)]->FontBold = false;
  if (!lblMenu[size_t(Index)]->FontBold) lblMenu[size_t(Index)]->FontBold = true;
}

void SetUp::picView_MouseMove() {
  for (auto* l : lblMenu)
    if (l->FontBold) l->FontBold = false;
}

void SetUp::SetContainerVisible(bool on) { picContainer.Visible = on; }

void SetUp::ShowOption(Int k) {
  auto text = [&](Int value, int column) {
    // A value outside the five rows gives an empty caption instead of reading past the table.
    return value >= 0 && value <= 4 ? OptionText[size_t(value)][size_t(column)] : std::string();
  };
  std::string caption;
  switch (k) {
    case 0: caption = text(v::VideoMode, 6); break;
    case 2: caption = v::FogOn ? " SI" : " NO"; break;
    case 7: caption = v::GearType[0] != 0 ? "Manual" : "Automatic"; break;
    case 9: caption = text(v::SkyMode, 0); break;
    case 10: caption = text(v::DayTime, 1); break;
    case 11: caption = text(v::MirrorMode, 2); break;
    case 12: caption = text(v::QualityMode, 3); break;
    case 13: caption = text(v::DetailMode, 4); break;
    case 14: caption = text(v::FogDepth, 5); break;
    // Numbers without a case leave before LabMnu is used, since its pointers are set only for the
    // numbers the window builds.
    default: return;
  }
  LabMnu[size_t(k)]->Caption = caption;
}

void SetUp::Menu_Click(Int Index) {
  // Moves to the next value and wraps: with a count of 3 the values go 0, 1, 2, 0. A negative or
  // too large value also returns to 0.
  auto step = [](Int& value, Int count) { value = Int(value + 1 >= count || value < 0 ? 0 : value + 1); };
  switch (Index) {
    case 0: step(v::VideoMode, 4); break;
    case 2: v::FogOn = v::FogOn ? 0 : -1; break;
    // Handled by the vehicle page, and returns at once because ShowOption has no caption for 5.
    case 5: vehicle_page_->VehicleType_Click(); return;
    case 7: v::GearType[0] = v::GearType[0] == 1 ? 0 : 1; break;
    case 9: step(v::SkyMode, 3); break;
    case 10: step(v::DayTime, 4); break;
    case 11: step(v::MirrorMode, 3); break;
    case 12: step(v::QualityMode, 3); break;
    case 13: step(v::DetailMode, 3); break;
    case 14: step(v::FogDepth, 3); break;
    default: return;
  }
  ShowOption(Index);
}

void SetUp::StartRace() {
  // A second start is refused while a race runs. The flag is cleared by Back, so it is reset even
  // if RunRace throws.
  if (racing_) return;
  racing_ = true;
  InputEnabled = false;
  ++races_;
  v::UseVideoMem = optMemory[0]->Value() ? -1 : 0;
  // Saved before the race, so the choices are on disk whatever happens during it.
  SaveGame(v::AppPath + "SetUp");
  TimerView.SetEnabled(false);
  modDX6Windowed::ClosePreview();
  v::Damage = 0;
  // However the race ends (a failure inside it included), the window takes its input back.
  struct Back {
    SetUp& w;
    ~Back() {
      ui::TakeWindowBack();
      w.racing_ = false;
      w.InputEnabled = true;
    }
  } back{*this};
  if (seams_.RunRace) seams_.RunRace(*this);
  // Called here as well as in Back, because the event round below needs the window back while
  // InputEnabled is still false. Back turns the input on only when the function is left.
  ui::TakeWindowBack();
  // Input queued for the window before and during the race is dropped by one round run while
  // the window takes none.
  ui::DoEvents();
}

// ---- Colours ----

void SetUp::SetBaseColorCar() {
  // Seventeen colours as 0x00RRGGBB. Their order matters, as SetColorCar picks by position, and
  // their number has to match the 17 in its random draw.
  BaseColor = {0x000000, 0x3C3C5A, 0x38595C, 0x6F13A6, 0x0E876B, 0xC3FFC3, 0xFFFF00, 0xFF9900, 0x808080,
               0x1920DF, 0x000080, 0x008000, 0xFFC3C3, 0xFF2019, 0x7F0000, 0x808000, 0xC3C3C3};
}

void SetUp::SetColorCar() {
  // The generator is reset and then seeded with a fixed number, so the random colours come out the
  // same at every start.
  qv::sys::ResetRandom();
  qv::sys::Randomize(1);
  for (auto& c : v::ColorCar) c = BaseColor[size_t(qv::sys::RandomBelow(17))];
  // Two tables read in pairs, applied after the random fill so that they win: the thirteenth pair
  // gives ColorCar[18] the colour BaseColor[7], 0xFF9900. Both must keep the same length of 14.
  const int fixedAt[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 14, 18, 21};
  const int fixedColour[] = {1, 3, 4, 13, 6, 15, 1, 10, 11, 14, 13, 13, 7, 14};
  for (size_t i = 0; i < 14; ++i) v::ColorCar[size_t(fixedAt[i])] = BaseColor[size_t(fixedColour[i])];
}

// ---- Options ----

void SetUp::PrepareListOpponent() {
  // Rebuilds the list of slots and the two vehicle lists. Row and slot number are the same, a
  // car's row is its vehicle index, and a motorbike's row is its index less 50; lstOppCar_Click
  // and cmbChangeOppCar_Click count on that.
  lstOppCar->Clear();
  for (Int n : v::NCar) lstOppCar->AddItem(NameOf(n));
  cmbChangeOppCar->Clear();
  for (int i = 0; i <= v::MaxCar - 2; ++i) cmbChangeOppCar->AddItem(NameOf(i));
  cmbChangeOppMoto->Clear();
  for (int i = 50; i <= 50 + v::MaxMoto && i <= 100; ++i) cmbChangeOppMoto->AddItem(NameOf(i));
  // Selecting a row runs lstOppCar_Click, which sets both vehicle lists, so they have to be filled
  // by now. Row 1 is the first slot after the player's own vehicle in slot 0.
  if (lstOppCar->ListCount() > 1) lstOppCar->SetListIndex(1);
}

void SetUp::cmbOppTraf_Click(Int Index) {
  const int i = cmbOppTraf[size_t(Index)]->ListIndex();
  if (i < 0) return;
  // Opponent entry 0 gives LastOpp -1 and entry 10 gives 9; traffic entry 0 gives LastTraffic 9
  // and entry 10 gives 19. An empty selection has already returned, so it does not change either
  // value.
  if (Index == 0)
    v::LastOpp = Int(i - 1);
  else
    v::LastTraffic = Int(i + 9);
}

void SetUp::cmbPowerOpp_Click() {
  if (cmbPowerOpp->ListIndex() >= 0) v::PowerOpp = Int(cmbPowerOpp->ListIndex() + 1);
}

void SetUp::cmbTypeVehicle_Click() {
  // Draws a motorbike index from 50 up: with MaxMoto 20 the result lies between 50 and 69. Slot 0,
  // the player's vehicle, is not drawn in either case below.
  auto draw = [] { return Int(50 + int(qv::IntFloor(double(qv::sys::Rnd()) * v::MaxMoto))); };
  switch (cmbTypeVehicle->ListIndex()) {
    case 0:
      for (size_t s : {2, 4, 6, 8}) v::NCar[s] = draw();
      break;
    case 1:
      for (size_t s = 1; s <= 9; ++s) v::NCar[s] = draw();
      break;
    default:
      break;
  }
  // The names in the list come from NCar, so the list is rebuilt after the slots were drawn.
  PrepareListOpponent();
}

void SetUp::cmbMaxDamage_Click() {
  static const Long kLimit[] = {1, 12500, 25000, 50000};
  const int i = cmbMaxDamage->ListIndex();
  if (i < 0 || i > 3) return;
  // "None" switches the damage end off with DamageEnd 0, while MaxDamage still gets 1 and not 0.
  // The other entries switch it on with their own limit.
  v::DamageEnd = i == 0 ? 0 : -1;
  v::MaxDamage = kLimit[i];
}

void SetUp::lstOppCar_Click() {
  const int slot = lstOppCar->ListIndex();
  if (slot < 0 || slot > 9) return;
  const Int n = v::NCar[size_t(slot)];
  if (n >= 50) {
    // Motorbike 53 is row 3 of the motorbike list. A motorbike beyond the end of the list clears
    // the selection.
    const int e = n - 50;
    cmbChangeOppMoto->SetListIndex(e < cmbChangeOppMoto->ListCount() ? e : -1);
  } else if (n >= 0 && n < cmbChangeOppCar->ListCount()) {
    // This runs cmbChangeOppCar_Click, which writes the same car back into the slot, so nothing
    // changes.
    cmbChangeOppCar->SetListIndex(n);
  } else {
    // A car the list does not offer: nothing is selected, and nothing written.
    const auto keep = cmbChangeOppCar->Click;
    cmbChangeOppCar->Click = nullptr;
    cmbChangeOppCar->SetListIndex(-1);
    cmbChangeOppCar->Click = keep;
  }
}

void SetUp::cmbChangeOppCar_Click() {
  const int slot = lstOppCar->ListIndex();
  const int car = cmbChangeOppCar->ListIndex();
  // Both a slot and a car must be selected; a cleared car list gives -1 and would otherwise be
  // stored as a vehicle index.
  if (slot < 0 || slot > 9 || car < 0) return;
  v::NCar[size_t(slot)] = Int(car);
  lstOppCar->SetList(slot, NameOf(car));
}

void SetUp::cmdAllCar_Click() {
  for (int i = 1; i <= 9; ++i) {
    v::NCar[size_t(i)] = v::NCar[0];
    if (i < lstOppCar->ListCount()) lstOppCar->SetList(i, NameOf(v::NCar[0]));
  }
}

void SetUp::chkActivePolice_Click() {
  fraPoliceActive->Enabled = chkActivePolice->Value() == 1;
  // Must be set before cmbPoliceQta_Click, which tests it. With the police on, the opponent list
  // is disabled because the number of police cars then decides LastOpp.
  v::Police.Active = fraPoliceActive->Enabled ? -1 : 0;
  cmbOppTraf[0]->Enabled = !v::Police.Active;
  cmbPoliceQta_Click();
}

void SetUp::cmbPoliceQta_Click() {
  if (v::Police.Active) {
    // At start-up this can run before the list has a selection; the saved number then stays as it
    // is.
    if (cmbPoliceQta->ListIndex() >= 0) v::Police.Qta = Int(cmbPoliceQta->ListIndex());
    // Entry "03" is index 2 and gives LastOpp 5, which selects "06" in the opponent list. Setting
    // that list runs cmbOppTraf_Click, which works out the same 5 again.
    v::LastOpp = Int(v::Police.Qta + 3);
  }
  const int want = v::LastOpp + 1;
  if (want >= 0 && want < cmbOppTraf[0]->ListCount()) cmbOppTraf[0]->SetListIndex(want);
}

void SetUp::cmbMulte_Click() {
  const int i = cmbMulte->ListIndex();
  // Index 3 means 4 blocks; the last entry, index 10, stands for 99.
  if (i >= 0) v::Police.MaxBlocks = Int(i == 10 ? 99 : i + 1);
}

void SetUp::chkKeyJoy_MouseUp(Int Index) {
  for (int i = 0; i < 2; ++i) {
    // The two boxes act as one choice: the chosen one is set and the other cleared, so a click on
    // the active box cannot leave both off.
    chkKeyJoy[size_t(i)]->SetValue(i == Index ? 1 : 0);
    imgKeyJoy[size_t(i)]->BorderStyle = i == Index ? 1 : 0;
  }
  v::KeyJoy = Index;
}

void SetUp::hscrDistView_Change() {
  v::DistView = Int(hscrDistView->Value());
  lblDistView->Caption = std::to_string(v::DistView);
  // The bar's minimum of 2500 gives 600, and 3500 gives 600 + 1000 * 0.799 = 1399.
  v::FarView = qv::CInt(600 + (double(v::DistView) - 2500) * 0.799);
}

void SetUp::chkSound_MouseUp(Int Index) { Sound.chkSound_MouseUp(Index, Int(chkSound[size_t(Index)]->Value())); }

// ---- Race choice ----

void SetUp::HScroll2_Change() {
  v::CurRace = Int(HScroll2->Value());
  // The map is redrawn after CurRace has changed and before the race's surface, night and off-road
  // values are copied to the shared state for the race to use.
  ViewMap(v::CurRace);
  const RaceTrack& race = v::Races[size_t(v::CurRace)];
  v::OffRoadDist = race.OffRoadDist;
  v::RoadEarth = race.Surface;
  v::NightRace = race.Night;
  LabAT->Caption = race.Surface != 0 ? "Earth" : "Asphalt";
  if (race.TypeTrack != 0) {
    LabCT->Caption = "Track";
    cmdLap[0]->Enabled = cmdLap[1]->Enabled = false;
    v::NLapCircuit = v::NLap;
    v::NLap = 1;
  } else {
    LabCT->Caption = "Circuit";
    cmdLap[0]->Enabled = cmdLap[1]->Enabled = true;
    v::NLap = v::NLapCircuit;
  }
  lblLap->Caption = std::to_string(v::NLap);
  LabMnu[6]->Caption = " " + std::to_string(v::NLap);
  // Fills TrackPath, whose first value is the length shown next, so the two lines cannot change
  // places: 4250 is shown as "4.250".
  modRoutine::LoadTrackPath(v::CurRace);
  lblLeng->Caption = qv::Format(double(v::TrackPath[0][0]) / 1000.0, "###0.000");
  PrintRaceName(Int(v::CurRace + 1), race.NameRace);
}

void SetUp::cmdLap_Click(Int Index) {
  // Steps of two keep an odd count odd: 9 goes to 11, and 11 stays. A count of 10 becomes 12 and
  // is brought back to 11 by the clamp.
  if (Index == 1 && v::NLap <= 10) v::NLap = Int(v::NLap + 2);
  if (Index == 0 && v::NLap > 1) v::NLap = Int(v::NLap - 2);
  // An even count (from an edited file) stays within 1 .. 11.
  v::NLap = std::clamp<Int>(v::NLap, 1, 11);
  v::NLapCircuit = v::NLap;
  LabMnu[6]->Caption = " " + std::to_string(v::NLap);
  lblLap->Caption = LabMnu[6]->Caption;
}

void SetUp::cmbPlayRace_Click() {
  if (cmbPlayRace->ListIndex() < 0) return;
  v::TypeRace = Int(cmbPlayRace->ListIndex());
  // The map depends on the race type, since check points are laid out and drawn only for types
  // above 0.
  ViewMap(v::CurRace);
}

void SetUp::ViewMap(Int NR) {
  PicMap->Cls();
  // The lists are emptied before the range check, so an index without a race leaves a blank map
  // and no old points.
  MapPts.clear();
  MapDots.clear();
  if (NR < 0 || size_t(NR) >= v::Races.size()) return;
  const RaceTrack& race = v::Races[size_t(NR)];
  // The file's own points only: the map never zero-fills a short file, nor creates a missing one.
  int d = -1;
  {
    const auto path = qv::sys::ResolvePath(AppFolder(), qv::sys::JoinWinPath("Road&Track\\" + race.Folder, race.RoadFile));
    std::vector<uint8_t> bytes;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
      try {
        bytes = qv::sys::ReadFileBytes(path);
      } catch (const qv::Error&) {
        bytes.clear();
      }
    }
    // The file starts with a 4-byte point count. If the file is missing, unreadable or shorter
    // than that, d stays -1 and no dots are drawn.
    if (bytes.size() >= 4) {
      qv::sys::BinaryReader rd(bytes);
      const Int n = RoadPointCount(rd.ReadSingle());
      // Only whole points count; a cut-off last one is dropped by the division. The loop below
      // reads seven 4-byte fields for a point, so kRoadPointBytes has to agree with those 28
      // bytes.
      const int present = int((bytes.size() - 4) / kRoadPointBytes);
      // d is the last usable entry. A count of 502 with 501 points in the file gives 500; with
      // only 300 points it gives 299.
      d = std::min(int(n) - 2, present - 1);
      // Points 1 .. N-1 of the file are entries 0 .. d.
      for (int i = 0; i <= d; ++i) {
        MapPoint p;
        rd.ReadBytes(&p.X, 4);
        rd.ReadBytes(&p.Y, 4);
        rd.ReadBytes(&p.Z, 4);
        rd.ReadBytes(&p.DX, 4);
        rd.ReadBytes(&p.DY, 4);
        rd.ReadBytes(&p.DZ, 4);
        rd.ReadBytes(&p.W, 4);
        MapPts.push_back(p);
      }
    }
  }
  TimeTrialSet& tt = v::TimeTrial;
  int e = 0;
  if (v::TypeRace > 0) {
    tt.LeftH = tt.BaseH;
    tt.LeftM = tt.BaseM;
    tt.LeftS = tt.BaseS;
    // Check points lie 800 points apart on tracks up to d 2000, else 1000. With d 2000 there are
    // two, at 800 and 1600; with d 4500 there are four, from 1000 to 4000. The size of Checks
    // limits their number.
    const int g = d <= 2000 ? 800 : 1000;
    tt.NCheck = Int(d < 0 ? 0 : std::min(d / g, int(tt.Checks.size())));
    for (int i = 0; i < tt.NCheck; ++i) tt.Checks[size_t(i)] = CheckPoint{Int(g * (i + 1)), 30};
    tt.ShowCheck = 0;
    tt.CurCheck = 0;
    // Half the width of a check point's mark on the map: d 4500 gives 45, so the one at 1000
    // colours points 956 to 1044.
    e = d < 0 ? 0 : qv::CInt(d / 100.0);
  }
  // MapDiv is a divisor below, and the loop starts at entry 2, so both are tested first.
  if (race.MapDiv != 0 && d >= 2) {
    qv::draw::Canvas& dc = PicMap->surface().hDC();
    Long colour = 0;
    bool wasPurple = false;
    for (int i = 2; i <= d; i += 6) {
      // Tested first, so on a very short track the finish colour wins over the start colour. With
      // d 500 the finish begins after point 460.
      if (i > d - 40) {
        colour = qv::draw::RGB(10, 10, 255);
      } else if (i >= 3 && i <= 50) {
        colour = qv::draw::RGB(255, 0, 0);
      } else if (i == 2 || i == d - 40) {
        // keeps the colour of the dot before
      } else {
        colour = qv::draw::RGB(240, 240, 240);
        if (v::TypeRace > 0 && tt.CurCheck < tt.NCheck) {
          const int p = tt.Checks[size_t(tt.CurCheck)].Pos;
          if (p - e < i && i < p + e) {
            colour = qv::draw::RGB(192, 0, 192);
            wasPurple = true;
          } else if (wasPurple) {
            wasPurple = false;
            // CurCheck serves as a cursor here: it moves on once the loop has left a mark, so only
            // the next check point is compared.
            tt.CurCheck = Int(tt.CurCheck + 1);
          }
        }
      }
      const MapPoint& pt = MapPts[size_t(i)];
      // The map is seen from above: Z runs across and X down, both divided by MapDiv and shifted
      // by the race's offsets.
      const double fx = double(pt.Z) / race.MapDiv + race.MapLeft;
      const double fy = double(pt.X) / race.MapDiv + race.MapTop;
      // Tested as floating-point values, before the conversion to int, which is undefined for
      // values that do not fit. The negated form also skips a NaN, because comparisons with it are
      // false.
      if (!(fx >= 0 && fy >= 0 && fx < PicMap->Width && fy < PicMap->Height)) continue;
      const int x = int(fx), y = int(fy);
      MapDots.push_back({i, x, y, colour});
      dc.FillRect(x - 1, y - 1, x + 2, y + 2, Gdi(colour));
    }
  }
  // Put back to the first check point, since the drawing above used this shared field as its
  // cursor.
  if (v::TypeRace > 0) tt.CurCheck = 0;
}

void SetUp::PrintRaceName(Int NRace, const std::string& NameRace) {
  GlowDirs.fill(1);
  qv::draw::PictureBox& pic = picNameRace->surface();
  pic.Cls();
  const int h = picNameRace->Height;
  // Drawn after Cls, which would wipe it out: a thin white line near the lower edge, under the
  // number and the name.
  pic.hDC().FillRect(0, h - 2, picNameRace->Width, h - 1, kWhite);
  v::PrintGlowText(pic, 10, 0, std::to_string(NRace), 83, 83, 255, 1, 0.69f, 2, GlowDirs, 24, 0);
  v::PrintGlowText(pic, 55, 4, NameRace, 0, 156, 94, 1.2f, 0.69f, 2, GlowDirs, 22, 0);
}

}  // namespace qv::game
