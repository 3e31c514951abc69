#pragma once
// The start window "SetUp": the program's main window. Its load runs the game's start-up (the
// login, the data files, the settings and the controls that mirror them, the players, the
// opening picture and the menu); its menu switches five pages, starts a race (which runs inside
// the click and hands the window back when it ends) and leaves the program. The race options,
// the race choice with its map and the time-trial checkpoints are its handlers.
//
// The window takes no input until its start-up has finished, nor while a race runs or hands
// back; a close asked for during the start-up is carried out once it has finished.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "game/frontend/music.h"
#include "game/frontend/settings_file.h"
#include "platform/ui/ui.h"

namespace qv::game {

class SetUp;

// What other parts of the program do for the start window; an empty member does nothing.
struct StartWindowSeams {
  // Start-up step 2: WebBase from its setting.
  std::function<void()> LoadWebBase;
  // Start-up step 3, the login window: false ends the program. Empty: start-up goes on as
  // after an accepted login (NickName stays empty).
  std::function<bool()> Login;
  // "All Records" (menu button 5).
  std::function<void()> ShowRecords;
  // Close steps 4 and 3: the race-records window and the race-server form.
  std::function<void()> UnloadRecords;
  std::function<void()> UnloadConnect;
  // Called once when the window is made: fills the connection page's handlers (it makes no
  // control).
  std::function<void(SetUp&)> BuildConnectionPage;
  // Start-up step 12, the renderer's device list (ends the program when it is empty).
  std::function<void()> GetDrivers;
  // Start Race after its own steps: builds a fresh race window over this window's players and
  // runs the race until it has ended and unloaded.
  std::function<void(SetUp&)> RunRace;
};

class SetUp : public qv::ui::Window {
 public:
  explicit SetUp(StartWindowSeams seams = {});
  ~SetUp() override;
  // The one start window, as other parts address it by name (null when there is none).
  static SetUp* Instance();

  // The players (music, turbo, sirens) that the race drives too.
  SetUpSound Sound;
  // The steps of the start-up as they run ("step 1" .. "step 40"), and of the close.
  std::vector<std::string> Trace;
  // True once the start-up has run to its end.
  bool Ready() const { return ready_; }
  // True while a race started here runs.
  bool Racing() const { return racing_; }
  // How many races have been started from this window.
  int RacesStarted() const { return races_; }

  // ---- Settings ----
  void SaveGame(const std::string& NFil);
  void LoadGame(const std::string& NFil);

  // ---- Menu ----
  void imgMainMenu_Click(qv::Int Index);
  void imgMainMenu_MouseMove(qv::Int Index);
  void picView_MouseMove();
  void Menu_Click(qv::Int Index);
  // The records window hides and shows the container while it is up.
  void SetContainerVisible(bool on);

  // ---- Options ----
  void PrepareListOpponent();
  void cmbOppTraf_Click(qv::Int Index);
  void cmbPowerOpp_Click();
  void cmbTypeVehicle_Click();
  void cmbMaxDamage_Click();
  void lstOppCar_Click();
  void cmbChangeOppCar_Click();
  void cmdAllCar_Click();
  void chkActivePolice_Click();
  void cmbPoliceQta_Click();
  void cmbMulte_Click();
  void chkKeyJoy_MouseUp(qv::Int Index);
  void hscrDistView_Change();
  void chkSound_MouseUp(qv::Int Index);

  // ---- Race choice ----
  void HScroll2_Change();
  void cmdLap_Click(qv::Int Index);
  void cmbPlayRace_Click();
  void ViewMap(qv::Int NR);
  void PrintRaceName(qv::Int NRace, const std::string& NameRace);

  // ---- Colours ----
  void SetBaseColorCar();
  void SetColorCar();
  std::array<qv::Long, 17> BaseColor{};

  // OptionText(value, column).
  std::array<std::array<std::string, 7>, 5> OptionText;
  // The last map's points (entries 0 .. d).
  struct MapPoint {
    qv::Single X = 0, Y = 0, Z = 0, DX = 0, DY = 0, DZ = 0, W = 0;
  };
  std::vector<MapPoint> MapPts;
  std::array<qv::Int, 8> GlowDirs{};
  // Where the last map put its dots: place and GDI colour (for tests and pictures).
  struct MapDot {
    int I = 0, X = 0, Y = 0;
    qv::Long Colour = 0;
  };
  std::vector<MapDot> MapDots;

  // ---- Controls ----
  qv::ui::PictureBox& picImg = Add<qv::ui::PictureBox>("picImg");
  qv::ui::ImageControl& ImageA = Add<qv::ui::ImageControl>("ImageA");
  qv::ui::ImageControl& ImageB = Add<qv::ui::ImageControl>("ImageB");
  qv::ui::PictureBox& picContainer = Add<qv::ui::PictureBox>("picContainer");
  std::array<qv::ui::PictureBox*, 5> picView{};
  std::array<qv::ui::PictureBox*, 9> picButton{};
  std::array<qv::ui::ImageControl*, 9> imgMainMenu{};
  std::array<qv::ui::Label*, 9> lblMenu{};
  // Option buttons and their value labels, by k (null where there is none).
  std::array<qv::ui::Button*, 15> Menu{};
  std::array<qv::ui::Label*, 15> LabMnu{};
  qv::ui::Timer& TimerView = Add<qv::ui::Timer>("TimerView");

  // Page 0.
  qv::ui::Frame* fraHidden = nullptr;
  std::array<qv::ui::OptionButton*, 2> optMemory{};
  std::array<qv::ui::CheckBox*, 3> chkSound{};
  std::array<qv::ui::CheckBox*, 3> chkStrum{};
  std::array<qv::ui::CheckBox*, 2> chkKeyJoy{};
  std::array<qv::ui::ImageControl*, 2> imgKeyJoy{};
  // Page 2.
  qv::ui::PictureBox* picNameRace = nullptr;
  qv::ui::PictureBox* PicMap = nullptr;
  qv::ui::ScrollBar* HScroll2 = nullptr;
  std::array<qv::ui::Button*, 2> cmdLap{};
  qv::ui::Label* lblLap = nullptr;
  qv::ui::ComboBox* cmbPlayRace = nullptr;
  qv::ui::Label *LabCT = nullptr, *LabAT = nullptr, *lblLeng = nullptr;
  std::array<qv::ui::ComboBox*, 2> cmbOppTraf{};
  qv::ui::ComboBox *cmbPowerOpp = nullptr, *cmbTypeVehicle = nullptr, *cmbMaxDamage = nullptr;
  qv::ui::ListBox* lstOppCar = nullptr;
  qv::ui::ComboBox *cmbChangeOppCar = nullptr, *cmbChangeOppMoto = nullptr;
  qv::ui::Button* cmdAllCar = nullptr;
  qv::ui::CheckBox* chkActivePolice = nullptr;
  qv::ui::Frame* fraPoliceActive = nullptr;
  qv::ui::ComboBox *cmbPoliceQta = nullptr, *cmbPolicePower = nullptr, *cmbTypePolice = nullptr, *cmbMulte = nullptr;
  qv::ui::CheckBox* chkHelicopter = nullptr;
  // Page 3.
  qv::ui::Label* lblNickName = nullptr;
  qv::ui::TextBox *txtLog = nullptr, *txtMessage = nullptr;
  qv::ui::Button* cmdSend = nullptr;
  std::array<qv::ui::Button*, 2> cmdConnect{};
  // Page 4.
  qv::ui::ScrollBar* hscrDistView = nullptr;
  qv::ui::Label* lblDistView = nullptr;
  std::array<qv::ui::OptionButton*, 2> optShades{};
  qv::ui::CheckBox* chkAO = nullptr;
  qv::ui::Button* cmdTypeView = nullptr;
  qv::ui::Label* lblTypeView = nullptr;

  // The opening picture (the art stretched over the client area) and the darkened page.
  const qv::draw::Image& Art() const { return art_; }

  // Fills the option caption table.
  void FillOptionText();
  // Places the container in the client area (centred, clamped; at 0, 0 when it is smaller).
  void CentreContainer();

 private:
  class CloseKeeper;
  void Form_LoadSteps();
  void Form_QueryUnloadSteps();
  void StartRace();
  void BuildPages();
  void LoadPictures();
  void StartUpFailed(const std::string& what);
  void Step(int n) { Trace.push_back("step " + std::to_string(n)); }
  void Pump();
  void ShowOption(qv::Int k);
  void ReportSaveFailure(const std::string& text);
  qv::ui::Label& AddLabel(qv::ui::Control* page, const std::string& caption, int x, int y, int w = 0, int h = 16);

  StartWindowSeams seams_;
  qv::draw::Image art_;
  bool ready_ = false;
  bool racing_ = false;
  bool settings_read_ = false;
  bool save_failure_reported_ = false;
  int races_ = 0;
  std::vector<std::unique_ptr<CloseKeeper>> keepers_;
};

}  // namespace qv::game
