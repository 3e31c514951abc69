#pragma once
// The garage "Tool Car": spends Money on the player's vehicle NCar(0), repairing its damage at
// three prices or adding 100 cm3 to its engine; a price is paid only with strictly more money
// than it. It opens from the grand-prix panel of the start window's "Main" page, which the
// program keeps hidden, so this version offers no way to reach it.
#include <array>
#include <string>

#include "platform/sys/numeric.h"
#include "platform/ui/ui.h"

namespace qv::game {

class SetUp;

// Money as the garage shows it: "€" and the amount with the user's thousands and decimal
// separators and two decimals (Windows-1252 text).
std::string MoneyText(qv::Single money);

class frmToolVehicle : public qv::ui::Window {
 public:
  frmToolVehicle();

  void GetProperty();
  void cmdRepair_Click();
  void cmdChangeEngine_Click();

  qv::ui::Label& lblMoney = Add<qv::ui::Label>("lblMoney");
  qv::ui::Label& lblNameCar = Add<qv::ui::Label>("lblNameCar");
  qv::ui::Label& lblDamage = Add<qv::ui::Label>("lblDamage");
  qv::ui::Frame& fraRepair = Add<qv::ui::Frame>("fraRepair");
  std::array<qv::ui::OptionButton*, 3> optRepair{};
  qv::ui::Button* cmdRepair = nullptr;
  qv::ui::Frame& fraEngine = Add<qv::ui::Frame>("fraEngine");
  qv::ui::Label* lblEngine = nullptr;
  qv::ui::Button* cmdChangeEngine = nullptr;
  qv::ui::Frame& fraTired = Add<qv::ui::Frame>("fraTired");
  qv::ui::ScrollBar* vsTired = nullptr;
};

// The hidden panel picMenuGP on page 0 with its three buttons.
class GrandPrixPanel {
 public:
  explicit GrandPrixPanel(SetUp& window);
  // 0 "Property Vehicle" shows the garage modally; the others do nothing.
  void cmdMenuGP_Click(qv::Int Index);
  qv::ui::PictureBox* picMenuGP = nullptr;
  std::array<qv::ui::Button*, 3> cmdMenuGP{};
};

}  // namespace qv::game
