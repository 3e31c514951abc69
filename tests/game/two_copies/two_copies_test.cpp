// Two copies of the program on one machine, each offscreen with its own config and game folder,
// logged in at the substitute web service and racing each other through the substitute race
// server, which runs as a program of its own so that it can be killed mid-race. Copy A logs in
// as "Rex" and chats; copy B logs in as the anonymous player. The copies take their steps at the
// windows themselves (the program's test build, online_copy.h) and wait for each other and for
// this test through marker files in a shared folder; this test starts and kills the servers and
// checks what the copies wrote: their connection logs, the states each sent and each stored of
// the other, and the pictures of each showing the other's vehicle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "game/data/records.h"
#include "platform/sys/binary_io.h"
#include "tests/game/frontend/game_folder_links.h"
#include "tests/platform/net/web_test_support.h"
#include "tests/support/png_file.h"
#include "tests/support/skip_or_fail.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using qv::game::PilotState;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool HasLine(const std::string& log, const std::string& line) {
  std::stringstream in(log);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l == line) return true;
  }
  return false;
}

void Mark(const fs::path& file) {
  std::ofstream(file.string() + ".tmp") << "\n";
  fs::rename(file.string() + ".tmp", file);
}

// A program started with its output in a file, stopped (SIGKILL) when it is dropped still running.
class Process {
 public:
  Process(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& out)
      : out_(out) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (!env.count(v.substr(0, v.find('=')))) vars.push_back(v);
    }
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() { Kill(); }
  bool Started() const { return pid_ > 0; }
  // True once it has ended (its status then in status()).
  bool Ended() {
    if (pid_ <= 0) return true;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    pid_ = 0;
    return true;
  }
  void Kill(int sig = SIGKILL) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    int st = 0;
    waitpid(pid_, &st, 0);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    pid_ = 0;
  }
  int status() const { return status_; }
  std::string Output() const { return ReadText(out_); }

 private:
  fs::path out_;
  pid_t pid_ = 0;
  int status_ = -1;
};

// The race server as its own program on 127.0.0.1; its port once it listens (0 when it did not).
int StartRaceServer(std::unique_ptr<Process>& server, const fs::path& folder, const std::string& name) {
  const fs::path port_file = folder / (name + ".port");
  server = std::make_unique<Process>(
      std::vector<std::string>{QV_RACESERVER_PATH, "--host", "127.0.0.1", "--port-file", port_file.string()},
      std::map<std::string, std::string>{}, folder / (name + ".txt"));
  const auto until = Steady::now() + std::chrono::seconds(20);
  while (Steady::now() < until && !server->Ended()) {
    if (fs::exists(port_file)) return std::atoi(ReadText(port_file).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// The pilot number a copy raced its first race under ("race 1 network slots 2 pilot P").
int PilotOfFirstRace(const std::string& out) {
  const std::string head = "race 1 network slots 2 pilot ";
  const size_t at = out.find(head);
  return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + head.size());
}

// The fields of two states that differ, by name.
std::vector<std::string> DifferingFields(const PilotState& a, const PilotState& b) {
  std::vector<std::string> out;
#define QV_FIELD(f) \
  if (std::memcmp(&a.f, &b.f, sizeof a.f) != 0) out.push_back(#f);
  QV_FIELD(KeyLeft) QV_FIELD(KeyRight) QV_FIELD(KeyUp) QV_FIELD(KeyDown) QV_FIELD(KeyA) QV_FIELD(KeyZ)
  QV_FIELD(KeyCtrl) QV_FIELD(KeySpace) QV_FIELD(Reserved16) QV_FIELD(Step) QV_FIELD(Speed) QV_FIELD(RpmRatio)
  QV_FIELD(Reserved32) QV_FIELD(Steer) QV_FIELD(SlideL) QV_FIELD(SlideR) QV_FIELD(Roll) QV_FIELD(Rpm)
  QV_FIELD(Reserved56) QV_FIELD(GripSpeed) QV_FIELD(PosX) QV_FIELD(PosY) QV_FIELD(PosZ) QV_FIELD(DirX)
  QV_FIELD(DirY) QV_FIELD(DirZ) QV_FIELD(Vehicle) QV_FIELD(Padding126) QV_FIELD(Covered) QV_FIELD(LapBase)
  QV_FIELD(Gear) QV_FIELD(InAir) QV_FIELD(Reserved140) QV_FIELD(Wheelie) QV_FIELD(KneeOut) QV_FIELD(FeetOut)
  QV_FIELD(LegCount) QV_FIELD(LegCountL) QV_FIELD(LegCountR) QV_FIELD(LegStateL) QV_FIELD(LegStateR)
#undef QV_FIELD
  return out;
}

PilotState StateAt(const std::string& bytes, size_t offset) {
  PilotState s{};
  std::memcpy(static_cast<void*>(&s), bytes.data() + offset, qv::game::kPilotStateWireBytes);
  return s;
}

// What one copy sent and stored: every stored state of the other is one the other sent, field
// by field, and the stored states follow the other's car as it moved.
void ExpectStoredStatesWereSent(const std::string& name, const std::string& received, const std::string& sentByOther,
                                int otherPilot) {
  const size_t n = qv::game::kPilotStateWireBytes, m = 168;
  ASSERT_EQ(received.size() % n, 0u) << name;
  ASSERT_EQ(sentByOther.size() % m, 0u) << name;
  std::vector<PilotState> sent;
  for (size_t at = 0; at < sentByOther.size(); at += m) {
    ASSERT_EQ(sentByOther.compare(at, 4, "var="), 0) << name;
    EXPECT_EQ(uint8_t(sentByOther[at + 4]) | uint8_t(sentByOther[at + 5]) << 8, otherPilot) << name;
    sent.push_back(StateAt(sentByOther, at + 6));
  }
  const size_t count = received.size() / n;
  EXPECT_GE(count, 20u) << name << " stored few of the other's states";
  size_t from = 0, moved = 0;
  float lastX = 0, lastZ = 0;
  for (size_t i = 0; i < count; ++i) {
    const PilotState got = StateAt(received, i * n);
    // States arrive in the order they were sent: look from the last match on.
    size_t k = from;
    while (k < sent.size() && !DifferingFields(got, sent[k]).empty()) ++k;
    if (k == sent.size()) {
      // The nearest sent state names the fields that differ.
      std::vector<std::string> best;
      for (size_t j = 0; j < sent.size(); ++j) {
        auto d = DifferingFields(got, sent[j]);
        if (best.empty() || d.size() < best.size()) best = d;
      }
      std::string fields;
      for (const auto& f : best) fields += " " + f;
      ADD_FAILURE() << name << ": stored state " << i << " of " << count << " was not sent; nearest differs in" << fields;
      return;
    }
    from = k;
    if (i > 0 && std::hypot(got.PosX - lastX, got.PosZ - lastZ) > 1) ++moved;
    lastX = got.PosX, lastZ = got.PosZ;
  }
  if (moved < 10) {
    std::string track;
    for (size_t i = 0; i < count; ++i) {
      const PilotState got = StateAt(received, i * n);
      track += " (" + std::to_string(int(got.PosX)) + " " + std::to_string(int(got.PosZ)) + ")";
    }
    ADD_FAILURE() << name << ": the stored states hardly moved:" << track;
  }
}

// The picture of one copy: where the other's received pose projects, the frame with the other
// differs from the same frame without it; elsewhere the two are the same frame.
void ExpectPictureShowsTheOther(const std::string& name, const fs::path& folder) {
  const fs::path dir = fs::path(QV_ARTIFACTS_DIR) / "two_copies";
  const qv::draw::Image shown = qv::test::ReadPng(dir / (name + "_other_shown.png"));
  const qv::draw::Image hidden = qv::test::ReadPng(dir / (name + "_other_hidden.png"));
  ASSERT_FALSE(shown.Empty()) << name;
  ASSERT_EQ(shown.width, hidden.width);
  ASSERT_EQ(shown.height, hidden.height);
  std::istringstream probe(ReadText(folder / (name + ".probe")));
  int px = -1, py = -1;
  probe >> px >> py;
  ASSERT_TRUE(px >= 0 && px < shown.width && py >= 0 && py < shown.height) << name << " probe " << px << " " << py;
  int near = 0, all = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      const bool differ = shown.At(x, y) != hidden.At(x, y);
      all += differ;
      if (std::abs(x - px) <= 4 && std::abs(y - py) <= 4) near += differ;
    }
  EXPECT_GE(near, 40) << name << ": of the 81 pixels around the probe " << px << " " << py;
  EXPECT_LT(all, shown.width * shown.height / 4) << name << ": the two pictures are not the same frame";
}

TEST(TwoCopies, RaceEachOtherThroughTheRaceServerAndCarryOnWithoutIt) {
  qv::test::TempDir work, configA, configB;
  qv::test::GameFolder gameA, gameB;  // fresh game folders: no settings file yet
  unsetenv("QUARVEX_GAME_DIR");
  for (const auto* config : {&configA, &configB})
    for (const char* lib : {QV_IMVARRA_PATH, QV_KELFIN_PATH})
      ASSERT_EQ(std::system(("XDG_CONFIG_HOME='" + config->path().string() + "' " + QV_REGCTL_PATH + " register '" +
                             lib + "' >/dev/null")
                                .c_str()),
                0);
  auto svc = qv::test::StartWebService();
  const std::string rexPassword = "rex-on-the-grid";
  svc->AddPlayer("Rex", rexPassword);

  std::unique_ptr<Process> server;
  const int port = StartRaceServer(server, work.path(), "server1");
  if (port <= 0) QV_SKIP_OR_FAIL("the race server did not start: " + server->Output());
  svc->SetRaceServer(std::to_string(port) + ":127.0.0.1");

  const fs::path pictures = fs::path(QV_ARTIFACTS_DIR) / "two_copies";
  for (const char* n : {"a_other_shown.png", "a_other_hidden.png", "b_other_shown.png", "b_other_hidden.png"})
    fs::remove(pictures / n);
  auto env = [&](const qv::test::TempDir& config, const qv::test::GameFolder& game) {
    return std::map<std::string, std::string>{{"XDG_CONFIG_HOME", config.path().string()},
                                              {"QUARVEX_GAME_DIR", game.path().string()},
                                              {"QUARVEX_WEB_BASE", svc->Base()},
                                              {"SDL_VIDEODRIVER", "offscreen"},
                                              {"no_proxy", "127.0.0.1,localhost"}};
  };
  auto envA = env(configA, gameA);
  envA["QV_DRIVEN_PASSWORD"] = rexPassword;
  const std::string folder = work.path().string();
  Process a({QV_DRIVEN_PATH, "--online", folder, "--name", "a", "--other", "b", "--nick", "Rex", "--say", "hello",
             "--pictures", pictures.string()},
            envA, work.path() / "a.txt");
  Process b({QV_DRIVEN_PATH, "--online", folder, "--name", "b", "--other", "a", "--hear", "2>Rex>hello", "--pictures",
             pictures.string()},
            env(configB, gameB), work.path() / "b.txt");
  ASSERT_TRUE(a.Started() && b.Started());

  // The test's part: the race server killed once both have driven on it, the next one started
  // once both are back at the start window.
  auto both = [&](const std::string& what) {
    return fs::exists(work.path() / ("a." + what)) && fs::exists(work.path() / ("b." + what));
  };
  const auto until = Steady::now() + std::chrono::seconds(540);
  bool killed = false, second = false;
  std::unique_ptr<Process> server2;
  while (Steady::now() < until) {
    const bool aEnded = a.Ended(), bEnded = b.Ended();
    if (aEnded && bEnded) break;
    if (!killed && both("drove")) {
      server->Kill();
      Mark(work.path() / "killed");
      killed = true;
    }
    if (killed && !second && both("idle1")) {
      const int port2 = StartRaceServer(server2, work.path(), "server2");
      ASSERT_GT(port2, 0) << server2->Output();
      svc->SetRaceServer(std::to_string(port2) + ":127.0.0.1");
      Mark(work.path() / "server2");
      second = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  a.Kill();
  b.Kill();
  if (server2) server2->Kill(SIGTERM);
  const std::string outA = a.Output(), outB = b.Output();
  // What each copy printed, beside its pictures.
  std::ofstream(pictures / "a_run.txt") << outA;
  std::ofstream(pictures / "b_run.txt") << outB;
  ASSERT_EQ(a.status(), 0) << outA;
  ASSERT_EQ(b.status(), 0) << outB;
  EXPECT_EQ(outA.find("FAILED"), std::string::npos) << outA;
  EXPECT_EQ(outB.find("FAILED"), std::string::npos) << outB;
  EXPECT_TRUE(killed && second);

  // The chat: A's own line in A's log, and relayed with "2>" in B's.
  const std::string logA = ReadText(work.path() / "a.log1"), logB = ReadText(work.path() / "b.log1");
  EXPECT_TRUE(HasLine(logA, "Rex>hello")) << logA;
  EXPECT_FALSE(HasLine(logA, "2>Rex>hello")) << logA;
  EXPECT_TRUE(HasLine(logB, "2>Rex>hello")) << logB;

  // The first race, on line, with two network slots: the copies are pilots 1 and 2, in the
  // order the race server took them.
  const int pilotA = PilotOfFirstRace(outA), pilotB = PilotOfFirstRace(outB);
  EXPECT_TRUE((pilotA == 1 && pilotB == 2) || (pilotA == 2 && pilotB == 1)) << outA << outB;
  {
    SCOPED_TRACE("A's stored states of B");
    ExpectStoredStatesWereSent("a", ReadText(work.path() / "a.received"), ReadText(work.path() / "b.sent"), pilotB);
  }
  {
    SCOPED_TRACE("B's stored states of A");
    ExpectStoredStatesWereSent("b", ReadText(work.path() / "b.received"), ReadText(work.path() / "a.sent"), pilotA);
  }
  ExpectPictureShowsTheOther("a", work.path());
  ExpectPictureShowsTheOther("b", work.path());

  // The race server died mid-race: each client saw the connection close, finished the lap and
  // came back to the start window.
  for (const auto& [log, out] : {std::pair{logA, outA}, std::pair{logB, outB}}) {
    EXPECT_TRUE(HasLine(log, "Connection close")) << log;
    const size_t seen = out.find("race 1 the race server's end seen after");
    EXPECT_NE(seen, std::string::npos) << "killed mid-race\n" << out;
    EXPECT_LT(seen, out.find("race 1 finished")) << out;
    EXPECT_NE(out.find("race 1 other racer in the scene after the server's end: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("race 1 ended after"), std::string::npos) << out;
    EXPECT_NE(out.find("race 1 finished: laps 1,"), std::string::npos) << "the lap was finished\n" << out;
    EXPECT_NE(out.find("stage menu1 ok"), std::string::npos) << out;
  }

  // Connected to the next server, then disconnected: the further race has no network racers,
  // and the player starts as off line.
  for (const auto& [name, out] : {std::pair{"a", outA}, std::pair{"b", outB}}) {
    const std::string log2 = ReadText(work.path() / (std::string(name) + ".log2"));
    EXPECT_TRUE(HasLine(log2, "Connection close")) << log2;
    EXPECT_NE(out.find("stage connect2 ok"), std::string::npos) << out;
    EXPECT_NE(out.find("race 2 network slots 0 pilot 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("stage menu2 ok"), std::string::npos) << out;
  }
}

}  // namespace
