/*
 * Runs the start window's vehicle page: the position of HScroll1 and the kind named in LabMnu5
 * together give the chosen vehicle in NCar[0], which the labels, the gear diagram and the preview
 * then follow. Moves of the bar, the kind button and the saved vehicle at start-up meet in
 * HScroll1_Change, which calls SetPropCar and through it ViewGearDiagram. The controls are made
 * through the window, with handlers bound to this page. The preview is reached through
 * modDX6Windowed, not held by the page, so the destructor closes it explicitly.
 */
#include "game/frontend/vehicle_page.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "game/data/drawing_helpers.h"
#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/frontend/preview.h"
#include "game/frontend/set_up.h"
#include "platform/com/dispatch.h"
#include "platform/draw/bmp.h"
#include "platform/rm/rm.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/error.h"
#include "platform/sys/events.h"
#include "platform/sys/paths.h"

namespace qv::game {

namespace v = modDeclareVar;
namespace pv = modDX6Windowed;
namespace ui = qv::ui;
using qv::Int;
using qv::Long;
using qv::Single;

namespace {

const ui::ColorRef kWhite = qv::draw::RGB(255, 255, 255);

std::string Digits(long long n) { return std::to_string(n); }

// A Single shown as the game shows numbers on its labels: plain digits.
std::string Plain(Single x) { return qv::Str(x); }

// Int(x) of a value that must fit a 32-bit label; false when it does not.
bool FloorFits(double x, long long& out) {
  // The range is tested before rounding down, so 2147483647.5 is refused although its floor would
  // fit. Infinity and NaN, which a division by a tiny or bad ratio can give, are refused as well,
  // and out is then left untouched.
  if (!std::isfinite(x) || x < -2147483648.0 || x > 2147483647.0) return false;
  out = static_cast<long long>(std::floor(x));
  return true;
}

// CInt of a diagram coordinate; false when it does not fit.
bool CIntFits(double x, int& out) {
  try {
    out = qv::CInt(x);
    return true;
  } catch (const qv::Error&) {
    return false;
  }
}

// Numbers outside 0 to 100 read the nearest end of that range instead of running past the table:
// -1 gives entry 0 and 120 gives entry 100.
const qv::game::VehicleRec& Car(Int n) { return v::Vehicles[size_t(std::clamp<int>(n, 0, 100))]; }

}  // namespace

VehiclePage::VehiclePage(SetUp& window) : w_(window) {
  ui::PictureBox* page = w_.picView[1];
  auto label = [&](const char* name, int index, const std::string& caption, int x, int y, int wd) {
    auto& l = w_.Add<ui::Label>(name, index, page);
    l.Caption = caption;
    l.ForeColor = kWhite;
    l.BackTransparent = true;
    l.Move(x, y, wd, 16);
    return &l;
  };
  // The colour row under "Change Color Car".
  for (int i = 0; i < 2; ++i) {
    auto& b = w_.Add<ui::Button>("cmdColorCar", i, page);
    b.Caption = i == 0 ? "<" : ">";
    b.Move(i == 0 ? 40 : 132, 38, 24, 20);
    b.Click = [this, i] { cmdColorCar_Click(Int(i)); };
    cmdColorCar[size_t(i)] = &b;
  }
  lblColorCar = &w_.Add<ui::Label>("lblColorCar", -1, page);
  lblColorCar->Move(68, 38, 60, 20);
  lblColorCar->Alignment = 2;
  lblColorCar->ForeColor = qv::draw::RGB(0, 0, 0);
  lblColorCar->BorderStyle = 1;
  lblColorCar->Caption = "0";
  // "Vehicle Type" beside "Gear Type".
  VehicleTypeButton = &w_.Add<ui::Button>("Menu", 5, page);
  VehicleTypeButton->Caption = "Vehicle Type";
  VehicleTypeButton->Move(40, 90, 110, 24);
  VehicleTypeButton->Click = [this] { w_.Menu_Click(5); };
  // The caption is more than text: HScroll1_Change compares it, in capitals, with " CAR" and "
  // MOTO", leading blank included, to tell cars from motorbikes.
  LabMnu5 = label("LabMnu", 5, " Car", 160, 94, 120);
  w_.Menu[5] = VehicleTypeButton;
  w_.LabMnu[5] = LabMnu5;
  HScroll1 = &w_.AddScrollBar("HScroll1", false, -1, page);
  HScroll1->Move(40, 124, 300, 17);
  // Set before the handlers are attached, so that it cannot run HScroll1_Change while labels that
  // method writes to are still null.
  HScroll1->SetMax(0);
  HScroll1->Change = [this] { HScroll1_Change(); };
  HScroll1->Scroll = [this] { HScroll1_Change(); };
  LabV = label("LabV", -1, "0", 40, 148, 30);
  LabN = label("LabN", -1, "", 76, 148, 264);
  LabN->FontBold = true;
  label("Label", -1, "Top Speed:", 40, 176, 86);
  lblMaxSpeed = label("lblMaxSpeed", -1, "", 130, 176, 60);
  label("Label", -1, "Kmh", 194, 176, 40);
  label("Label", -1, "Top Revs:", 40, 196, 86);
  lblGiri = label("lblGiri", -1, "", 130, 196, 60);
  label("Label", -1, "rpm", 194, 196, 40);
  label("Label", -1, "Engine:", 40, 216, 86);
  lblCilin = label("lblCilin", -1, "", 130, 216, 60);
  label("Label", -1, "c.c.", 194, 216, 40);
  label("Label", -1, "Gears:", 40, 236, 86);
  lblGear = label("lblGear", -1, "", 130, 236, 60);
  // The gear diagram under "Diagram Gear:".
  picGear = &w_.Add<ui::PictureBox>("picGear", -1, page);
  picGear->Move(380, 40, 244, 113);
  picGear->BackColor = qv::draw::RGB(0, 0, 0);
  picGear->ForeColor = kWhite;
  picGear->FontName = "Tahoma";
  picGear->FontSize = 6.75f;
  picGear->FontBold = true;
  picGear->surface().AutoRedraw = true;
  // The preview and its orbit handle at its lower left.
  MainView = &w_.Add<ui::HostArea>("MainView", -1, page);
  MainView->Move(652, 20, 352, 264);
  MainView->KeyDown = [this](int& key, int shift) { MainView_KeyDown(key, shift); };
  picOrbit = &w_.Add<ui::PictureBox>("picOrbit", -1, page);
  picOrbit->Move(652, 20 + 264 - 25, 25, 25);
  picOrbit->BackColor = qv::draw::RGB(255, 0, 0);
  picOrbit->Pointer = ui::MousePointer::kSizeNS;
  picOrbit->MouseMove = [this](int b, int s, float x, float y) { picOrbit_MouseMove(b, s, x, y); };
  picOrbit->MouseDown = [this](int, int, float, float y) { orbit_y_ = y; };
  // The timer is the window's own and its handler holds this page, so the page must still exist
  // whenever the timer ticks.
  w_.TimerView.Tick = [this] { TimerView_Timer(); };
}

VehiclePage::~VehiclePage() { pv::ClosePreview(); }

// ---- The vehicle ----

void VehiclePage::VehicleType_Click() {
  // While this is set HScroll1_Change returns at once. Otherwise a change of the bar below could
  // run it with the old caption and overwrite the new kind's number in NCar[0]. The direct call at
  // the end then does the whole update once, with the new caption in place.
  switching_ = true;
  if (ShownKind == 0) {
    ShownKind = 1;
    v::NCar[0] = qv::game::kFirstMoto;
    HScroll1->SetValue(0);
    HScroll1->SetMax(v::MaxMoto);
  } else {
    ShownKind = 0;
    v::NCar[0] = 0;
    HScroll1->SetValue(0);
    HScroll1->SetMax(v::MaxCar);
  }
  switching_ = false;
  LabMnu5->Caption = ShownKind ? " Moto" : " Car";
  HScroll1_Change();
}

void VehiclePage::ShowSavedVehicle() {
  const Int n = v::NCar[0];
  if (n < 0) return;
  switching_ = true;
  if (n <= 49) {
    ShownKind = 0;
    LabMnu5->Caption = " Car";
    // The maximum is raised for a moment so that a saved number above MaxCar can still be set.
    // HScroll1_Change at the end then takes NCar[0] from wherever the bar stands once the real
    // maximum is back.
    HScroll1->SetMax(std::max<Int>(v::MaxCar, n));
    HScroll1->SetValue(n);
    HScroll1->SetMax(v::MaxCar);
  } else {
    ShownKind = 1;
    LabMnu5->Caption = " Moto";
    HScroll1->SetMax(std::max<Int>(v::MaxMoto, Int(n - 50)));
    // Motorbikes are numbered from 50 but the bar counts from 0, so vehicle 52 stands at position
    // 2; HScroll1_Change adds the 50 again.
    HScroll1->SetValue(Int(n - 50));
    HScroll1->SetMax(v::MaxMoto);
  }
  switching_ = false;
  HScroll1_Change();
}

void VehiclePage::HScroll1_Change() {
  if (switching_) return;
  const Int pos = Int(HScroll1->Value());
  std::string kind = LabMnu5->Caption;
  for (char& c : kind) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (kind == " CAR") v::NCar[0] = pos;
  if (kind == " MOTO") v::NCar[0] = Int(pos + 50);
  LabV->Caption = Digits(pos);
  LabN->Caption = qv::sys::TrimBlanks(Car(v::NCar[0]).NameCar);
  SetPropCar();
  // Colours are stored by bar position, not by vehicle number, so car 3 and motorbike 53 share
  // entry 3. A position without an entry leaves the last colour showing.
  if (pos >= 0 && pos < Int(v::ColorCar.size()))
    lblColorCar->BackColor = static_cast<ui::ColorRef>(modRoutine::SwapRedBlue(v::ColorCar[size_t(pos)])) & 0xFFFFFFu;
  w_.PrepareListOpponent();
}

void VehiclePage::SetPropCar() {
  pv::ShowPreviewVehicle(v::NCar[0]);
  const auto& car = Car(v::NCar[0]);
  Single top = 0;
  // NGear is one more than the number of forward gears, and the ratio of gear k sits at index k +
  // 1, so GearRatio[NGear] belongs to the top gear. The bounds keep the index within 2 to 7, the
  // entries ViewGearDiagram also reads, and a zero ratio is passed over because it is divided by
  // below.
  if (car.NGear >= 2 && car.NGear <= 7 && car.GearRatio[size_t(car.NGear)] != 0) top = car.GearRatio[size_t(car.NGear)];
  // Without a usable top gear the top speed reads 0.
  long long speed = 0;
  // With Giri 75, a top ratio of 0.5 and Cilinder 12 this gives 150, then 1800, then 180 km/h; the
  // labels below then read 7500 rpm and 2400 c.c. The casts round each step to Single, which can
  // change the result because it is cut down to a whole number.
  if (top != 0 && !FloorFits(double(Single(Single(car.Giri / top) * car.Cilinder) / 10.0f), speed)) speed = 0;
  lblMaxSpeed->Caption = Digits(speed);
  lblGiri->Caption = Plain(car.Giri * 100);
  long long cc = 0;
  lblCilin->Caption = FloorFits(double(car.Cilinder * 2 * 100), cc) ? Digits(cc) : "0";
  lblGear->Caption = Digits(car.NGear - 1);
  ViewGearDiagram(v::NCar[0]);
}

// ---- The gear diagram ----

void VehiclePage::Line(int x1, int y1, int x2, int y2, Long colour) {
  auto& dc = picGear->surface().hDC();
  dc.SetPen(static_cast<ui::ColorRef>(colour) & 0xFFFFFFu);
  dc.MoveTo(x1, y1);
  dc.LineTo(x2, y2);
  Marks.push_back({Mark::Type::kLine, x1, y1, x2, y2, colour, {}, false});
}

void VehiclePage::Text(int x, int y, const std::string& text, bool bold) {
  // The weight stays on picGear after the call, and the two Print methods pass on whatever weight
  // it has. ViewGearDiagram therefore clears it before the speeds and sets it again at its end for
  // the next diagram's gear numbers.
  picGear->FontBold = bold;
  auto& s = picGear->surface();
  s.CurrentX = float(x);
  s.CurrentY = float(y);
  s.Print(text);
  Marks.push_back({Mark::Type::kText, x, y, x, y, Long(kWhite), text, bold});
}

void VehiclePage::PrintNumberGear(Int Mx, Int My, const std::string& N) {
  Text(Mx - 7, My - 16, N, picGear->FontBold);
  Line(Mx, My - 5, Mx, My + 5, Long(qv::draw::RGB(255, 0, 0)));
}

void VehiclePage::PrintSpeedGear(Int Mx, Int My, const std::string& N) { Text(Mx, My, N, picGear->FontBold); }

void VehiclePage::ViewGearDiagram(Int NCar) {
  const auto& car = Car(NCar);
  const int W = picGear->surface().ScaleWidth();
  Marks.clear();
  picGear->Cls();
  std::array<Single, 7> r{};
  for (int k = 1; k <= 6; ++k) r[size_t(k)] = car.GearRatio[size_t(k + 1)];
  // A quarter of the width stands for a ratio of 1. With W 240, s is 60; a first ratio of 3 puts
  // base at 190 and gear 1 at x 10, and a second ratio of 2 puts gear 2 at x 70, so smaller ratios
  // lie further right.
  const Single s = 0.25f * Single(W);
  // A gear whose place does not fit is left out, with the segments that meet it.
  std::array<bool, 7> fits{};
  std::array<int, 7> x{}, y{};
  int base = 0;
  const bool baseFits = CIntFits(double(Single(r[1] * s) + 10.0f), base);
  for (int k = 1; k <= 6; ++k) {
    y[size_t(k)] = 115 - 15 * k;
    fits[size_t(k)] = baseFits && CIntFits(double(Single(base) - Single(r[size_t(k)] * s)), x[size_t(k)]);
  }
  for (int k = 1; k <= 6; ++k) Line(0, 115 - 15 * k, W, 115 - 15 * k, 0x303030);
  Line(W - 27, 0, W - 27, 100, Long(qv::draw::RGB(0, 128, 0)));
  auto segment = [&](int a, Long colour) {
    if (fits[size_t(a)] && fits[size_t(a + 1)])
      Line(x[size_t(a)], y[size_t(a)], x[size_t(a + 1)], y[size_t(a + 1)], colour);
  };
  segment(1, Long(qv::draw::RGB(128, 0, 0)));
  segment(2, Long(qv::draw::RGB(0, 128, 0)));
  // NGear 5 means four forward gears, so the line from gear 3 to gear 4 is drawn from that value
  // on.
  if (car.NGear > 4) segment(3, Long(qv::draw::RGB(0, 0, 255)));
  if (car.NGear > 5) segment(4, Long(qv::draw::RGB(0, 255, 255)));
  if (car.NGear == 7) segment(5, Long(qv::draw::RGB(0, 255, 0)));
  auto number = [&](int k) {
    if (fits[size_t(k)]) PrintNumberGear(Int(x[size_t(k)]), Int(y[size_t(k)]), Digits(k));
  };
  number(1);
  number(2);
  number(3);
  if (car.NGear > 4) number(4);
  if (car.NGear > 5) number(5);
  if (car.NGear == 7) number(6);
  const int xs = W - 22;
  Text(xs - 1, 1, "Kmh", true);
  picGear->FontBold = false;
  for (int k = 1; k <= 6; ++k) {
    std::string speed;
    long long sp = 0;
    if (r[size_t(k)] != 0 && FloorFits(double(Single(Single(car.Giri / r[size_t(k)]) * car.Cilinder) / 10.0f), sp))
      speed = Digits(sp);
    PrintSpeedGear(Int(xs), Int(y[size_t(k)] - 10), speed);
  }
  picGear->FontBold = true;
}

// ---- Colours ----

void VehiclePage::cmdColorCar_Click(Int Index) {
  const Int slot = Int(HScroll1->Value());
  if (slot < 0 || slot >= Int(v::ColorCar.size())) return;
  // The step starts from the vehicle's present colour, not from the last click. When the palette
  // does not hold that colour, ColorIndex keeps its old value and the step starts there.
  for (int i = 0; i < 17; ++i)
    if (w_.BaseColor[size_t(i)] == v::ColorCar[size_t(slot)]) {
      ColorIndex = Int(i);
      break;
    }
  ColorIndex = Int(ColorIndex + (Index == 1 ? 1 : -1));
  // The 17 colours form a ring: one step down from 0 gives 16, and one step up from 16 gives 0.
  if (ColorIndex < 0) ColorIndex = 16;
  if (ColorIndex > 16) ColorIndex = 0;
  const Long old = v::ColorCar[size_t(slot)];
  v::ColorCar[size_t(slot)] = w_.BaseColor[size_t(ColorIndex)];
  lblColorCar->Caption = Digits(ColorIndex);
  lblColorCar->BackColor = static_cast<ui::ColorRef>(modRoutine::SwapRedBlue(v::ColorCar[size_t(slot)])) & 0xFFFFFFu;
  const Int vehicle = Car(v::NCar[0]).Kind != 0 ? Int(slot + 50) : slot;
  pv::SetPreviewColor(vehicle, old);
}

// ---- The preview ----

void VehiclePage::InitCarSelect() {
  pv::ClosePreview();
  ui::DoEvents();
  try {
    pv::InitPreview(*MainView);
  } catch (const std::exception& e) {
    // The page goes on without a preview: MainView stays black.
    std::fprintf(stderr, "quarvex: the vehicle preview cannot be drawn: %s\n", e.what());
  }
  ui::DoEvents();
  try {
    pv::LoadPreviewVehicle(v::NCar[0]);
  } catch (const std::exception& e) {
    // When InitPreview has failed no preview is open, and its own message has already told of it.
    if (pv::PreviewOpen()) std::fprintf(stderr, "quarvex: vehicle %d has no preview: %s\n", int(v::NCar[0]), e.what());
  }
}

void VehiclePage::TimerView_Timer() {
  // A tick still due when a race starts finds the preview closed or the window racing.
  if (w_.Racing()) return;
  pv::RenderPreview(v::NCar[0]);
}

void VehiclePage::picOrbit_MouseMove(int Button, int /*Shift*/, float /*X*/, float Y) {
  // The direction of the move counts, not its length: going from 10 to 9 or from 10 to 3 turns by
  // -0.04 alike. A move that leaves Y unchanged turns by +0.04.
  if ((Button & qv::sys::kLeftButton) && pv::pvCamera)
    pv::pvCamera->AddRotation(qv::rm::Combine::After, 1, 0, 0, Y < orbit_y_ ? -0.04f : 0.04f);
  orbit_y_ = Y;
}

void VehiclePage::MainView_KeyDown(int KeyCode, int /*Shift*/) {
  if (KeyCode != qv::sys::kVkF12) return;
  if (!pv::PreviewOpen()) {
    if (!told_no_picture_) {
      told_no_picture_ = true;
      const std::string why = pv::PreviewFailure().empty() ? std::string() : " (" + pv::PreviewFailure() + ")";
      ui::MsgBox("The vehicle preview cannot be drawn" + why + ": no picture was written.", qv::com::kMsgExclamation,
                 "Quarvex");
    }
    return;
  }
  // The orbit handle lies over the preview's lower left corner, so it is hidden, events are run to
  // let that take effect, and a new frame is drawn before the picture is taken.
  picOrbit->Visible = false;
  ui::DoEvents();
  pv::RenderPreview(v::NCar[0]);
  ui::DoEvents();
  const qv::draw::Image shot = pv::PreviewPicture();
  const std::filesystem::path file = qv::game::AppFolder() / ("CarImg" + Digits(v::NCar[0]) + ".bmp");
  try {
    qv::draw::SaveBmp(shot, file, qv::draw::BmpDepth::k24);
  } catch (const std::exception& e) {
    ui::MsgBox("The picture " + file.filename().string() + " could not be written: " + e.what(),
               qv::com::kMsgExclamation, "Quarvex");
  }
  picOrbit->Visible = true;
}

}  // namespace qv::game
