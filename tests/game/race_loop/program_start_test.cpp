// The program's start-up: the linked meshes switched on, and the number separators of the
// user's locale for what the game shows, while files and meshes read exactly as written.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/data/start_up.h"
#include "game/data/vehicle_setup.h"
#include "game/engine/frame_render.h"
#include "game/race/race_setup_rules.h"
#include "platform/rm/scene.h"
#include "platform/sys/numeric.h"
#include "support/skip_or_fail.h"
#include "support/temp_dir.h"

namespace {

using namespace modDeclareVar;

// Sets the environment variables of a locale for one test and puts them back after it.
class LocaleEnvironment {
 public:
  // Each variable is saved and then cleared, so a test starts with no locale set, whatever the
  // machine running it has.
  LocaleEnvironment() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // The value is copied before unsetenv, which may invalidate getenv's pointer. nullopt marks
      // a variable that was unset, which differs from one set to an empty string.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~LocaleEnvironment() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kNames[i]);
    }
    // The separators outlive a test, so they go back to fixed values: a later test must not format
    // numbers with the comma of a German locale.
    qv::SetDecimalSeparator('.');
    qv::SetThousandsSeparator(',');
  }

 private:
  // LC_ALL outranks LC_NUMERIC, which outranks LANG, so all three must be cleared. LOCPATH is
  // where glibc looks for compiled locales.
  static constexpr const char* kNames[] = {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"};
  std::vector<std::optional<std::string>> saved_;
};

TEST(ProgramStart, TheMeshesComeFromTheLinkedResources) {
  LocaleEnvironment env;
  qv::test::TempDir dir;
  // Starting from 0 means the -1 below can only come from ProgramStart.
  ExtractRes = 0;
  qv::game::ProgramStart(dir.path());
  EXPECT_EQ(ExtractRes, -1);
  EXPECT_EQ(qv::game::AppFolder(), dir.path());
  EXPECT_EQ(VehicleDir[0], AppPath + "Car\\");
  EXPECT_EQ(VehicleDir[1], AppPath + "Moto\\");
}

TEST(ProgramStart, AnUnsetOrUnknownLocaleGivesPointAndComma) {
  for (const char* locale : {"", "xx_NOWHERE.UTF-8"}) {
    SCOPED_TRACE(locale);
    LocaleEnvironment env;
    // The empty case leaves LC_ALL unset, as env has just cleared it.
    if (*locale) ::setenv("LC_ALL", locale, 1);
    // A question mark is neither expected result, so the test passes only if ProgramStart writes
    // both separators.
    qv::SetDecimalSeparator('?');
    qv::SetThousandsSeparator('?');
    qv::test::TempDir dir;
    qv::game::ProgramStart(dir.path());
    EXPECT_EQ(qv::DecimalSeparator(), '.');
    EXPECT_EQ(qv::ThousandsSeparator(), ',');
  }
}

TEST(ProgramStart, ACommaLocaleShowsCommasWhileMeshesAndDataFilesReadAsWritten) {
  qv::test::TempDir dir;
  const auto locales = dir.path() / "locales";
  const std::string build = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // The folder must exist before localedef writes into it; a failure of either command ends the
  // test here.
  if (std::system(("mkdir -p '" + locales.string() + "'").c_str()) != 0 || std::system(build.c_str()) != 0)
    QV_SKIP_OR_FAIL("no comma locale can be built here (localedef and the locales package)");
  // Declared after dir, so it is destroyed first: LOCPATH stops naming the folder before dir goes.
  LocaleEnvironment env;
  ::setenv("LOCPATH", locales.c_str(), 1);
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  qv::game::ProgramStart(dir.path());
  EXPECT_EQ(qv::DecimalSeparator(), ',');
  EXPECT_EQ(qv::ThousandsSeparator(), '.');
  // A null argument only queries the locale. With a comma locale here, strtod and printf would
  // expect and write decimal commas.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << "the C library's own locale stays";

  // The HUD's speed and distance, and money, in the user's form.
  HudSpeed = 123.5f;
  // Shown in thousands with the user's decimal sign: 1500 gives "1,5".
  HudDistance = 1500;
  MaxDamage = 100;
  Damage = 0;
  const auto fields = modBackGround::DigitPanelFields(0, 1, 2, 500);
  EXPECT_EQ(fields.at(0).Text, "123,50");
  EXPECT_EQ(fields.at(6).Text, "1,5");
  EXPECT_EQ(qv::race::FormatMoney(41300), "41.300,00");

  // A mesh's numbers and the vehicle set-up file read back as written.
  const std::string mesh = "xof 0303txt 0032\nMesh {\n 3;\n 0.5;1.25;-2.75;,\n 1.5;0.0;0.0;,\n 0.0;2.5;0.0;;\n 1;\n 3;0,1,2;;\n}\n";
  auto mb = qv::rm::MeshBuilder::Create();
  mb->LoadFromMemory({reinterpret_cast<const uint8_t*>(mesh.data()), mesh.size()}, dir.path());
  ASSERT_EQ(mb->GetVertexCount(), 3);
  // The chosen numbers are exact in binary, so plain equality holds; a reader that stopped at the
  // point would give 0 here.
  EXPECT_EQ(mb->GetVertex(0).x, 0.5f);
  EXPECT_EQ(mb->GetVertex(0).y, 1.25f);
  EXPECT_EQ(mb->GetVertex(0).z, -2.75f);
  EXPECT_EQ(mb->GetVertex(2).y, 2.5f);

  qv::game::VehicleSetupFile setup;
  setup.Version = "V100";
  setup.Records[3].SlideMax = 12.625f;
  setup.Records[3].GearRatio = {3.5f, 2.25f, 0, 0, 0, 0, 0, 0};
  // Written after ProgramStart, with the comma already in force, and into the folder it was given,
  // since LoadVehicleSetup takes no path.
  qv::game::WriteVehicleSetup(dir.path() / "SetUpCar.cfg", setup);
  modRoutine::LoadVehicleSetup();
  EXPECT_EQ(Vehicles[3].SlideMax, 12.625f);
  EXPECT_EQ(Vehicles[3].GearRatio[0], 3.5f);
  EXPECT_EQ(Vehicles[3].GearRatio[1], 2.25f);
}

}  // namespace
