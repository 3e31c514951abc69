/*
 * Checks how the remembered nick and password pass through the user settings store. Loading fills
 * missing or empty values with defaults, and saving seals the password with a key kept in a file
 * beside the settings. The tests look both at what the store returns and at the raw file text, so
 * that a password written in the clear would show up. Each test has its own temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/online/stored_login.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qv::online;
namespace fs = std::filesystem;

// Reads in binary so no byte is translated; a file that cannot be opened gives an empty string.
std::string FileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(StoredLogin, DefaultsFillWhatIsMissingOrEmpty) {
  qv::test::TempDir dir;
  qv::sys::UserSettings store(dir.path() / "quarvex");
  StoredLogin first = LoadStoredLogin(store, "907153");
  EXPECT_EQ(first.uid, "Anonimo");
  EXPECT_EQ(first.psw, "907153");
  std::ostringstream log;
  EXPECT_EQ(LoadStoredLogin(store, std::nullopt, &log).psw, "");  // no setting: the box starts empty
  EXPECT_NE(log.str().find("DefaultPassword"), std::string::npos);

  // Present but empty values must be treated like missing ones.
  store.Save("Quarvex", "Settings", "UID", "");
  store.Save("Quarvex", "Settings", "PSW", "");
  EXPECT_EQ(LoadStoredLogin(store, "907153").uid, "Anonimo");
  EXPECT_EQ(LoadStoredLogin(store, "907153").psw, "907153");
}

TEST(StoredLogin, ThePasswordIsStoredSealedAndReadBack) {
  qv::test::TempDir dir;
  qv::sys::UserSettings store(dir.path() / "quarvex");
  std::ostringstream log;
  // The byte E0 lies outside ASCII and must survive sealing and opening unchanged.
  SaveStoredLogin(store, {"Rex", "s3cret\xE0"}, log);
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(store.Get("Quarvex", "Settings", "UID"), "Rex");
  EXPECT_EQ(FileText(store.file()).find("s3cret"), std::string::npos);
  StoredLogin back = LoadStoredLogin(store, "907153");
  EXPECT_EQ(back.uid, "Rex");
  EXPECT_EQ(back.psw, "s3cret\xE0");
}

TEST(StoredLogin, AValueThatDoesNotOpenIsReadAsPlainText) {
  qv::test::TempDir dir;
  qv::sys::UserSettings store(dir.path() / "quarvex");
  store.Save("Quarvex", "Settings", "PSW", "plain-old");
  EXPECT_EQ(LoadStoredLogin(store, "907153").psw, "plain-old");

  std::ostringstream log;
  SaveStoredLogin(store, {"Rex", "s3cret"}, log);
  // Taken before the key is removed, to compare with what the load returns afterwards: the sealed
  // text itself, not the default password.
  const std::string sealed = *store.Get("Quarvex", "Settings", "PSW");
  fs::remove(dir.path() / "quarvex" / "user.key");  // the key is lost
  EXPECT_EQ(LoadStoredLogin(store, "907153").psw, sealed);
}

TEST(StoredLogin, WithNoUsableKeyThePasswordIsNotWrittenAtAll) {
  qv::test::TempDir dir;
  fs::path folder = dir.path() / "quarvex";
  qv::sys::UserSettings store(folder);
  // The folder has to exist first, since create_directory does not make parent folders.
  fs::create_directory(folder);
  fs::create_directory(folder / "user.key");  // in the way of the key file
  std::ostringstream log;
  SaveStoredLogin(store, {"Rex", "s3cret"}, log);
  EXPECT_EQ(store.Get("Quarvex", "Settings", "UID"), "Rex");
  // The nick is still saved; the password has no entry at all, and the log tells the user it was
  // not remembered.
  EXPECT_EQ(store.Get("Quarvex", "Settings", "PSW"), std::nullopt);
  EXPECT_EQ(FileText(store.file()).find("s3cret"), std::string::npos);
  EXPECT_NE(log.str().find("not remembered"), std::string::npos) << log.str();
}

}  // namespace
