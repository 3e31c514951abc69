/*
 * Exercises control hosting from end to end with a real shared library. A separate tool enters the
 * library's classes in a temporary registry file, and the tests then find, create, call and
 * release its control through that registry. HostingTest registers before each test because
 * creation looks the class up there, and TearDown resets the registry path and message-box hook,
 * which the whole process shares. Other tests follow by-reference arguments, events and message
 * boxes back to the host, and check that the library stays in memory while its objects live.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "support/temp_dir.h"
#include "test_control_ids.h"

namespace {

using namespace qv::com;
using qv::test::kClsidCounter;
using qv::test::kIidCounter;
using qv::test::kIidCounterEvents;

const char* kLibrary = QV_TEST_CONTROL_PATH;

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// With RTLD_NOLOAD, dlopen gives a handle only if the library is already in the process and never
// loads it. A handle obtained this way counts as a reference, so it is closed again; otherwise the
// question itself would keep the library loaded.
bool LibraryLoaded() {
  void* h = ::dlopen(std::filesystem::canonical(kLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

// Returns the status of std::system, 0 for success. The tool is a separate process that
// SetRegistryPath does not reach, so the registry file is named on its command line.
int RunRegctl(const std::string& action, const std::filesystem::path& registry) {
  std::string cmd = std::string(QV_REGCTL_PATH) + " " + action + " '" + kLibrary + "' --registry '" +
                    registry.string() + "' >/dev/null";
  return std::system(cmd.c_str());
}

// The test library's identities as a second copy of it elsewhere would register them.
TypeLib Describe_ForOtherCopy() {
  TypeLib t;
  t.name = "TestControls";
  t.id = qv::test::kLibidTestControls;
  ClassInfo c;
  c.name = "Counter";
  c.clsid = kClsidCounter;
  c.prog_id = "TestControls.Counter";
  c.default_iid = kIidCounter;
  c.event_iid = kIidCounterEvents;
  t.classes.push_back(c);
  return t;
}

class Recorder : public EventSink {
 public:
  void OnEvent(std::string_view name, int dispid, std::vector<Variant>& args) override {
    // Recorded before the callback runs, so the entry shows the value as sent: "Tick:1:3" even if
    // the callback then changes 3 to 30. An event without arguments would make at(0) throw.
    events.push_back(std::string(name) + ":" + std::to_string(dispid) + ":" + args.at(0).ToString());
    if (on_event) on_event(args);
  }
  std::vector<std::string> events;
  // Receives the live argument list; what it assigns goes back to the control that raised the
  // event.
  std::function<void(std::vector<Variant>&)> on_event;
};

class HostingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The `config` folder is not created here, so registering has to make it as well.
    registry_ = dir_.path() / "config" / "com-registry";
    SetRegistryPath(registry_);
    ASSERT_EQ(RunRegctl("register", registry_), 0);
    previous_box_ = SetMessageBoxHook([this](const MessageBoxRequest& r) {
      boxes_.push_back(r.title + "|" + r.text + "|" + std::to_string(r.style));
      if (on_box_) on_box_();
      return kMsgAnswerOk;
    });
  }
  void TearDown() override {
    // The hook holds `this`, so it has to go before the fixture does.
    SetMessageBoxHook(previous_box_);
    SetRegistryPath({});
    // Controls held by the test body are gone by now, so their library can be unloaded and the
    // next test starts without it.
    FreeUnusedLibraries();
  }

  ControlIdentity Identity() const { return {kClsidCounter, kIidCounter, kIidCounterEvents, "Counter1"}; }

  qv::test::TempDir dir_;
  std::filesystem::path registry_;
  MessageBoxHook previous_box_;
  std::vector<std::string> boxes_;
  std::function<void()> on_box_;
};

TEST(GuidText, RoundTripsAndRejectsMalformedText) {
  Guid g = kClsidCounter;
  EXPECT_EQ(g.ToString(), "{7E57C0DE-0002-4000-8000-000000000002}");
  EXPECT_EQ(Guid::Parse(g.ToString()), g);
  EXPECT_EQ(Guid::Parse("7e57c0de-0002-4000-8000-000000000002"), g);
  // Refused forms are the empty text, a last group one digit short, a plus sign in place of a
  // hyphen, and a letter that is no hexadecimal digit. The line above shows that braces are
  // optional and that case does not matter.
  for (const char* bad : {"", "{7E57C0DE-0002-4000-8000-00000000000}", "{7E57C0DE+0002-4000-8000-000000000002}",
                          "{7E57C0DE-0002-4000-8000-00000000000G}"})
    EXPECT_FALSE(Guid::Parse(bad)) << bad;
}

TEST_F(HostingTest, RegistrationEntersClassIdentityProgIdAndTypeDescription) {
  std::optional<ClassEntry> c = FindClass(kClsidCounter);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->prog_id, "TestControls.Counter");
  EXPECT_EQ(c->default_iid, kIidCounter);
  EXPECT_EQ(c->event_iid, kIidCounterEvents);
  EXPECT_EQ(c->library, std::filesystem::canonical(kLibrary));
  EXPECT_EQ(ClsidFromProgId("testcontrols.counter"), kClsidCounter);

  std::optional<TypeLibEntry> t = FindTypeLib(qv::test::kLibidTestControls);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "TestControls");
  EXPECT_EQ(t->lcid, 1033);
  ASSERT_FALSE(t->description.empty());
  // Description lines are compared whole, so wording, member number and spacing all count.
  EXPECT_NE(std::find(t->description.begin(), t->description.end(),
                      "Method Counter.Add 1 (ByRef Total As Long, Optional ByRef Step As Long = 1)"),
            t->description.end());
  EXPECT_NE(std::find(t->description.begin(), t->description.end(), "Event Counter.Tick 1 (ByRef Value As Long)"),
            t->description.end());

  // Registering twice leaves one set of entries.
  ASSERT_EQ(RunRegctl("register", registry_), 0);
  const std::string text = ReadText(registry_);
  // The first and the last occurrence are at the same place only if the heading is not repeated.
  EXPECT_EQ(text.find("[CLSID " + kClsidCounter.ToString() + "]"),
            text.rfind("[CLSID " + kClsidCounter.ToString() + "]"));
}

TEST_F(HostingTest, UnregisterRemovesExactlyItsOwnEntries) {
  // Another library's class, and the same identities registered from another path: both stay.
  TypeLib other;
  other.name = "Other";
  other.id = {0x11111111, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  ClassInfo oc;
  oc.name = "Thing";
  oc.clsid = {0x11111111, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  oc.prog_id = "Other.Thing";
  other.classes.push_back(oc);
  // Nothing is loaded from this path; it only marks the entries as belonging to another library.
  ASSERT_TRUE(RegisterTypeLib(other, "/opt/other/libother.so"));

  ASSERT_EQ(RunRegctl("unregister", registry_), 0);
  EXPECT_FALSE(FindClass(kClsidCounter));
  EXPECT_FALSE(FindProgId("TestControls.Counter"));
  EXPECT_FALSE(FindTypeLib(qv::test::kLibidTestControls));
  EXPECT_TRUE(FindClass(oc.clsid));
  EXPECT_TRUE(FindProgId("Other.Thing"));
  EXPECT_TRUE(FindTypeLib(other.id));
}

TEST_F(HostingTest, UnregisterLeavesARegistrationFromAnotherPath) {
  // Registering the same class id again replaces its library path, so the entries now belong to
  // /elsewhere. Unregistering the test library has to compare paths, not just identities, to leave
  // them alone.
  ASSERT_TRUE(RegisterTypeLib(Describe_ForOtherCopy(), "/elsewhere/libtest.so"));
  ASSERT_EQ(RunRegctl("unregister", registry_), 0);
  std::optional<ClassEntry> c = FindClass(kClsidCounter);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->library, "/elsewhere/libtest.so");
}

TEST_F(HostingTest, CreatesByClassIdentityAndByProgIdAndChecksInterfaces) {
  std::unique_ptr<HostedControl> hc;
  ASSERT_TRUE(HostedControl::Create(Identity(), nullptr, nullptr, &hc));
  EXPECT_EQ(hc->object()->Class().name, "Counter");

  void* p = nullptr;
  Status s = CreateObject(*ClsidFromProgId("TestControls.Counter"), kIidDispatch, &p);
  ASSERT_TRUE(s) << s.text;
  // The cast is valid because kIidDispatch was the interface asked for above.
  ComPtr<Dispatch> by_prog_id = ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(p));
  EXPECT_EQ(by_prog_id->Class().clsid, kClsidCounter);

  // Here and below, the class id is right but one interface id is taken from the other role: first
  // the event interface as default, then the default interface for events. Creation must fail in
  // both cases and leave the pointer empty.
  ControlIdentity wrong_default = Identity();
  wrong_default.default_iid = kIidCounterEvents;
  std::unique_ptr<HostedControl> none;
  EXPECT_EQ(HostedControl::Create(wrong_default, nullptr, nullptr, &none).code, kErrInterfaceNotSupported);
  EXPECT_FALSE(none);

  ControlIdentity wrong_events = Identity();
  wrong_events.event_iid = kIidCounter;
  EXPECT_EQ(HostedControl::Create(wrong_events, nullptr, nullptr, &none).code, kErrInterfaceNotSupported);
  EXPECT_FALSE(none);
}

TEST_F(HostingTest, UnregisteredIdentityIsReportedAndTheWindowLoadsWithoutIt) {
  ControlIdentity id = Identity();
  id.clsid = {0xDEAD, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}};
  std::unique_ptr<HostedControl> hc;
  Status s = HostedControl::Create(id, nullptr, nullptr, &hc);
  EXPECT_EQ(s.code, kErrCannotCreateObject);
  EXPECT_NE(s.text.find(id.clsid.ToString()), std::string::npos);
  testing::internal::CaptureStderr();
  // This form turns the failure into a null pointer and a line on stderr that names the control,
  // so the caller can carry on without it.
  EXPECT_EQ(CreateControlOrReport(id, nullptr, nullptr), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Counter1"), std::string::npos);
}

TEST_F(HostingTest, FaceKeepsItsSizeWhateverTheHostAsks) {
  ControlIdentity id = Identity();
  // A size is asked for in two ways, through the identity at creation and through SetExtent on the
  // live object, with values above and below 480. None of them takes effect.
  id.width_twips = 1000;
  id.height_twips = 1000;
  std::unique_ptr<HostedControl> hc;
  ASSERT_TRUE(HostedControl::Create(id, nullptr, nullptr, &hc));
  int w = 0, h = 0;
  hc->object()->GetExtent(&w, &h);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 480);
  hc->object()->SetExtent(1500, 90);
  hc->object()->GetExtent(&w, &h);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 480);
}

TEST_F(HostingTest, LateBoundCallsBindArgumentsAndWriteBackByReference) {
  std::unique_ptr<HostedControl> hc;
  ASSERT_TRUE(HostedControl::Create(Identity(), nullptr, nullptr, &hc));

  std::vector<Variant> args{Variant(int32_t(41))};
  ASSERT_TRUE(hc->Call("add", args));  // names are case-insensitive; Step defaults to 1
  EXPECT_EQ(args[0].ToInt32(), 42);

  args = {Variant(int16_t(10)), Variant(2.5)};  // converted: 2.5 rounds half to even
  ASSERT_TRUE(hc->Call("Add", args));
  // Total is declared Long, so the 16-bit 10 comes back as a 32-bit value: 10 + 2 = 12.
  EXPECT_EQ(args[0].type(), VarType::kInt32);
  EXPECT_EQ(args[0].ToInt32(), 12);

  // Text that reads as a number is converted, and the default step gives 7 + 1 = 8. "seven" in the
  // table below is a type mismatch.
  args = {Variant("7")};
  ASSERT_TRUE(hc->Call("Add", args));
  EXPECT_EQ(args[0].ToInt32(), 8);

  struct Row {
    std::string name;
    std::vector<Variant> args;
    int code;
  };
  // Tick appears in the type description, but as an event, so calling it gives the same code as a
  // name that does not exist. Each row is copied because Call needs an argument list it can
  // change.
  for (Row row : std::vector<Row>{{"Add", {}, kErrArgumentNotOptional},
                                  {"Add", {Variant(int32_t(1)), Variant(int32_t(1)), Variant(int32_t(1))},
                                   kErrWrongArgumentCount},
                                  {"Add", {Variant("seven")}, kErrTypeMismatch},
                                  {"Subtract", {}, kErrNoSuchMember},
                                  {"Tick", {Variant(int32_t(1))}, kErrNoSuchMember}}) {
    EXPECT_EQ(hc->Call(row.name, row.args).code, row.code) << row.name;
  }

  Variant caption;
  ASSERT_TRUE(hc->object()->GetProperty("Caption", &caption));
  EXPECT_EQ(caption.ToString(), "Counter1");
}

TEST_F(HostingTest, RunTimeErrorsReachTheCallerAsStatusWithArgumentsWrittenBack) {
  std::unique_ptr<HostedControl> hc;
  ASSERT_TRUE(HostedControl::Create(Identity(), nullptr, nullptr, &hc));
  std::vector<Variant> args{Variant(false)};
  Status s = hc->Call("Fail", args);
  EXPECT_EQ(s.code, 53);
  EXPECT_EQ(s.text, "File not found");
  // The argument went in as false, so true here shows that by-reference values are written back
  // even when the method ends in an error.
  EXPECT_TRUE(args[0].ToBool());
}

TEST_F(HostingTest, EventsReachTheHostAndTheirByReferenceArgumentsComeBack) {
  Recorder sink;
  sink.on_event = [](std::vector<Variant>& args) { args[0] = Variant(int32_t(args[0].ToInt32() * 10)); };
  std::unique_ptr<HostedControl> hc;
  ASSERT_TRUE(HostedControl::Create(Identity(), nullptr, &sink, &hc));
  // The 3 passes through Fire into the Tick event, the sink multiplies it by 10, and the 30
  // travels back through Fire into this list.
  std::vector<Variant> args{Variant(int32_t(3))};
  ASSERT_TRUE(hc->Call("Fire", args));
  EXPECT_EQ(sink.events, std::vector<std::string>{"Tick:1:3"});
  EXPECT_EQ(args[0].ToInt32(), 30);

  // A sink on the wrong interface is refused.
  uint32_t cookie = 0;
  EXPECT_EQ(hc->object()->Advise(kIidCounter, &sink, &cookie).code, kErrInterfaceNotSupported);
}

TEST_F(HostingTest, MessageBoxesGoThroughTheSite) {
  struct CountingSite : Site {
    int MessageBox(const std::string& text, int style, const std::string& title) override {
      texts.push_back(title + "|" + text);
      return kMsgAnswerOk;
    }
    void DoEvents() override { ++pumps; }
    std::vector<std::string> texts;
    int pumps = 0;
  } site;
  std::unique_ptr<HostedControl> hc;
  ASSERT_TRUE(HostedControl::Create(Identity(), &site, nullptr, &hc));
  std::vector<Variant> args{Variant("")};
  ASSERT_TRUE(hc->Call("Ask", args));
  EXPECT_EQ(site.texts, std::vector<std::string>{"TestControls|Counting Counter1"});
  EXPECT_EQ(site.pumps, 1);
  // A site given at creation takes the message box over, so the hook of the whole process sees
  // nothing.
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(HostingTest, ReleasedInsideItsOwnMethodTheControlLivesUntilTheMethodReturns) {
  std::unique_ptr<HostedControl> hc;
  ASSERT_TRUE(HostedControl::Create(Identity(), nullptr, nullptr, &hc));
  EXPECT_TRUE(LibraryLoaded());
  // A plain pointer is needed because `hc` is emptied during the call. From then on only the
  // running call can keep the object alive.
  Dispatch* obj = hc->object();
  on_box_ = [&] { hc.reset(); };  // the host closes the window from inside the message box
  std::vector<Variant> args{Variant("")};
  Status s = obj->Call("Ask", args);
  ASSERT_TRUE(s) << s.text;
  EXPECT_FALSE(hc);
  // This text is set after the box has closed, so the control could still use its own name
  // although the host had already let go of it.
  EXPECT_EQ(args[0].ToString(), "after Counter1");
  EXPECT_EQ(boxes_, std::vector<std::string>{"TestControls|Counting Counter1|64"});
  // Unloading has to wait until the call has returned, since until then the library's code is
  // still running.
  FreeUnusedLibraries();
  EXPECT_EQ(LoadedLibraryCount(), 0u);
  EXPECT_FALSE(LibraryLoaded());
}

TEST_F(HostingTest, LibraryStaysLoadedWhileAnyObjectLives) {
  std::unique_ptr<HostedControl> a, b;
  ASSERT_TRUE(HostedControl::Create(Identity(), nullptr, nullptr, &a));
  ASSERT_TRUE(HostedControl::Create(Identity(), nullptr, nullptr, &b));
  EXPECT_EQ(LoadedLibraryCount(), 1u);
  // This extra handle keeps the library in memory, so `can_unload` can still be called after the
  // last control is gone. It must be closed before the final check, or the library would stay
  // loaded.
  void* h = ::dlopen(std::filesystem::canonical(kLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(h);
  auto can_unload = reinterpret_cast<int (*)()>(::dlsym(h, "DllCanUnloadNow"));
  ASSERT_TRUE(can_unload);
  a.reset();
  // Here 0 means that an object still lives in the library and 1 that it may be unloaded.
  EXPECT_EQ(can_unload(), 0);
  EXPECT_EQ(LoadedLibraryCount(), 1u);
  b.reset();
  EXPECT_EQ(can_unload(), 1);
  ::dlclose(h);
  // The host has let go of the library by itself here: no call to FreeUnusedLibraries comes before
  // this check.
  EXPECT_EQ(LoadedLibraryCount(), 0u);
  EXPECT_FALSE(LibraryLoaded());
}

TEST(RegistryPath, FollowsTheEnvironmentAndTheXdgConfigFolder) {
  // Clears any path set by code, which would otherwise win. The checks below climb the order of
  // precedence: the XDG folder, then QUARVEX_COM_REGISTRY, then SetRegistryPath.
  SetRegistryPath({});
  const char* old_env = std::getenv("QUARVEX_COM_REGISTRY");
  // The text is copied at once because changing the environment may invalidate what getenv
  // returned. Afterwards the old pointer is only tested for null, which tells a variable that was
  // unset from one that was empty.
  std::string saved_env = old_env ? old_env : "";
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  std::string saved_xdg = old_xdg ? old_xdg : "";
  ::unsetenv("QUARVEX_COM_REGISTRY");
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-here", 1);
  EXPECT_EQ(RegistryPath(), "/tmp/xdg-here/quarvex/com-registry");
  ::setenv("QUARVEX_COM_REGISTRY", "/tmp/reg-file", 1);
  EXPECT_EQ(RegistryPath(), "/tmp/reg-file");
  SetRegistryPath("/tmp/set-by-code");
  EXPECT_EQ(RegistryPath(), "/tmp/set-by-code");
  SetRegistryPath({});
  if (old_env) ::setenv("QUARVEX_COM_REGISTRY", saved_env.c_str(), 1); else ::unsetenv("QUARVEX_COM_REGISTRY");
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
