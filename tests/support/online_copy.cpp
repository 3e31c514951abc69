#include "online_copy.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/data/net_racers.h"
#include "game/engine/frame_render.h"
#include "game/engine_race_platform.h"
#include "game/frontend/set_up.h"
#include "game/online/connect.h"
#include "game/online/vehicle_state.h"
#include "game/program.h"
#include "game/race/frm_main.h"
#include "game/seam_builder.h"
#include "game/vehicles/vehicle_hooks.h"
#include "platform/draw/display.h"
#include "platform/draw/surface.h"
#include "platform/rm/device.h"
#include "platform/rm/scene.h"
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
using Steady = std::chrono::steady_clock;

// A step of the other copy or of the test that this copy waits for has this long.
constexpr auto kWaitLimit = std::chrono::seconds(120);

struct Run {
  OnlineCopyOptions o;
  int failed = 0;

  fs::path File(const std::string& name) const { return fs::path(o.folder) / name; }
  void Mark(const std::string& what) const {
    const fs::path to = File(o.name + "." + what), tmp = File(o.name + "." + what + ".tmp");
    std::ofstream(tmp) << what << "\n";
    std::error_code ec;
    fs::rename(tmp, to, ec);
  }
  bool Marked(const std::string& file) const { return fs::exists(File(file)); }
  void Write(const std::string& name, const void* data, size_t size) const {
    std::ofstream out(File(o.name + "." + name), std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
  }
  void Ok(const std::string& stage) const {
    std::printf("stage %s ok\n", stage.c_str());
    std::fflush(stdout);
  }
  void Fail(const std::string& stage, const std::string& why) {
    ++failed;
    std::printf("stage %s FAILED: %s\n", stage.c_str(), why.c_str());
    std::fflush(stdout);
  }
};

// The log's lines, one by one.
bool HasLine(const std::string& log, const std::string& line) {
  size_t at = 0;
  while (at <= log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string l = log.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l == line) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

int RunOnlineCopy(const OnlineCopyOptions& options) {
  Run run{options};
  std::error_code ec;
  fs::create_directories(options.folder, ec);
  fs::create_directories(options.pictures, ec);

  // Time runs on a clock the loops advance, so that the race's ticks and the windows' timers pass
  // as fast as frames are drawn; real pauses keep the web service and the race server in step.
  sys::FakeClock clock(100.0);
  sys::SetClock(&clock);
  sys::SetWaitHook([&] { clock.Advance(1.0 / 120.0); });

  std::vector<uint8_t> sent, received;
  ScriptedDriver wheel;
  int raceNo = 0;
  bool pictured = false;
  std::unique_ptr<ui::Driver> driver;
  PlayerScript script(kWaitLimit);
  game::StartWindowSeams seams = seams::BuildStartWindowSeams();
  seams.RunRace = [&](game::SetUp& window) {
    ++raceNo;
    wheel.Reset();
    race::EngineRacePlatform platform(window.Sound);
    race::RaceSeams raceSeams = seams::BuildRaceSeams(platform, window.Sound);
    race::frmMain* racing = nullptr;

    // What goes to the race server: the state message of each tick the client sends one.
    const auto send = vehicles::Hooks.SendInfo;
    vehicles::Hooks.SendInfo = [&, send] {
      online::Connect& c = online::TheConnect();
      const bool going = c.Active && c.Client().State() == net::kSockConnected;
      if (send) send();
      if (going) {
        const auto m = online::EncodePilotVar(c.PilotNo, dv::Pilots[0]);
        sent.insert(sent.end(), m.begin(), m.end());
      }
    };

    long ticks = 0, viewTicks = 0, driving = 0, afterServer = 0;
    // From behind the car; on line, the copy in front on the grid (the higher pilot number)
    // looks back from in front of its car instead, so that each sees the other there.
    int view = 2;
    // Race 1: 0 on the grid until both have their picture; 1 driving until the race server has
    // gone (the test ends it once both have driven 600); 2 standing, should it not have gone
    // after 1500; 3 driving to the finish.
    int phase = 0;
    bool moving = false, droveMarked = false;
    double travelled = 0;
    auto phaseSince = Steady::now();
    std::array<uint8_t, game::kPilotStateWireBytes> last{};
    bool haveLast = false;
    const std::string stage = "race" + std::to_string(raceNo);
    const auto step = raceSeams.MoveMyCar;
    raceSeams.MoveMyCar = [&](Int extView) {
      if (++ticks == 1) {
        std::printf("race %d network slots %d pilot %d\n", raceNo, int(dv::NetSlots), int(dv::NumPilot));
        std::fflush(stdout);
        run.Mark(stage);
        // Both copies stand on the grid before either drives.
        if (raceNo == 1) {
          const auto until = Steady::now() + kWaitLimit;
          while (!run.Marked(options.other + ".race1") && Steady::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          if (!run.Marked(options.other + ".race1")) run.Fail(stage, "the other copy did not come to the grid");
        }
        if (dv::NetSlots > 0 && dv::NumPilot > dv::NetRacerPilotNo[1]) view = 5;
        phaseSince = Steady::now();
      }
      wheel.Tick();
      // The chosen view, one Page Up or Page Down a tick until it is reached.
      dv::KeyPgUp = racing && racing->View < view ? 1 : 0;
      dv::KeyPgDn = racing && racing->View > view ? 1 : 0;
      viewTicks = racing && racing->View == view ? viewTicks + 1 : 0;
      if (raceNo == 1) {
        const bool late = Steady::now() - phaseSince > kWaitLimit;
        const game::PilotState& o = dv::NetRacerState(1);
        const bool behind = view == 2;
        if (phase == 0 && ((pictured && run.Marked(options.other + ".pictured")) || late)) {
          if (late) run.Fail(stage, "no pictures of both copies");
          phase = 1, phaseSince = Steady::now();
        } else if (phase == 1 && behind && !moving &&
                   (std::hypot(o.PosX - dv::PosX[0], o.PosZ - dv::PosZ[0]) > 300 || late)) {
          moving = true;
        } else if (phase == 1 && (moving || !behind)) {
          moving = true;
          if (travelled >= 600 && !droveMarked) run.Mark("drove"), droveMarked = true;
          if (run.Marked("killed")) {
            std::printf("race 1 the race server's end seen after driving %.0f\n", travelled);
            std::fflush(stdout);
            phase = 3;
          } else if (travelled >= 1500) {
            phase = 2, phaseSince = Steady::now();
          }
        } else if (phase == 2 && (run.Marked("killed") || late)) {
          if (late) run.Fail(stage, "the race server was not stopped");
          std::printf("race 1 the race server's end seen after driving %.0f, standing\n", travelled);
          std::fflush(stdout);
          phase = 3;
        }
        // Standing: no throttle, no brake (which would reverse once stopped), the hand brake on.
        // The copy behind on the grid sets off once the other is well ahead, so that the two
        // cars do not meet: a car pushed back over the start line has a lap counted and its race
        // abandoned.
        if (phase == 0 || phase == 2 || (phase == 1 && !moving))
          dv::KeyUp = 0, dv::KeyDown = 0, dv::KeySpace = 1;
        else
          ++driving;
      } else {
        ++driving;
      }
      const float x0 = dv::PosX[0], z0 = dv::PosZ[0];
      step(extView);
      travelled += std::hypot(dv::PosX[0] - x0, dv::PosZ[0] - z0);
      // Once the race server has gone, the other's racer is no longer on the road.
      if (raceNo == 1 && phase == 3 && ++afterServer == 30) {
        std::printf("race 1 other racer in the scene after the server's end: %d\n",
                    int(dv::FrRacer[1] && dv::FrRacer[1]->GetParent() == dv::frScene));
        std::fflush(stdout);
      }
      // The other's state as this copy stored it, each time it changes.
      if (dv::NetSlots > 0 && dv::NetRacerHeard[1]) {
        std::array<uint8_t, game::kPilotStateWireBytes> now{};
        std::memcpy(now.data(), &dv::NetRacerState(1), now.size());
        if (!haveLast || now != last) {
          received.insert(received.end(), now.begin(), now.end());
          last = now, haveLast = true;
        }
      }
      // The further race is left once it runs.
      if (raceNo == 2 && ticks == 150) WindowSystemKey(27);
      if (driving == 4000) {
        const game::PilotState& o = dv::NetRacerState(1);
        char where[200];
        std::snprintf(where, sizeof where,
                      "no lap in 4000 ticks of driving: at %.0f %.0f, point %d; the other at %.0f %.0f%s",
                      double(dv::PosX[0]), double(dv::PosZ[0]), int(dv::RaceProgress[0][0]), double(o.PosX),
                      double(o.PosZ), dv::NetSlots > 0 && dv::NetRacerHeard[1] ? " (heard)" : "");
        run.Fail(stage, where);
        WindowSystemKey(27);
      }
    };

    // The picture of the other's vehicle: on the first frame of the first race where its
    // received pose projects well inside the view, the frame is drawn again without the other
    // and once more with it, so the two pictures are the same frame but for the other racer.
    platform.BeforeFlip = [&](long) {
      if (raceNo != 1 || pictured || !racing || !racing->TimerGame.Enabled || viewTicks < 60) return;
      const dv::FramePtr& other = dv::FrRacer[1];
      if (dv::NetSlots < 1 || !dv::NetRacerHeard[1] || !other || other->GetParent() != dv::frScene) return;
      const game::PilotState& s = dv::NetRacerState(1);
      const rm::Vec4 p = dv::dxViewport->Transform({s.PosX, s.PosY, s.PosZ});
      const int w = dv::ddsBack->Width(), h = dv::ddsBack->Height();
      const int x = int(p.x) + dv::dxViewport->GetX(), y = int(p.y) + dv::dxViewport->GetY();
      if (!(p.z > 0 && p.z < 1) || x < w / 10 || x > w * 9 / 10 || y < h / 5 || y > h * 4 / 5) return;
      dv::frScene->DeleteChild(other);
      modBackGround::RenderScene();
      modBackGround::DrawOverlay();
      const draw::Image hidden = dv::ddsBack->Composite();
      dv::frScene->AddChild(other);
      modBackGround::RenderScene();
      modBackGround::DrawOverlay();
      const draw::Image shown = dv::ddsBack->Composite();
      pictured = true;
      const fs::path dir = options.pictures;
      const bool written = WritePng(shown, dir / (options.name + "_other_shown.png")) &&
                           WritePng(hidden, dir / (options.name + "_other_hidden.png"));
      std::ofstream(run.File(options.name + ".probe")) << x << " " << y << "\n";
      std::printf("picture of the other at %d %d, %ld ticks into the race\n", x, y, ticks);
      if (written)
        run.Ok("picture");
      else
        run.Fail("picture", "not written");
      run.Mark("pictured");
    };

    // The records of a finished race (an abandoned one has none).
    const auto shown = raceSeams.ShowRaceTime;
    raceSeams.ShowRaceTime = [&, shown] {
      std::printf("race %d finished: laps %d, at point %d\n", raceNo, int(dv::RaceResults[0].NLap),
                  int(dv::HudDistance));
      std::fflush(stdout);
      if (shown) shown();
    };
    // How the race ended, told at the end screen's close.
    const auto map = raceSeams.ViewMap;
    raceSeams.ViewMap = [&, map](Int race) {
      std::printf("race %d end: type %d, laps %d, lap base %d, distance %d, wrong way %d, damage %ld, at %.0f %.0f\n",
                  raceNo, int(dv::TypeEndRace), int(dv::LapsDone[0]), int(dv::RaceProgress[1][0]), int(dv::HudDistance),
                  int(dv::WrongWay), long(dv::Damage), double(dv::PosX[0]), double(dv::PosZ[0]));
      std::fflush(stdout);
      if (map) map(race);
    };
    race::frmMain r(platform, raceSeams);
    racing = &r;
    platform.Attach(&r);
    if (r.Form_Load()) race::RunRaceWindow(r);
    script.Rewait();
    vehicles::Hooks.SendInfo = send;
    std::printf("race %d ended after %ld ticks\n", raceNo, ticks);
    std::fflush(stdout);
  };

  auto setUp = [] { return game::SetUp::Instance(); };
  auto connect = [] { return &online::TheConnect(); };
  auto log = [&] { return connect()->LogText(); };
  // Replaces a text box's text as a player does: into the box, to the end, erase, type.
  auto retype = [&](const std::string& box, const std::string& text) {
    driver->Click(box);
    driver->Key(sys::kVkEnd);
    for (size_t i = driver->Get<ui::TextBox>(box).Text().size(); i > 0; --i) driver->Key(sys::kVkBack);
    driver->Type(text);
  };
  // Back at the start window after a race: its records window (when it comes) closed.
  auto backAtMenu = [&](int race) {
    script.Add(
        "records" + std::to_string(race),
        [&] {
          auto* c = driver->Find("frmRaceTime.cmdClose");
          if (OnTop("frmRaceTime") && c && c->Enabled && script.Held(10)) return true;
          return OnTop("SetUp") && setUp() && !setUp()->Racing() && script.Held(30);
        },
        [&] {
          if (OnTop("frmRaceTime")) driver->Click("frmRaceTime.cmdClose");
        });
    script.Add(
        "menu" + std::to_string(race),
        [&] { return OnTop("SetUp") && setUp() && !setUp()->Racing() && script.Held(10); },
        [&, race] {
          const std::string l = log();
          run.Write("log" + std::to_string(race), l.data(), l.size());
          run.Mark("idle" + std::to_string(race));
          run.Ok("menu" + std::to_string(race));
        });
  };

  script.Add(
      "login", [&] { return OnTop("frmUserID") && script.Held(5); },
      [&] {
        if (!options.nick.empty()) {
          retype("frmUserID.txtUID", options.nick);
          retype("frmUserID.txtPSW", options.password);
        }
        driver->Click("frmUserID.cmdControl(0)");
      });
  script.Add(
      "start", [&] { return setUp() && setUp()->Ready() && OnTop("SetUp") && script.Held(10); },
      [&] {
        run.Ok("login");
        driver->Click("imgMainMenu(2)");
      });
  // One lap (the start window's default), no opponents, no traffic.
  script.Add(
      "options", [&] { return script.Held(5); },
      [&] {
        driver->Pick("cmbOppTraf(0)", 0);
        driver->Pick("cmbOppTraf(1)", 0);
      });
  script.Add(
      "connect", [&] { return script.Held(5); },
      [&] {
        driver->Click("imgMainMenu(3)");
        driver->Click("cmdConnect(0)");
      });
  script.Add(
      "active", [&] { return connect()->Active && HasLine(log(), "Connection Active True"); },
      [&] {
        run.Ok("connect");
        run.Mark("connected");
      });
  script.Add(
      "chat", [&] { return run.Marked(options.other + ".connected") && script.Held(5); },
      [&] {
        if (options.say.empty()) return;
        driver->Click("txtMessage");
        driver->Type(options.say);
        driver->Click("cmdSend");
      });
  script.Add(
      "chatted",
      [&] {
        const std::string l = log();
        return (options.say.empty() || HasLine(l, dv::NickName + ">" + options.say)) &&
               (options.hear.empty() || HasLine(l, options.hear));
      },
      [&] {
        run.Ok("chat");
        run.Mark("chatted");
      });
  script.Add(
      "race1", [&] { return run.Marked(options.other + ".chatted") && script.Held(5); },
      [&] { driver->Click("imgMainMenu(7)"); });
  backAtMenu(1);
  // The next race server: connected, then disconnected, and a further race.
  script.Add(
      "server2", [&] { return run.Marked("server2") && script.Held(5); },
      [&] {
        driver->Click("imgMainMenu(3)");
        driver->Click("cmdConnect(0)");
      });
  script.Add(
      "active2", [&] { return connect()->Active && HasLine(log(), "Connection Active True"); },
      [&] {
        run.Ok("connect2");
        run.Mark("connected2");
        driver->Click("cmdConnect(1)");
      });
  script.Add(
      "closed2", [&] { return !connect()->Active && HasLine(log(), "Connection close") && script.Held(5); },
      [&] {
        const std::string l = log();
        run.Write("log2", l.data(), l.size());
        run.Ok("diconnect");
        driver->Click("imgMainMenu(7)");
      });
  backAtMenu(2);
  script.Add(
      "exit", [&] { return script.Held(5); }, [&] { driver->Click("imgMainMenu(8)"); });

  const int status = game::RunProgram(std::move(seams), [&] {
    draw::Display::Get().CaptureSwaps(true);
    driver = std::make_unique<ui::Driver>();
    driver->on_box = [](ui::Window&, const std::string& text) {
      std::printf("message box: %s\n", text.c_str());
      std::fflush(stdout);
    };
    ui::SetIdleHook([&] {
      clock.Advance(0.01);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      // Every step comes within a bounded time, or the run ends; a race bounds its own waits.
      if (setUp() && setUp()->Racing()) script.Rewait();
      if (script.Next() == PlayerScript::Outcome::kLate) {
        run.Fail(*script.Pending(), "did not come");
        ui::EndProgram();
      }
    });
  });
  ui::SetIdleHook(nullptr);
  driver.reset();
  sys::SetWaitHook({});
  sys::SetClock(nullptr);
  run.Write("sent", sent.data(), sent.size());
  run.Write("received", received.data(), received.size());
  if (script.Pending() && !script.Over()) run.Fail(*script.Pending(), "not reached");
  std::printf("program status %d, races %d, states sent %zu, received %zu\n", status, raceNo,
              sent.size() / online::kVarMessageBytes, received.size() / game::kPilotStateWireBytes);
  return run.failed ? 2 : status;
}

}  // namespace qv::test
