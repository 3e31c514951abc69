#pragma once
// The start window's "Select Vehicle" page: the vehicle bar and "Vehicle Type" choose NCar(0);
// the page shows the vehicle's number, name, top speed, revs, engine size and gear count, a
// diagram of its gears, the body colour with the buttons that step it through the palette, and
// the turning preview in MainView with its orbit handle and its F12 picture. The page's
// handlers carry the start window's names; its controls are made on the window's page 1.
#include <array>
#include <string>
#include <vector>

#include "platform/sys/numeric.h"
#include "platform/ui/ui.h"

namespace qv::game {

class SetUp;

class VehiclePage {
 public:
  // Makes the page's controls on `window`'s page 1 (and Menu(5) with LabMnu(5)).
  explicit VehiclePage(SetUp& window);
  // The preview goes with the window, whatever way it ends.
  ~VehiclePage();
  VehiclePage(const VehiclePage&) = delete;
  VehiclePage& operator=(const VehiclePage&) = delete;

  // ---- Handlers ----
  void HScroll1_Change();
  void SetPropCar();
  void cmdColorCar_Click(qv::Int Index);
  void ViewGearDiagram(qv::Int NCar);
  void PrintNumberGear(qv::Int Mx, qv::Int My, const std::string& N);
  void PrintSpeedGear(qv::Int Mx, qv::Int My, const std::string& N);
  void MainView_KeyDown(int KeyCode, int Shift);
  void picOrbit_MouseMove(int Button, int Shift, float X, float Y);
  void TimerView_Timer();
  // Closes and rebuilds the preview and loads NCar(0) into it.
  void InitCarSelect();
  // "Vehicle Type": switches the page between cars and motorbikes.
  void VehicleType_Click();
  // Start-up: the kind, the bar and the vehicle change from the saved NCar(0); a negative
  // value changes nothing.
  void ShowSavedVehicle();

  // The kind the page offers: 0 cars, 1 motorbikes.
  qv::Int ShownKind = 0;
  // The palette index last chosen with the colour buttons.
  qv::Int ColorIndex = 0;

  // What the last gear diagram drew, in picGear's pixels (for tests).
  struct Mark {
    enum class Type { kLine, kText } type = Type::kLine;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    qv::Long colour = 0;  // GDI &H00BBGGRR
    std::string text;
    bool bold = false;
  };
  std::vector<Mark> Marks;

  // ---- Controls ----
  qv::ui::Button* VehicleTypeButton = nullptr;  // Menu(5)
  qv::ui::Label* LabMnu5 = nullptr;
  qv::ui::ScrollBar* HScroll1 = nullptr;
  qv::ui::Label *LabV = nullptr, *LabN = nullptr;
  qv::ui::Label *lblMaxSpeed = nullptr, *lblGiri = nullptr, *lblCilin = nullptr, *lblGear = nullptr;
  qv::ui::Label* lblColorCar = nullptr;
  std::array<qv::ui::Button*, 2> cmdColorCar{};
  qv::ui::PictureBox* picGear = nullptr;
  qv::ui::HostArea* MainView = nullptr;
  qv::ui::PictureBox* picOrbit = nullptr;

 private:
  void Line(int x1, int y1, int x2, int y2, qv::Long colour);
  void Text(int x, int y, const std::string& text, bool bold);
  SetUp& w_;
  bool switching_ = false;
  float orbit_y_ = 0;
  bool told_no_picture_ = false;
};

}  // namespace qv::game
