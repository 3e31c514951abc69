/*
 * Drives the FTP control in-process, mostly against a live FTP server whose folder the tests also
 * read and write directly, so results can be checked from both ends. A Recorder attached to the
 * control turns its events into a log, totals and counters, and its hooks let a test call back
 * into the control while a call is still running. Port and resolver travel in the options, so they
 * have to be set before OpenConn wherever the defaults will not do. Scripted servers stand in
 * where the client's commands matter, and the last test has no server at all: it hands
 * notifications straight to the control.
 */
#include "ftpctl/kelfinctr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/inet/ftp_test_servers.h"
#include "support/temp_dir.h"

namespace Kelfin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::test::FakeFtpServer;
using qv::test::FakeSession;
using qv::test::PyFtpServer;
using qv::test::TempDir;

// The stream is a temporary that closes at the end of the statement, so the bytes are visible to
// the control and the server before the next step. An existing file is truncated.
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
// A missing file reads as an empty string, the same as an empty one.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Bytes that make lost, doubled or shifted blocks show. Stepping by 131 alone would repeat after
// 256 bytes; the i / 251 term moves the sequence on by one every 251 bytes, so s[256] is 1 where
// s[0] is 0. The whole pattern repeats only after 251 * 256 = 64256 bytes, which is not a power of
// two.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// Every event as a line of text, with the totals as the handler saw them.
class Recorder : public KelfinctrEvents {
 public:
  std::vector<std::string> log;
  // Grows in step with currents, one entry in each per progress event, so the same index in both
  // describes the same event.
  std::vector<double> totals;
  std::vector<int32_t> currents;
  int uploads_done = 0, downloads_done = 0;
  // Runs after the event has been recorded, so a hook that calls back into the control already
  // finds its own event in the log. It gets no arguments and so cannot change the running total.
  std::function<void()> on_progress;
  std::function<void()> on_complete;
  std::function<void(const std::string& stage)> on_stage;  // the event's name

  void ResolvingName(std::string& s) override { Stage("ResolvingName", s); }
  void ResolvedNameIP(std::string& s) override { Stage("ResolvedNameIP", s); }
  void ConnectingServerIP(std::string& s) override { Stage("ConnectingServerIP", s); }
  void ConnectedServerIP(std::string& s) override { Stage("ConnectedServerIP", s); }
  // The total arrives by reference, but Progress takes a copy: this recorder observes and leaves
  // the control's count alone.
  void UpLoadState(double& total, int32_t& current) override { Progress("UpLoadState", total, current); }
  void DownLoadState(double& total, int32_t& current) override {
    Progress("DownLoadState", total, current);
  }
  void UpLoadComplete() override {
    ++uploads_done;
    log.push_back("UpLoadComplete");
    if (on_complete) on_complete();
  }
  void DownLoadComplete() override {
    ++downloads_done;
    log.push_back("DownLoadComplete");
  }
  // Forgets what was recorded but keeps the hooks, which a test has to replace or set to nullptr
  // itself.
  void Clear() {
    log.clear();
    totals.clear();
    currents.clear();
    uploads_done = downloads_done = 0;
  }

 private:
  void Stage(const std::string& what, const std::string& text) {
    log.push_back(what + "(" + text + ")");
    if (on_stage) on_stage(what);
  }
  void Progress(const char* what, double total, int32_t current) {
    // A run of equal progress events makes one log line, however many chunks the transfer took:
    // three UpLoadState events in a row give one line and three totals. Tests can then compare the
    // log without knowing the chunk size.
    if (log.empty() || log.back() != what) log.push_back(what);
    totals.push_back(total);
    currents.push_back(current);
    if (on_progress) on_progress();
  }
};

qv::inet::Options TestOptions(const std::string& address, uint16_t port) {
  qv::inet::Options o;
  o.port = port;
  o.connect_timeout = 10000ms;
  o.idle_timeout = 10000ms;  // generous: a loaded machine starts the server slowly
  // Names resolve here, never through the machine's DNS.
  o.resolver = [address](const std::string& host) -> std::vector<std::string> {
    // A name other than these two resolves to nothing, which is how "nowhere.test" fails. The
    // address is captured by value because the options outlive this call.
    if (host == "ftp.test") return {address};
    if (host == address) return {address};
    return {};
  };
  return o;
}

// The fixed-width form in which the control hands back names: the text, then NULs up to kNameField
// characters. The text must not be longer than the field.
std::string Field(const std::string& text) {
  std::string f(Kelfinctr::kNameField, '\0');
  f.replace(0, text.size(), text);
  return f;
}

class KelfinServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server comes first, because its address and port go into the control's options below.
    server_ = std::make_unique<PyFtpServer>(root_.path());
    QV_REQUIRE_SERVER(*server_);
    ctl_ = std::make_shared<Kelfinctr>();
    ctl_->SetEvents(&rec_);
    ctl_->SetMessagePump([this] { ++pumps_; });
    ctl_->SetOptions(TestOptions(server_->address(), server_->port()));
  }
  // For controls that a test makes itself: SetUp gives options only to ctl_, and each control
  // keeps its own.
  bool Open(Kelfinctr& c, const std::string& user = "user", const std::string& pw = "secret") {
    c.SetOptions(TestOptions(server_->address(), server_->port()));
    return c.OpenConn("ftp.test", user, pw);
  }
  const fs::path& root() const { return root_.path(); }

  // Members are destroyed in reverse order, so the control goes before the server, and the server
  // before the folder it serves.
  TempDir root_;
  TempDir local_;
  std::unique_ptr<PyFtpServer> server_;
  // Shared, so that a test can drop the host's last reference while a call is running and watch
  // when the control really goes.
  std::shared_ptr<Kelfinctr> ctl_;
  Recorder rec_;
  int pumps_ = 0;
};

TEST_F(KelfinServer, ConnectRaisesEachStageInOrder) {
  const std::string a = server_->address();
  ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret", "Kelfin test"));
  EXPECT_EQ(rec_.log, (std::vector<std::string>{"ResolvingName(ftp.test)", "ResolvedNameIP(" + a + ")",
                                                "ConnectingServerIP(" + a + ")",
                                                "ConnectedServerIP(" + a + ")"}));
  EXPECT_GE(pumps_, 4);  // after every notification, whatever its code
  std::string dir;
  EXPECT_TRUE(ctl_->GetCurrentDirectory(dir));
  EXPECT_EQ(dir, Field("/"));
}

TEST_F(KelfinServer, CloseFromAConnectStageHandlerMakesOpenConnFalse) {
  for (const char* stage : {"ResolvingName", "ResolvedNameIP", "ConnectingServerIP", "ConnectedServerIP"}) {
    SCOPED_TRACE(stage);
    rec_.Clear();
    // Closes at exactly one stage per round, from inside the event, while OpenConn is still on the
    // stack.
    rec_.on_stage = [&](const std::string& what) {
      if (what == stage) ctl_->CloseConn();
    };
    EXPECT_FALSE(ctl_->OpenConn("ftp.test", "user", "secret"));
    // The connect stopped at the close: no later stage was reported.
    ASSERT_FALSE(rec_.log.empty());
    // rfind from position 0 is a starts-with test: the log line carries the address or name in
    // brackets after the stage.
    EXPECT_EQ(rec_.log.back().rfind(stage, 0), 0u) << rec_.log.back();
    std::string dir;
    EXPECT_FALSE(ctl_->GetCurrentDirectory(dir));
    // The hook must go before the second attempt, or it would close that one too. The attempt then
    // shows that an aborted connect does not spoil the control for later use.
    rec_.on_stage = nullptr;
    ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
    EXPECT_TRUE(ctl_->GetCurrentDirectory(dir));
    ctl_->CloseConn();
  }
}

TEST_F(KelfinServer, FailedConnectionsGiveFalseAndLeaveNothingOpen) {
  struct Case {
    const char* server;
    const char* user;
    const char* password;
    // Events raised before the attempt fails. A wrong password is refused only after all four
    // stages, and an unknown name stops after the first. A user or password with a line break is
    // turned down before anything is raised, since in FTP a line break ends one command and would
    // let the rest pass as another.
    size_t events;
  } cases[] = {
      {"ftp.test", "user", "wrong", 4},
      {"nowhere.test", "user", "secret", 1},  // only ResolvingName
      {"ftp.test", "user\r\nDELE x", "secret", 0},
      {"ftp.test", "user", "secret\nSITE x", 0},
  };
  for (const Case& c : cases) {
    rec_.Clear();
    EXPECT_FALSE(ctl_->OpenConn(c.server, c.user, c.password)) << c.server << " " << c.user;
    EXPECT_EQ(rec_.log.size(), c.events) << c.server << " " << c.user;
    // GetCurrentDirectory overwrites its argument even when it fails, with 260 NULs, so the old
    // text must be gone.
    std::string dir = "unchanged";
    EXPECT_FALSE(ctl_->GetCurrentDirectory(dir));
    EXPECT_EQ(dir, std::string(260, '\0'));
  }
  EXPECT_EQ(rec_.log.size(), 0u);
}

TEST(KelfinNoConnection, EveryMethodGivesFalseBeforeOpenConn) {
  Kelfinctr c;
  TempDir d;
  WriteFile(d.path() / "f", "x");
  std::string out = "untouched";
  std::vector<std::string> ar{"untouched"};
  c.CloseConn();
  EXPECT_FALSE(c.UpLoadFile((d.path() / "f").string(), "f"));
  EXPECT_FALSE(c.DownLoadFile("f", (d.path() / "g").string()));
  EXPECT_FALSE(c.SetCurrentDirectory("/"));
  EXPECT_FALSE(c.CreateDirectory("x"));
  EXPECT_FALSE(c.RemoveDirectory("x"));
  EXPECT_FALSE(c.DeleteFile("x"));
  EXPECT_FALSE(c.RenameFile("x", "y"));
  EXPECT_FALSE(c.FindFirstFile("*", out));
  EXPECT_FALSE(c.GetContentDir("*", ar));
  // Checked before GetCurrentDirectory runs, since that is the one call here that writes its
  // argument on failure; the two listing calls leave the caller's values alone.
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(ar, std::vector<std::string>{"untouched"});
  EXPECT_FALSE(c.GetCurrentDirectory(out));
  EXPECT_EQ(out, std::string(260, '\0'));
  // The refused download must not even create its target.
  EXPECT_FALSE(fs::exists(d.path() / "g"));
  c.CloseConn();
}

TEST_F(KelfinServer, TransfersArriveWholeWithRisingTotalsAndOneCompletion) {
  ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
  // Nothing at all, a single byte, one byte more than 64 KiB, and 3145735 bytes, which is no
  // multiple of 64 KiB either, so the last piece of a long transfer is a partial one.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65537}, size_t{3} * 1024 * 1024 + 7}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    fs::path src = local_.path() / "src.bin";
    WriteFile(src, bytes);
    for (bool up : {true, false}) {
      rec_.Clear();
      fs::path dst = local_.path() / "back.bin";
      // For the download this is 35 bytes that must be replaced, not overwritten in part: with
      // sizes 0 and 1 a leftover tail would show in the comparison.
      WriteFile(dst, "an older file, longer than one byte");
      bool ok = up ? ctl_->UpLoadFile(src.string(), "remote.bin")
                   : ctl_->DownLoadFile("remote.bin", dst.string());
      ASSERT_TRUE(ok) << (up ? "upload" : "download");
      EXPECT_EQ(ReadFile(up ? root() / "remote.bin" : dst), bytes);
      EXPECT_EQ(rec_.uploads_done, up ? 1 : 0);
      EXPECT_EQ(rec_.downloads_done, up ? 0 : 1);
      EXPECT_EQ(ctl_->TransferState(), TransferStates::Idle);
      double sum = 0;
      // Each total must equal the sum of the counts up to and including its own event, and must
      // exceed the one before, so an event with a count of zero fails from the second on. With
      // chunks of 1000 and 500 the totals would be 1000 and 1500.
      for (size_t i = 0; i < rec_.totals.size(); ++i) {
        sum += rec_.currents[i];
        EXPECT_EQ(rec_.totals[i], sum);
        if (i > 0) {
          EXPECT_GT(rec_.totals[i], rec_.totals[i - 1]);
        }
      }
      EXPECT_EQ(sum, static_cast<double>(size));
      // Completion comes after the last progress event, and for the empty file it comes without
      // needing any bytes to move.
      EXPECT_EQ(rec_.log.back(), up ? "UpLoadComplete" : "DownLoadComplete");
    }
  }
  for (const auto& e : fs::directory_iterator(local_.path()))
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos);
}

TEST_F(KelfinServer, FailedDownloadKeepsTheLocalFileAndReplacingKeepsItsMode) {
  ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
  WriteFile(root() / "there.txt", "new contents");
  fs::path local = local_.path() / "mine.txt";
  WriteFile(local, "old contents");
  ::chmod(local.c_str(), 0640);
  // The remote file is missing, so the local one must survive with its old contents: a download
  // may not touch its target before it has something to put there.
  EXPECT_FALSE(ctl_->DownLoadFile("missing.txt", local.string()));
  EXPECT_EQ(ReadFile(local), "old contents");
  EXPECT_FALSE(ctl_->DownLoadFile("there.txt", (local_.path() / "no-such-dir" / "x").string()));
  EXPECT_FALSE(ctl_->DownLoadFile("there.txt", local_.path().string()));  // a folder
  ASSERT_TRUE(ctl_->DownLoadFile("there.txt", local.string()));
  EXPECT_EQ(ReadFile(local), "new contents");
  struct stat st {};
  ASSERT_EQ(::stat(local.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits. The replaced file must still
  // have the 0640 set above, not the mode a newly created file would get.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(local_.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);  // no temporary file left behind on any path
}

TEST_F(KelfinServer, DirectoryAndFileOperations) {
  fs::create_directory(root() / "full");
  WriteFile(root() / "full" / "inside", "x");
  WriteFile(root() / "del.txt", "x");
  WriteFile(root() / "old.txt", "x");
  ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
  Kelfinctr& c = *ctl_;
  // One command and its proof: result is what the call must return, and check then looks at the
  // server's folder, or at dir, for the effect.
  struct Row {
    const char* what;
    std::function<bool()> call;
    bool result;
    std::function<bool()> check;
  };
  std::string dir;
  // Order matters, as rows build on earlier ones: newdir is made, refused a second time, entered,
  // left and only then removed. The row with the line break needs the new.txt that the rename
  // made, and both that file and full/inside must survive it.
  std::vector<Row> rows = {
      {"MKD", [&] { return c.CreateDirectory("newdir"); }, true,
       [&] { return fs::is_directory(root() / "newdir"); }},
      {"MKD twice", [&] { return c.CreateDirectory("newdir"); }, false, [] { return true; }},
      {"CWD", [&] { return c.SetCurrentDirectory("newdir"); }, true, [] { return true; }},
      {"PWD", [&] { return c.GetCurrentDirectory(dir); }, true, [&] { return dir == Field("/newdir"); }},
      {"CWD back", [&] { return c.SetCurrentDirectory("/"); }, true, [] { return true; }},
      {"CWD missing", [&] { return c.SetCurrentDirectory("missing"); }, false, [] { return true; }},
      {"RMD non-empty", [&] { return c.RemoveDirectory("full"); }, false,
       [&] { return fs::exists(root() / "full" / "inside"); }},
      {"RMD", [&] { return c.RemoveDirectory("newdir"); }, true,
       [&] { return !fs::exists(root() / "newdir"); }},
      {"DELE missing", [&] { return c.DeleteFile("gone.txt"); }, false, [] { return true; }},
      {"DELE", [&] { return c.DeleteFile("del.txt"); }, true, [&] { return !fs::exists(root() / "del.txt"); }},
      {"rename", [&] { return c.RenameFile("old.txt", "new.txt"); }, true,
       [&] { return !fs::exists(root() / "old.txt") && fs::exists(root() / "new.txt"); }},
      {"rename missing", [&] { return c.RenameFile("old.txt", "x.txt"); }, false,
       [&] { return !fs::exists(root() / "x.txt"); }},
      {"injected DELE", [&] { return c.DeleteFile("new.txt\r\nDELE full/inside"); }, false,
       [&] { return fs::exists(root() / "full" / "inside") && fs::exists(root() / "new.txt"); }},
      {"name over 259", [&] { return c.CreateDirectory(std::string(260, 'n')); }, false,
       [] { return true; }},
  };
  // The lambdas run here, in table order. EXPECT rather than ASSERT lets the later rows report
  // even when one fails.
  for (const Row& r : rows) {
    EXPECT_EQ(r.call(), r.result) << r.what;
    EXPECT_TRUE(r.check()) << r.what;
  }

  // An account that may read but not write. It has a control of its own, so ctl_ stays logged in
  // as the other user.
  Kelfinctr reader;
  ASSERT_TRUE(Open(reader, "reader", "readpw"));
  fs::path src = local_.path() / "up.txt";
  WriteFile(src, "data");
  EXPECT_FALSE(reader.CreateDirectory("ro"));
  EXPECT_FALSE(reader.DeleteFile("new.txt"));
  EXPECT_FALSE(reader.RenameFile("new.txt", "ro.txt"));
  EXPECT_FALSE(reader.UpLoadFile(src.string(), "ro.txt"));
  EXPECT_FALSE(fs::exists(root() / "ro") || fs::exists(root() / "ro.txt"));
  EXPECT_TRUE(fs::exists(root() / "new.txt"));
  // The download succeeds on the same connection, so the refusals above came from the account's
  // rights and not from a lost connection.
  EXPECT_TRUE(reader.DownLoadFile("new.txt", (local_.path() / "copy").string()));
}

TEST_F(KelfinServer, ListingsMatchOnOurSide) {
  // The literal is split after \xBC because a hex escape takes every hex digit that follows, and
  // the "be" of "ber" would be swallowed by it.
  for (const char* n : {"one.txt", "two.dat", "three four.txt", "\xC3\xBC" "ber.txt", "five.md"})
    WriteFile(root() / n, "x");
  ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
  std::vector<std::string> ar{"caller's"};
  ASSERT_TRUE(ctl_->GetContentDir("*.txt", ar));
  // Element 0 holds the number of matches as text and the names follow, so three matches make four
  // elements.
  ASSERT_EQ(ar.size(), 4u);
  EXPECT_EQ(ar[0], "3");
  // Compared as a set, because the order of a listing is up to the server.
  EXPECT_EQ(std::set<std::string>(ar.begin() + 1, ar.end()),
            (std::set<std::string>{"one.txt", "three four.txt", "\xC3\xBC" "ber.txt"}));
  std::string first = "caller's";
  ASSERT_TRUE(ctl_->FindFirstFile("*.txt", first));
  EXPECT_EQ(first, Field(ar[1]));  // the same first name, NUL-padded to the field
  std::vector<std::string> all;
  ASSERT_TRUE(ctl_->GetContentDir("", all));
  EXPECT_EQ(all[0], "5");
  // No match: false, and the caller's values stay.
  EXPECT_FALSE(ctl_->GetContentDir("*.none", ar));
  EXPECT_EQ(ar[0], "3");
  first = "kept";
  // The pattern asks for a name of one character, and no file here has one.
  EXPECT_FALSE(ctl_->FindFirstFile("?", first));
  EXPECT_EQ(first, "kept");
  // The connection takes the next command at once.
  EXPECT_TRUE(ctl_->CreateDirectory("after"));
  // The pattern is matched against names in the current folder, so a folder's name yields its own
  // entry and not its contents.
  EXPECT_TRUE(ctl_->GetContentDir("after", ar));
  EXPECT_EQ(ar, (std::vector<std::string>{"1", "after"}));
}

TEST_F(KelfinServer, HandlersCannotStartAnotherCallWhileOneRuns) {
  ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
  fs::path src = local_.path() / "big.bin";
  WriteFile(src, Pattern(1024 * 1024));
  int refused = 0;
  rec_.on_progress = [&] {
    std::string dir;
    std::vector<std::string> ar;
    // Adding the negated results runs all four calls every time, where && or || would stop early.
    // Each refused call counts one, hence four per progress event below.
    refused += !ctl_->GetCurrentDirectory(dir) + !ctl_->DeleteFile("big.bin") +
               !ctl_->GetContentDir("*", ar) + !ctl_->OpenConn("ftp.test", "user", "secret");
  };
  ASSERT_TRUE(ctl_->UpLoadFile(src.string(), "big.bin"));
  EXPECT_EQ(refused, 4 * static_cast<int>(rec_.totals.size()));
  // More than one event shows that the refused calls of the first did not stop the upload.
  EXPECT_GT(rec_.totals.size(), 1u);
  rec_.on_progress = nullptr;
  // Works only if the file is still there, so the DeleteFile tried in the handler had no effect,
  // and the control accepts calls again once the upload has returned.
  EXPECT_TRUE(ctl_->DeleteFile("big.bin"));
}

TEST_F(KelfinServer, CloseFromAHandlerStopsTheTransferAndClosesAfterIt) {
  ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
  fs::path src = local_.path() / "big.bin";
  WriteFile(src, Pattern(3 * 1024 * 1024));
  rec_.on_progress = [&] { ctl_->CloseConn(); };
  EXPECT_FALSE(ctl_->UpLoadFile(src.string(), "big.bin"));
  EXPECT_EQ(rec_.totals.size(), 1u);  // nothing more after the close was asked for
  // The completion is still raised for the stopped upload, although the call returns False: a host
  // must not take the event as proof of success.
  EXPECT_EQ(rec_.uploads_done, 1);
  rec_.on_progress = nullptr;
  std::string dir;
  EXPECT_FALSE(ctl_->GetCurrentDirectory(dir));  // closed
  EXPECT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
}

TEST_F(KelfinServer, ReleasingTheControlFromAHandlerWaitsForTheRunningCall) {
  WriteFile(root() / "big.bin", Pattern(2 * 1024 * 1024));
  // Watches the control's lifetime without extending it.
  std::weak_ptr<Kelfinctr> watch = ctl_;
  ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
  // ctl_ is emptied during the call. Once DownLoadFile returns the object is gone, so this pointer
  // must not be used after that.
  Kelfinctr* raw = ctl_.get();
  bool alive_in_handler = false;
  rec_.on_progress = [&] {
    // A later progress event would find the reference already dropped, and must not overwrite what
    // the first one saw.
    if (!ctl_) return;
    ctl_.reset();  // the last reference the host holds
    // Read while the download is still on the stack: the control has to hold itself alive until
    // the call has unwound.
    alive_in_handler = !watch.expired();
  };
  EXPECT_FALSE(raw->DownLoadFile("big.bin", (local_.path() / "big.bin").string()));
  EXPECT_TRUE(alive_in_handler);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(fs::exists(local_.path() / "big.bin"));

  // The same through the window going away.
  auto other = std::make_shared<Kelfinctr>();
  other->SetEvents(&rec_);
  ASSERT_TRUE(Open(*other));
  // Clear keeps the old hook, so the next line has to replace it.
  rec_.Clear();
  rec_.on_progress = [&] { other->WindowDestroyed(); };
  EXPECT_FALSE(other->DownLoadFile("big.bin", (local_.path() / "big.bin").string()));
  EXPECT_EQ(rec_.totals.size(), 1u);
  // Unlike CloseConn from a handler, which still lets the completion through.
  EXPECT_EQ(rec_.downloads_done, 0);  // the window is gone: no more events
  std::string dir;
  EXPECT_FALSE(other->GetCurrentDirectory(dir));
}

TEST_F(KelfinServer, ReleaseAndWindowLossWithAnIdleConnectionReachNoHandlerAndNoPump) {
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window gone" : "released");
    auto c = std::make_shared<Kelfinctr>();
    Recorder rec;
    int pumps = 0;
    c->SetEvents(&rec);
    c->SetMessagePump([&] { ++pumps; });
    // A transfer that failed early leaves a completion due at the next closing notice.
    ASSERT_TRUE(Open(*c));
    EXPECT_FALSE(c->UpLoadFile((local_.path() / "missing").string(), "m.txt"));
    // Taken after the failed upload, so that only what the release or window loss raises would
    // make a difference.
    const size_t events = rec.log.size();
    const int pumped = pumps;
    if (window) {
      c->WindowDestroyed();
      std::string dir;
      EXPECT_FALSE(c->GetCurrentDirectory(dir));  // closed
    }
    // rec and pumps are still alive here, so a stray event or pump would be counted.
    c.reset();
    EXPECT_EQ(rec.log.size(), events);
    EXPECT_EQ(rec.uploads_done, 0);
    EXPECT_EQ(pumps, pumped);
  }
}

TEST_F(KelfinServer, EachControlHasItsOwnConnection) {
  Recorder rec_b;
  auto b = std::make_shared<Kelfinctr>();
  b->SetEvents(&rec_b);
  ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
  ASSERT_TRUE(Open(*b));
  fs::create_directory(root() / "sub");
  ASSERT_TRUE(b->SetCurrentDirectory("sub"));
  std::string dir_a, dir_b;
  EXPECT_TRUE(ctl_->GetCurrentDirectory(dir_a));
  EXPECT_EQ(dir_a, Field("/"));
  fs::path src = local_.path() / "f.bin";
  WriteFile(src, Pattern(70000));
  // ctl_ logged its own connect stages above; without this the check for an empty log would fail.
  rec_.Clear();
  ASSERT_TRUE(b->UpLoadFile(src.string(), "f.bin"));
  EXPECT_TRUE(rec_.log.empty());  // b's events go to b's handlers only
  EXPECT_EQ(rec_b.uploads_done, 1);
  ctl_->CloseConn();
  EXPECT_TRUE(b->GetCurrentDirectory(dir_b));
  // The current folder belongs to the connection: b stays in /sub while the first control was in
  // /, and closing that one does not disturb b.
  EXPECT_EQ(dir_b, Field("/sub"));
  EXPECT_TRUE(fs::exists(root() / "sub" / "f.bin"));
}

TEST_F(KelfinServer, LateCompletionOfATransferThatFailedEarly) {
  ASSERT_TRUE(ctl_->OpenConn("ftp.test", "user", "secret"));
  WriteFile(root() / "x.txt", "x");
  EXPECT_FALSE(ctl_->UpLoadFile((local_.path() / "missing").string(), "m.txt"));
  // The call has returned False, yet the state stays Uploading, and the next handle that closes
  // brings the completion with it.
  EXPECT_EQ(ctl_->TransferState(), TransferStates::Uploading);
  EXPECT_EQ(rec_.uploads_done, 0);
  std::string name;
  ASSERT_TRUE(ctl_->FindFirstFile("x.txt", name));  // its find handle closes
  EXPECT_EQ(rec_.uploads_done, 1);
  EXPECT_EQ(ctl_->TransferState(), TransferStates::Idle);

  // The same from CloseConn, whose handler tries to open again inside the close.
  EXPECT_FALSE(ctl_->UpLoadFile((local_.path() / "missing").string(), "m.txt"));
  // Starts as true, so the later check passes only if the handler ran and its OpenConn was
  // refused.
  bool reopened = true;
  rec_.on_complete = [&] { reopened = ctl_->OpenConn("ftp.test", "user", "secret"); };
  ctl_->CloseConn();
  EXPECT_EQ(rec_.uploads_done, 2);
  EXPECT_FALSE(reopened);
  EXPECT_FALSE(ctl_->GetCurrentDirectory(name));
}

TEST(KelfinFake, SecondOpenConnClosesTheConnectionItReplaces) {
  FakeFtpServer first([](FakeSession& s) {
    s.Login();
    s.WaitForClose();
  });
  QV_REQUIRE_SERVER(first);
  FakeFtpServer second([](FakeSession& s) {
    s.Login();
    s.WaitForClose();
  });
  QV_REQUIRE_SERVER(second);
  Kelfinctr c;
  c.SetOptions(TestOptions(first.address(), first.port()));
  ASSERT_TRUE(c.OpenConn(first.address(), "user", "secret"));
  // Changes the options while the first connection is open; the next OpenConn must use these and
  // still close the old connection.
  c.SetOptions(TestOptions(second.address(), second.port()));
  ASSERT_TRUE(c.OpenConn(second.address(), "user", "secret"));
  // Started after the second connect, so only the wait for the first server's session to end is
  // measured.
  auto start = std::chrono::steady_clock::now();
  auto commands = first.Join();  // ends once the client let go of it
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_FALSE(commands.empty());
  // The replaced connection is closed with a QUIT, not just dropped, and the count below shows
  // that it was logged in to only once.
  EXPECT_EQ(commands.back(), "QUIT");
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASS secret"), 1);
}

// The control's own port, as a host that sets no options meets it.
TEST(KelfinFtpPort, ConnectsToPort21ByDefault) {
  FakeFtpServer server(
      [](FakeSession& s) {
        s.Login();
        s.WaitForClose();
      },
      21);
  // Only where port 21 can be had (as root); everything else runs on ports of any number.
  if (!server.ok()) GTEST_SKIP() << server.why();
  Kelfinctr c;
  EXPECT_EQ(c.options().port, 21);
  // No SetOptions before this, so the default port is what gets used.
  ASSERT_TRUE(c.OpenConn(server.address(), "user", "secret"));
  c.CloseConn();
  auto commands = server.Join();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), "USER user");
}

// --- the events, fed by hand -----------------------------------------------------------------

TEST(KelfinEvents, NotificationsBecomeEvents) {
  Kelfinctr c;
  Recorder rec;
  int pumps = 0;
  c.SetEvents(&rec);
  c.SetMessagePump([&] { ++pumps; });
  // Calls the status callback directly, so a test decides which codes arrive, in what order and
  // with what counts.
  auto feed = [&](uint32_t status, uint32_t count = 0, std::string text = {}) {
    c.OnInternetStatus(qv::inet::Notification{status, std::move(text), count});
  };
  // Eight characters and three NULs, given with an explicit length so the NULs are kept; the
  // event's text must end at the first of them.
  feed(10, 0, std::string("ftp.test\0\0\0", 11));
  EXPECT_EQ(rec.log, std::vector<std::string>{"ResolvingName(ftp.test)"});
  // A transfer that fails at once still starts its totals (no connection: False).
  EXPECT_FALSE(c.UpLoadFile("x", "y"));
  rec.Clear();
  for (int i = 0; i < 3; ++i) feed(31, 1000);
  EXPECT_EQ(rec.totals, (std::vector<double>{1000, 2000, 3000}));
  EXPECT_EQ(rec.currents, (std::vector<int32_t>{1000, 1000, 1000}));
  // Received bytes outside a download count but raise nothing.
  feed(41, 500);
  EXPECT_EQ(c.TotalReceived(), 500);
  EXPECT_EQ(rec.totals.size(), 3u);
  // Codes without an event of their own. They still pump, as the count below shows, and the log
  // keeps its single UpLoadState line for the three chunks.
  for (uint32_t other : {30u, 40u, 60u, 110u, 200u, 999u}) feed(other, 7, "x");
  EXPECT_EQ(rec.log, std::vector<std::string>{"UpLoadState"});
  feed(70);
  // The first closing notice completes the upload; the second finds no transfer pending and raises
  // nothing.
  feed(70);
  EXPECT_EQ(rec.uploads_done, 1);
  // One pump for each of the 13 notifications fed, with or without an event; the failed UpLoadFile
  // adds none.
  EXPECT_EQ(pumps, 1 + 3 + 1 + 6 + 2);

  // A handler that assigns the total changes what later events report.
  EXPECT_FALSE(c.DownLoadFile("y", "x"));
  // Starting a download clears the 500 bytes counted before it. The sent total stays at 3000,
  // which is why it reads 3005 further down.
  EXPECT_EQ(c.TotalReceived(), 0);
  struct Resetter : Recorder {
    void DownLoadState(double& total, int32_t& current) override {
      Recorder::DownLoadState(total, current);
      // The base class records the total first, then this assignment replaces the control's own.
      // The first 100 bytes report 100 and leave 10; the next 100 report 110.
      total = 10;
    }
  } resetter;
  c.SetEvents(&resetter);
  feed(41, 100);
  feed(41, 100);
  EXPECT_EQ(resetter.totals, (std::vector<double>{100, 110}));
  feed(31, 5);  // an upload's count during a download: counted, not raised
  EXPECT_EQ(c.TotalSend(), 3005);
  feed(70);
  EXPECT_EQ(resetter.downloads_done, 1);
  EXPECT_EQ(resetter.uploads_done, 0);

  c.WindowDestroyed();
  feed(10, 0, "late");
  // Still the two lines from before, one DownLoadState for both chunks and one DownLoadComplete:
  // the notification after the window's end adds nothing.
  EXPECT_EQ(resetter.log.size(), 2u);
}

}  // namespace
}  // namespace Kelfin
