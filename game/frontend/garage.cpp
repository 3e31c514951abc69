/*
 * Shows and sells repairs and engine size for the player's car, and builds the panel that opens
 * this window. Money, damage and the vehicle record live in the shared game variables: the two buy
 * handlers change them directly, then call GetProperty to rewrite the labels, after a refusal too.
 */
#include "game/frontend/garage.h"

#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/frontend/set_up.h"
#include "platform/com/dispatch.h"
#include "platform/sys/binary_io.h"

namespace qv::game {

namespace v = modDeclareVar;
namespace ui = qv::ui;
using qv::Int;
using qv::Long;
using qv::Single;

namespace {

constexpr char kEuro = '\x80';  // Windows-1252

// The clamp keeps the index within 0 to 100 whatever NCar(0) holds, so Vehicles needs at least 101
// entries.
const qv::game::VehicleRec& Player() { return v::Vehicles[size_t(std::clamp<int>(v::NCar[0], 0, 100))]; }
qv::game::VehicleRec& PlayerToChange() { return v::Vehicles[size_t(std::clamp<int>(v::NCar[0], 0, 100))]; }

void NoMoney() { ui::MsgBox("No Money.", qv::com::kMsgOkOnly, "Tool Car"); }

}  // namespace

// Inserts separators from the right of the whole part, with the sign taken off first so that it is
// not counted as a digit. With comma and point as separators, -1234.5 becomes -1234.50, splits
// into 1234 and .50, and returns as €-1,234.50; -123 would otherwise give -,123.
std::string MoneyText(Single money) {
  std::string plain = qv::Format(double(money), "0.00");
  const char dec = qv::DecimalSeparator();
  const size_t point = plain.find(dec);
  std::string ip = plain.substr(0, point), rest = point == std::string::npos ? std::string() : plain.substr(point);
  std::string sign;
  if (!ip.empty() && ip[0] == '-') sign = "-", ip.erase(ip.begin());
  for (int i = int(ip.size()) - 3; i > 0; i -= 3) ip.insert(size_t(i), 1, qv::ThousandsSeparator());
  return std::string(1, kEuro) + sign + ip + rest;
}

frmToolVehicle::frmToolVehicle() : Window("frmToolVehicle") {
  Caption = "Tool Car";
  Border = ui::WindowBorder::kFixedSingle;
  MaxButton = false;
  CentreOnScreen = true;
  Move(0, 0, 800, 600);
  auto label = [&](const std::string& caption, int x, int y, int w, ui::Control* in = nullptr) {
    auto& l = Add<ui::Label>("Label", -1, in);
    l.Caption = caption;
    l.Move(x, y, w, 18);
    return &l;
  };
  label("Your Money", 40, 30, 120);
  lblMoney.Move(170, 30, 200, 18);
  lblMoney.FontBold = true;
  label("Vehicle Name:", 40, 60, 120);
  lblNameCar.Move(170, 60, 300, 18);
  label("Damage:", 40, 90, 120);
  lblDamage.Move(170, 90, 120, 18);
  fraRepair.Caption = "Repair Damage";
  fraRepair.Move(40, 140, 340, 200);
  const char* names[3] = {"Min", "Med", "Max"};
  // Each literal is split after \x80 because a hex escape swallows every hex digit that follows
  // it. These fixed texts must be kept in step with kPrice in cmdRepair_Click.
  const char* prices[3] = {"\x80" "100,00", "\x80" "250,00", "\x80" "500,00"};
  for (int i = 0; i < 3; ++i) {
    auto& o = Add<ui::OptionButton>("optRepair", i, &fraRepair);
    o.Caption = names[i];
    o.Move(20, 30 + i * 34, 100, 22);
    optRepair[size_t(i)] = &o;
    label(prices[i], 140, 32 + i * 34, 100, &fraRepair);
  }
  optRepair[0]->SetValue(true);
  cmdRepair = &Add<ui::Button>("cmdRepair", -1, &fraRepair);
  cmdRepair->Caption = "Repair";
  cmdRepair->Move(20, 140, 120, 30);
  cmdRepair->Click = [this] { cmdRepair_Click(); };
  fraEngine.Caption = "Change Power Engine";
  fraEngine.Move(420, 140, 340, 200);
  label("Cylinder:", 20, 32, 80, &fraEngine);
  lblEngine = &Add<ui::Label>("lblEngine", -1, &fraEngine);
  lblEngine->Move(110, 32, 100, 18);
  label("100 cm3 = \x80" "300,00", 20, 66, 200, &fraEngine);
  cmdChangeEngine = &Add<ui::Button>("cmdChangeEngine", -1, &fraEngine);
  cmdChangeEngine->Caption = "Add 100 cm3";
  cmdChangeEngine->Move(20, 140, 120, 30);
  cmdChangeEngine->Click = [this] { cmdChangeEngine_Click(); };
  fraTired.Caption = "Change propery Tired";
  fraTired.Move(40, 370, 720, 190);
  label("Max", 20, 24, 40, &fraTired);
  vsTired = &AddScrollBar("vsTired", true, -1, &fraTired);
  vsTired->Move(30, 46, 17, 110);
  vsTired->SetMax(1000);
  vsTired->LargeChange = 10;
  label("Max", 20, 160, 40, &fraTired);
  Form_Load = [this] { GetProperty(); };
}

void frmToolVehicle::GetProperty() {
  lblMoney.Caption = MoneyText(v::Money);
  lblNameCar.Caption = qv::sys::TrimBlanks(Player().NameCar);
  // MaxDamage is 1 or more (the damage-end choice keeps it there).
  const double percent = 100.0 / double(std::max<Long>(v::MaxDamage, 1)) * double(v::Damage);
  // Rounds down: damage 2 of 3 gives 66.67 and shows 66%.
  lblDamage.Caption = std::to_string(static_cast<long long>(std::floor(percent))) + "%";
  // A Cilinder of 8 shows 1600, and each 0.5 more adds 100.
  lblEngine->Caption = qv::Str(Player().Cilinder * 2 * 100);
}

void frmToolVehicle::cmdRepair_Click() {
  constexpr Single kPrice[3] = {100, 250, 500};
  int option = 0;
  for (int i = 0; i < 3; ++i)
    if (optRepair[size_t(i)]->Value()) option = i;
  if (v::Money > kPrice[option]) {
    // Only the step for the chosen option runs: damage 80 becomes 60, 40 or 0.
    if (option == 0) v::Damage -= v::Damage / 4;
    if (option == 1) v::Damage -= v::Damage / 2;
    if (option == 2) v::Damage = 0;
    v::Money -= kPrice[option];
  } else {
    NoMoney();
  }
  GetProperty();
}

void frmToolVehicle::cmdChangeEngine_Click() {
  if (v::Money > 300) {
    // Half a unit is the 100 cm3 on the button, since GetProperty multiplies by 200.
    PlayerToChange().Cilinder += 0.5f;
    v::Money -= 300;
  } else {
    NoMoney();
  }
  GetProperty();
}

GrandPrixPanel::GrandPrixPanel(SetUp& window) {
  picMenuGP = &window.Add<ui::PictureBox>("picMenuGP", -1, window.picView[0]);
  picMenuGP->Move(700, 240, 300, 90);
  picMenuGP->BackColor = qv::draw::RGB(0, 0, 0);
  picMenuGP->Visible = false;
  auto& money = window.Add<ui::Label>("Label", -1, picMenuGP);
  money.Caption = "Your Money: \x80" "1.000,00";
  money.ForeColor = qv::draw::RGB(255, 255, 255);
  money.BackTransparent = true;
  money.Move(8, 6, 280, 16);
  const char* captions[3] = {"Property Vehicle", "Exit GP Race", "Save"};
  for (int i = 0; i < 3; ++i) {
    auto& b = window.Add<ui::Button>("cmdMenuGP", i, picMenuGP);
    b.Caption = captions[i];
    b.Move(8 + i * 96, 40, 90, 26);
    // The handler keeps this panel's address, so the panel must stay in place while its buttons
    // can be clicked; i is copied, giving each button its own index.
    b.Click = [this, i] { cmdMenuGP_Click(Int(i)); };
    cmdMenuGP[size_t(i)] = &b;
  }
}

void GrandPrixPanel::cmdMenuGP_Click(Int Index) {
  if (Index != 0) return;
  // The garage lives only for this call, which relies on the modal Show returning after the window
  // closes; purchases outlast it in the shared variables.
  frmToolVehicle garage;
  garage.Show(ui::kModal);
}

}  // namespace qv::game
