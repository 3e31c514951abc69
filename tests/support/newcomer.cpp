#include "newcomer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/engine_race_platform.h"
#include "game/frontend/set_up.h"
#include "game/program.h"
#include "game/race/frm_main.h"
#include "game/seam_builder.h"
#include "platform/draw/display.h"
#include "platform/draw/surface.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/ui/driver.h"
#include "support/player_script.h"
#include "support/png_file.h"
#include "support/scripted_driver.h"
#include "support/window_keys.h"

namespace qv::test {
namespace {

namespace dv = modDeclareVar;
namespace fs = std::filesystem;

int Red(uint32_t p) { return int(p >> 16 & 255); }
int Green(uint32_t p) { return int(p >> 8 & 255); }
int Blue(uint32_t p) { return int(p & 255); }

// Pixels of a box that pass a test.
int Count(const draw::Image& im, int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& f) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(im.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(im.width, x1); ++x) n += f(im.At(x, y)) ? 1 : 0;
  return n;
}

// One stage of the run: its picture and the probe that tells it is on screen.
struct Stages {
  fs::path dir;
  std::string prefix;
  int failed = 0;
  std::vector<std::string> done;
  void Report(const std::string& name, const draw::Image& im, bool probe, const std::string& what) {
    done.push_back(name);
    const bool written = !im.Empty() && WritePng(im, dir / (prefix + name + ".png"));
    if (probe && written) {
      std::printf("stage %s ok\n", name.c_str());
    } else {
      ++failed;
      std::printf("stage %s FAILED: %s\n", name.c_str(), written ? what.c_str() : "no picture");
    }
    std::fflush(stdout);
  }
  void Fail(const std::string& name, const std::string& why) {
    ++failed;
    std::printf("stage %s FAILED: %s\n", name.c_str(), why.c_str());
    std::fflush(stdout);
  }
};

}  // namespace

int RunNewcomer(const std::string& pictures, int opponents, bool motorbike) {
  Stages stages;
  stages.dir = pictures;
  stages.prefix = motorbike ? "newcomer_moto_" : "newcomer_";
  std::error_code ec;
  fs::create_directories(stages.dir, ec);

  // Time runs on a clock the loops advance, so the race's ticks and the windows' timers pass as
  // fast as the frames are drawn; a short real pause keeps the web service's answers in step.
  sys::FakeClock clock(100.0);
  sys::SetClock(&clock);
  sys::SetWaitHook([&] { clock.Advance(1.0 / 120.0); });

  // The program's seams with the scripted driver at the wheel of the program's own race.
  ScriptedDriver wheel;
  game::StartWindowSeams seams = seams::BuildStartWindowSeams();
  long ticks = 0;
  bool finished = false;
  std::unique_ptr<ui::Driver> driver;
  // A step that does not come within 40 s ends the run.
  PlayerScript script(std::chrono::seconds(40));
  seams.RunRace = [&](game::SetUp& window) {
    race::EngineRacePlatform platform(window.Sound);
    race::RaceSeams raceSeams = seams::BuildRaceSeams(platform, window.Sound);
    race::frmMain* racing = nullptr;
    // The player's own mover, the car's or the motorbike's, with the driver at the controls.
    auto driven = [&](std::function<void(Int)> step) {
      return [&, step](Int extView) {
        wheel.Tick();
        // The view from behind the vehicle, one Page Up a tick until it is reached.
        dv::KeyPgUp = racing && racing->View < 2 ? 1 : 0;
        step(extView);
        // A lap that is not done in this many ticks is given up with Esc.
        if (++ticks == 3000) {
          stages.Fail("race", "no lap in 3000 ticks");
          WindowSystemKey(27);
        }
      };
    };
    raceSeams.MoveMyCar = driven(raceSeams.MoveMyCar);
    raceSeams.MoveMyMoto = driven(raceSeams.MoveMyMoto);
    const auto shown = raceSeams.ShowRaceTime;
    raceSeams.ShowRaceTime = [&, shown] {
      finished = true;
      if (shown) shown();
    };
    int frames = 0, endFrames = 0;
    bool grid = false, mid = false, end = false, started = false;
    platform.BeforeFlip = [&](long) {
      if (!racing) return;
      // The race bounds itself (Esc after 3000 ticks, and on the end screen); while its frames
      // come, its time is not a wait for the next window, however slow the build draws them.
      script.Rewait();
      ++frames;
      const bool running = racing->TimerGame.Enabled;
      started |= running;
      const int w = dv::ddsBack->Width(), h = dv::ddsBack->Height();
      // The start lights' red lamp at the top, left of the middle.
      auto lamp = [&](const draw::Image& im) {
        return Count(im, w / 2 - 110, 10, w / 2, 80,
                     [](uint32_t p) { return Red(p) > 200 && Green(p) < 70 && Blue(p) < 70; });
      };
      // The road's grey, lit blue by the sky, either side of the car.
      auto road = [&](const draw::Image& im) {
        auto grey = [](uint32_t p) {
          return std::abs(Red(p) - Green(p)) < 14 && Blue(p) - Green(p) >= -4 && Blue(p) - Green(p) < 50 &&
                 Red(p) > 60 && Red(p) < 220;
        };
        return std::min(Count(im, w * 15 / 100, h * 62 / 100, w * 35 / 100, h * 85 / 100, grey),
                        Count(im, w * 65 / 100, h * 62 / 100, w * 85 / 100, h * 85 / 100, grey));
      };
      if (!grid && frames == 40) {
        grid = true;
        const draw::Image im = dv::ddsBack->Composite();
        const int n = lamp(im);
        stages.Report("grid", im, n > 300, "no red start lamp: " + std::to_string(n));
      }
      if (!mid && running && racing->View == 2 && dv::RaceProgress[0][0] >= dv::TrackPath[0][0] / 2) {
        mid = true;
        const draw::Image im = dv::ddsBack->Composite();
        const int lit = lamp(im), n = road(im);
        stages.Report("midrace", im, lit == 0 && n > w * h / 100,
                      "start lamp " + std::to_string(lit) + ", road " + std::to_string(n));
      }
      // The end screen: the race's timer is off once the lap has ended it.
      if (!end && started && !running && ++endFrames == 20) {
        end = true;
        const draw::Image im = dv::ddsBack->Composite();
        // "END RACE" in red letters near the top middle.
        const int n = Count(im, w / 2 - 60, 90, w / 2 + 120, 140,
                            [](uint32_t p) { return Red(p) > 180 && Green(p) < 80 && Blue(p) < 80; });
        stages.Report("end", im, n > 40, "no red END RACE letters: " + std::to_string(n));
        WindowSystemKey(27);
      }
    };
    race::frmMain r(platform, raceSeams);
    racing = &r;
    platform.Attach(&r);
    if (r.Form_Load()) race::RunRaceWindow(r);
  };

  auto setUp = [] { return game::SetUp::Instance(); };
  auto idle = [&](int n) { return [&, n] { return script.Held(n); }; };
  script.Add(
      "login", [&] { return OnTop("frmUserID") && script.Held(5); },
      [&] {
        const draw::Image im = driver->Picture("frmUserID");
        // The blue caption band of the login window.
        stages.Report("login", im, !im.Empty() && (im.At(im.width / 2 + 60, 4) & 0xFFFFFF) == 0x1C468Cu,
                      "no caption band");
        driver->Click("frmUserID.cmdControl(0)");
      });
  script.Add(
      "start", [&] { return setUp() && setUp()->Ready() && OnTop("SetUp") && script.Held(10); },
      [&] {
        const draw::Image im = draw::Display::Get().captured();
        const game::SetUp& w = *setUp();
        // Above the page: the window's art, undarkened.
        const uint32_t art = w.Art().At(20 * w.Art().width / w.Width, 5 * w.Art().height / w.Height) & 0xFFFFFF;
        stages.Report("start", im, !im.Empty() && (im.At(20, 5) & 0xFFFFFF) == art, "no start window art");
        driver->Click("imgMainMenu(1)");
      });
  script.Add("car", idle(5), [&] {
    // The vehicle type's toggle turns the page's list to the motorbikes.
    if (motorbike) driver->Click("Menu(5)");
    driver->ScrollStep("HScroll1", +1);
    driver->Click("cmdColorCar(1)");
  });
  script.Add("track", idle(5), [&] { driver->Click("imgMainMenu(2)"); });
  script.Add("options", idle(5), [&] {
    driver->ScrollStep("HScroll2", +1);
    driver->ScrollStep("HScroll2", -1);
    driver->Pick("cmbOppTraf(0)", opponents);
    driver->Pick("cmbOppTraf(1)", 0);
  });
  script.Add("race", idle(5), [&] {
    std::printf("race %d, laps %d, car %d, colour %06X, last opponent %d\n", dv::CurRace, dv::NLap, dv::NCar[0],
                unsigned(dv::ColorCar[0]), dv::LastOpp);
    driver->Click("imgMainMenu(7)");
  });
  script.Add(
      "records",
      [&] {
        auto* c = driver->Find("frmRaceTime.cmdClose");
        return OnTop("frmRaceTime") && c && c->Enabled && script.Held(10);
      },
      [&] {
        const draw::Image im = driver->Picture("frmRaceTime");
        // Left of Close below the view: the records window's dark veil.
        const uint32_t p = im.Empty() ? 0xFFFFFF : im.At(400, 555);
        stages.Report("records", im, Red(p) < 90 && Green(p) < 90 && Blue(p) < 90, "no records veil");
        driver->Click("frmRaceTime.cmdClose");
      });
  script.Add(
      "exit", [&] { return OnTop("SetUp") && setUp() && !setUp()->Racing() && script.Held(10); },
      [&] { driver->Click("imgMainMenu(8)"); });

  const int status = game::RunProgram(std::move(seams), [&] {
    draw::Display::Get().CaptureSwaps(true);
    driver = std::make_unique<ui::Driver>();
    ui::SetIdleHook([&] {
      clock.Advance(0.01);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      // Every step comes within a bounded time, or the run ends.
      if (script.Next() == PlayerScript::Outcome::kLate) {
        stages.Fail(*script.Pending(), "did not come");
        ui::EndProgram();
      }
    });
  });
  ui::SetIdleHook(nullptr);
  driver.reset();
  sys::SetWaitHook({});
  sys::SetClock(nullptr);
  if (!finished) stages.Fail("race", "the race did not finish");
  if (script.Pending() && !script.Over()) stages.Fail(*script.Pending(), "not reached");
  std::printf("program status %d, race ticks %ld\n", status, ticks);
  return stages.failed ? 2 : status;
}

}  // namespace qv::test
