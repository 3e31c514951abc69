// The whole program as a new player takes it, offscreen: a fresh config folder and game folder,
// the two control libraries registered and the substitute web service on 127.0.0.1, as the run
// command sets them up; the program's test build then logs in as "Anonimo", chooses a car (or a
// motorbike) and a track, races one lap with the scripted driver at the wheel, sees its record
// and leaves. The program writes a picture of each stage with its probe; this run checks the
// stages, the exit status, the service's record and the settings file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "game/frontend/settings_file.h"
#include "platform/sys/binary_io.h"
#include "tests/game/frontend/game_folder_links.h"
#include "tests/platform/net/web_test_support.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

std::vector<std::string> Fields(const std::string& record) {
  std::vector<std::string> out;
  std::stringstream in(record);
  for (std::string f; std::getline(in, f, ';');) out.push_back(f);
  return out;
}

// Runs a program with its output in `out`; -1 when it had to be stopped after `limit`.
int RunBounded(const std::vector<std::string>& args, const std::filesystem::path& out, std::chrono::seconds limit) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -2;
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The run with the second car, or the second motorbike (the vehicle page's type toggle).
void RunAsNewcomer(bool motorbike) {
  qv::test::TempDir config;
  qv::test::GameFolder game;  // a fresh game folder: no settings file yet
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  for (const char* lib : {QV_IMVARRA_PATH, QV_KELFIN_PATH})
    ASSERT_EQ(std::system((std::string(QV_REGCTL_PATH) + " register '" + lib + "' >/dev/null").c_str()), 0);
  auto svc = qv::test::StartWebService();
  setenv("QUARVEX_WEB_BASE", svc->Base().c_str(), 1);

  // Three computer-driven opponents, as a new player meets them; the race draws its random
  // numbers from the time of day, so each run meets them a little differently.
  const int opponents = 3;
  const std::filesystem::path out = config.path() / "run.txt";
  // The bound leaves room for the sanitizer build on a loaded machine, where the run has taken
  // close to 100 s.
  std::vector<std::string> args{QV_DRIVEN_PATH, "--newcomer", QV_ARTIFACTS_DIR, "--opponents", std::to_string(opponents)};
  if (motorbike) args.push_back("--motorbike");
  const int status = RunBounded(args, out, std::chrono::seconds(300));
  std::ifstream in(out);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << log;
  for (const char* stage : {"login", "start", "grid", "midrace", "end", "records"})
    EXPECT_NE(log.find(std::string("stage ") + stage + " ok"), std::string::npos) << stage << "\n" << log;
  EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;

  // The service holds the race's one record: the anonymous player, one lap, a place on the grid.
  const auto records = svc->Records();
  ASSERT_EQ(records.size(), 1u) << log;
  const auto f = Fields(records[0]);
  ASSERT_EQ(f.size(), 12u) << records[0];
  EXPECT_EQ(f[0], "Anonimo");
  EXPECT_EQ(f[6], "1") << "laps";
  const int place = std::atoi(f[4].c_str());
  EXPECT_GE(place, 1);
  EXPECT_LE(place, opponents + 1);

  // The settings file holds the choices made: the second car (or motorbike), the first track,
  // one lap, the opponents and no traffic.
  ASSERT_TRUE(std::filesystem::exists(game.settings()));
  const auto s = qv::game::DecodeSettings(qv::sys::ReadFileBytes(game.settings()));
  EXPECT_EQ(s.NCar[0], motorbike ? 51 : 1);
  EXPECT_EQ(s.CurRace, 0);
  EXPECT_EQ(s.Lap, 1);
  EXPECT_EQ(s.LastOpp, opponents - 1);
  EXPECT_EQ(s.LastTraffic, 9);
  unsetenv("QUARVEX_WEB_BASE");
  unsetenv("XDG_CONFIG_HOME");
}

TEST(NewcomerRun, ANewPlayerLogsInChoosesRacesSeesTheRecordAndLeaves) { RunAsNewcomer(false); }

TEST(NewcomerRun, ANewPlayerRidesAMotorbikeRaceTheSameWay) { RunAsNewcomer(true); }

}  // namespace
