// Kelfin as the game's login window meets it: registered, created by class identity through
// the registry, called late-bound, its events arriving at the host. This suite links only the
// platform: it knows the library by its identity header, as the window does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "ftpctl/kelfin_ids.h"
#include "platform/com/com.h"
#include "platform/inet/ftp_test_servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::com;

const char* kLibrary = QV_KELFIN_PATH;

int RunRegctl(const std::string& action, const fs::path& registry) {
  std::string cmd = std::string(QV_REGCTL_PATH) + " " + action + " '" + kLibrary + "' --registry '" +
                    registry.string() + "' >/dev/null";
  return std::system(cmd.c_str());
}

// Asks the loaded library (if it is loaded) whether it could go now; -1 when it is not loaded.
int CanUnloadNow() {
  void* h = ::dlopen(fs::canonical(kLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return -1;
  auto fn = reinterpret_cast<int (*)()>(::dlsym(h, "DllCanUnloadNow"));
  int r = fn ? fn() : -2;
  ::dlclose(h);
  return r;
}

// The library's own hook for a server away from port 21 (not in its type library); the library
// must be loaded, and it forgets the port when it unloads.
void SetServerPort(uint16_t port) {
  void* h = ::dlopen(fs::canonical(kLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr) << "Kelfin is not loaded";
  auto fn = reinterpret_cast<void (*)(uint16_t)>(::dlsym(h, "KelfinSetServerPort"));
  ::dlclose(h);
  ASSERT_NE(fn, nullptr);
  fn(port);
}

class Sink : public EventSink {
 public:
  void OnEvent(std::string_view name, int dispid, std::vector<Variant>& args) override {
    std::string line(name);
    if (!args.empty()) line += "(" + args[0].ToString() + ")";
    events.push_back(line);
    if (on_event) on_event(name, args);
  }
  std::vector<std::string> events;
  std::function<void(std::string_view, std::vector<Variant>&)> on_event;
};

class KelfinHosting : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = dir_.path() / "com-registry";
    SetRegistryPath(registry_);
    ASSERT_EQ(RunRegctl("register", registry_), 0);
  }
  void TearDown() override {
    SetRegistryPath({});
    FreeUnusedLibraries();
  }
  ControlIdentity Identity() const {
    return {Kelfin::kClsidKelfinctr, Kelfin::kIidKelfinctr, Kelfin::kIidKelfinctrEvents, "Kelfinctr1", 1000,
            1000};
  }

  qv::test::TempDir dir_;
  fs::path registry_;
};

TEST_F(KelfinHosting, RegistersItsIdentitiesAndUnregistersExactlyThem) {
  std::optional<ClassEntry> c = FindClass(Kelfin::kClsidKelfinctr);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->prog_id, "Kelfin.Kelfinctr");
  EXPECT_EQ(c->default_iid, Kelfin::kIidKelfinctr);
  EXPECT_EQ(c->event_iid, Kelfin::kIidKelfinctrEvents);
  EXPECT_EQ(c->library, fs::canonical(kLibrary));
  EXPECT_EQ(ClsidFromProgId("Kelfin.Kelfinctr"), Kelfin::kClsidKelfinctr);
  std::optional<TypeLibEntry> t = FindTypeLib(Kelfin::kLibidKelfin);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Kelfin");
  EXPECT_EQ(t->major, 3);
  EXPECT_EQ(t->minor, 0);
  EXPECT_EQ(t->lcid, 1033);
  size_t methods = 0, events = 0;
  for (const std::string& line : t->description) {
    methods += line.rfind("Method Kelfinctr.", 0) == 0;
    events += line.rfind("Event Kelfinctr.", 0) == 0;
  }
  EXPECT_EQ(methods, 12u);
  EXPECT_EQ(events, 8u);

  TypeLib other;
  other.name = "Other";
  other.id = {0x11111111, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  ClassInfo oc;
  oc.name = "Thing";
  oc.clsid = {0x11111111, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  oc.prog_id = "Other.Thing";
  other.classes.push_back(oc);
  ASSERT_TRUE(RegisterTypeLib(other, "/opt/other/libother.so"));
  ASSERT_EQ(RunRegctl("unregister", registry_), 0);
  EXPECT_FALSE(FindClass(Kelfin::kClsidKelfinctr));
  EXPECT_FALSE(FindProgId("Kelfin.Kelfinctr"));
  EXPECT_FALSE(FindTypeLib(Kelfin::kLibidKelfin));
  EXPECT_TRUE(FindClass(oc.clsid));
}

TEST_F(KelfinHosting, CreatedByClassIdentityKeepsItsFaceAndTheLibraryWhileItLives) {
  std::unique_ptr<HostedControl> hc;
  Status s = HostedControl::Create(Identity(), nullptr, nullptr, &hc);
  ASSERT_TRUE(s) << s.text;
  int w = 0, h = 0;
  hc->object()->GetExtent(&w, &h);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(CanUnloadNow(), 0);

  void* p = nullptr;
  ASSERT_TRUE(CreateObject(*ClsidFromProgId("Kelfin.Kelfinctr"), Kelfin::kIidKelfinctr, &p));
  ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(p)).reset();

  // Without a connection every method answers False, and nothing is raised as an error.
  std::vector<Variant> args{Variant("*"), Variant(std::vector<std::string>{"kept"})};
  Variant result;
  ASSERT_TRUE(hc->Call("GetContentDir", args, &result));
  EXPECT_FALSE(result.ToBool());
  EXPECT_EQ(args[1].ToStringArray(), std::vector<std::string>{"kept"});
  std::vector<Variant> dir{Variant("x")};
  ASSERT_TRUE(hc->Call("GetCurrentDirectory", dir, &result));
  EXPECT_EQ(dir[0].ToString(), std::string(260, '\0'));
  std::vector<Variant> none;
  EXPECT_TRUE(hc->Call("CloseConn", none));

  hc.reset();
  FreeUnusedLibraries();
  EXPECT_EQ(CanUnloadNow(), -1);  // unloaded once nothing of it lived
}

TEST_F(KelfinHosting, LateBoundSessionWithEventsAgainstARealServer) {
  qv::test::TempDir root;
  for (const char* n : {"a.txt", "b.txt", "c.bin"}) std::ofstream(root.path() / n) << "x";
  qv::test::PyFtpServer server(root.path());
  QV_REQUIRE_SERVER(server);
  Sink sink;
  std::unique_ptr<HostedControl> hc;
  ASSERT_TRUE(HostedControl::Create(Identity(), nullptr, &sink, &hc));
  SetServerPort(server.port());
  const std::string a = server.address();

  // Title left off: it is optional.
  std::vector<Variant> open{Variant(a), Variant("user"), Variant("secret")};
  Variant result;
  ASSERT_TRUE(hc->Call("OpenConn", open, &result));
  ASSERT_TRUE(result.ToBool());
  EXPECT_EQ(sink.events, (std::vector<std::string>{"ResolvingName(" + a + ")", "ResolvedNameIP(" + a + ")",
                                                   "ConnectingServerIP(" + a + ")",
                                                   "ConnectedServerIP(" + a + ")"}));

  std::vector<Variant> list{Variant("*.txt"), Variant(std::vector<std::string>{})};
  ASSERT_TRUE(hc->Call("GetContentDir", list, &result));
  ASSERT_TRUE(result.ToBool());
  std::vector<std::string> ar = list[1].ToStringArray();
  ASSERT_EQ(ar.size(), 3u);
  EXPECT_EQ(ar[0], "2");
  EXPECT_EQ(std::set<std::string>(ar.begin() + 1, ar.end()), (std::set<std::string>{"a.txt", "b.txt"}));

  // A handler that assigns the total changes the totals that follow.
  fs::path src = dir_.path() / "up.bin";
  std::ofstream(src, std::ios::binary) << std::string(300000, 'u');
  std::vector<double> totals;
  sink.events.clear();
  sink.on_event = [&](std::string_view name, std::vector<Variant>& args) {
    if (name != "UpLoadState") return;
    totals.push_back(args[0].ToDouble());
    args[0] = Variant(0.0);
  };
  std::vector<Variant> up{Variant(src.string()), Variant("up.bin")};
  ASSERT_TRUE(hc->Call("UpLoadFile", up, &result));
  ASSERT_TRUE(result.ToBool());
  ASSERT_GT(totals.size(), 1u);
  double sum = 0;
  for (double t : totals) sum += t;  // each total is only that chunk: the handler reset it
  EXPECT_EQ(sum, 300000.0);
  EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "UpLoadComplete"), 1);
  EXPECT_EQ(fs::file_size(root.path() / "up.bin"), 300000u);

  // The window goes away inside a handler: the call finishes first, then the control goes.
  sink.on_event = [&](std::string_view name, std::vector<Variant>&) {
    if (name == "DownLoadState") hc.reset();
  };
  std::ofstream(root.path() / "big.bin", std::ios::binary) << std::string(2 * 1024 * 1024, 'b');
  std::vector<Variant> down{Variant("big.bin"), Variant((dir_.path() / "big.bin").string())};
  EXPECT_TRUE(hc->Call("DownLoadFile", down, &result));
  EXPECT_FALSE(result.ToBool());  // the transfer stopped when the host let go
  EXPECT_FALSE(hc);
  EXPECT_FALSE(fs::exists(dir_.path() / "big.bin"));
  FreeUnusedLibraries();
  EXPECT_EQ(CanUnloadNow(), -1);
}

// The window's site: counts its pump calls and message boxes.
class CountingSite : public Site {
 public:
  int MessageBox(const std::string&, int, const std::string&) override {
    ++boxes;
    return kMsgAnswerOk;
  }
  void DoEvents() override { ++pumps; }
  int boxes = 0;
  int pumps = 0;
};

TEST_F(KelfinHosting, PumpsThroughItsWindowShowsNoMessageAndFallsSilentWithTheWindow) {
  qv::test::TempDir root;
  std::ofstream(root.path() / "big.bin", std::ios::binary) << std::string(2 * 1024 * 1024, 'b');
  qv::test::PyFtpServer server(root.path());
  QV_REQUIRE_SERVER(server);
  CountingSite site;
  Sink sink;
  std::unique_ptr<HostedControl> hc;
  ASSERT_TRUE(HostedControl::Create(Identity(), &site, &sink, &hc));
  SetServerPort(server.port());
  Variant result;
  std::vector<Variant> bad{Variant(server.address()), Variant("user"), Variant("wrong"), Variant("title")};
  ASSERT_TRUE(hc->Call("OpenConn", bad, &result));
  EXPECT_FALSE(result.ToBool());
  EXPECT_EQ(site.pumps, 5);  // one per notification: four stages, the root handle closing
  std::vector<Variant> open{Variant(server.address()), Variant("user"), Variant("secret")};
  ASSERT_TRUE(hc->Call("OpenConn", open, &result));
  ASSERT_TRUE(result.ToBool());
  std::vector<Variant> missing{Variant("nothing.bin"), Variant((dir_.path() / "x").string())};
  ASSERT_TRUE(hc->Call("DownLoadFile", missing, &result));
  EXPECT_FALSE(result.ToBool());
  EXPECT_EQ(site.boxes, 0);  // failures are only ever False

  // The window goes inside a handler: the download stops, nothing more is raised.
  sink.events.clear();
  sink.on_event = [&](std::string_view name, std::vector<Variant>&) {
    if (name == "DownLoadState") hc.reset();
  };
  std::vector<Variant> down{Variant("big.bin"), Variant((dir_.path() / "big.bin").string())};
  EXPECT_TRUE(hc->Call("DownLoadFile", down, &result));
  EXPECT_FALSE(result.ToBool());
  EXPECT_EQ(sink.events.size(), 1u);
  EXPECT_FALSE(fs::exists(dir_.path() / "big.bin"));
}

// The window lets the control go while its connection is open and idle: the connection closes,
// and nothing of that reaches the host any more, neither an event nor a pump.
TEST_F(KelfinHosting, ReleasedWithAnOpenConnectionClosesItSilently) {
  qv::test::TempDir root;
  qv::test::PyFtpServer server(root.path());
  QV_REQUIRE_SERVER(server);
  for (bool with_site : {false, true}) {
    SCOPED_TRACE(with_site ? "with a site" : "without a site");
    int host_pumps = 0;
    PumpHook previous = SetPumpHook([&] { ++host_pumps; });
    CountingSite site;
    Sink sink;
    std::unique_ptr<HostedControl> hc;
    ASSERT_TRUE(HostedControl::Create(Identity(), with_site ? &site : nullptr, &sink, &hc));
    SetServerPort(server.port());
    std::vector<Variant> open{Variant(server.address()), Variant("user"), Variant("secret")};
    Variant result;
    ASSERT_TRUE(hc->Call("OpenConn", open, &result));
    ASSERT_TRUE(result.ToBool());
    EXPECT_GT(with_site ? site.pumps : host_pumps, 0);  // it pumps where it should while it lives
    const size_t events = sink.events.size();
    const int pumps = site.pumps + host_pumps;
    hc.reset();
    EXPECT_EQ(sink.events.size(), events);
    EXPECT_EQ(site.pumps + host_pumps, pumps);
    SetPumpHook(previous);
    FreeUnusedLibraries();
    EXPECT_EQ(CanUnloadNow(), -1);
  }
}

}  // namespace
