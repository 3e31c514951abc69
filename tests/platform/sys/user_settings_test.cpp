/*
 * Checks where user settings are kept, how values survive being written as text, and which folders
 * and files the store refuses to use. Most tests work on a UserSettings in a temporary folder,
 * change the disk behind its back with chmod, chown or links, and then look at what Get, Save,
 * Protect and Unprotect do. Further tests cover the atomic file writer those modes and links
 * depend on, and the date and time separators. Environment changes go through a guard that undoes
 * them.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/sys/binary_io.h"
#include "platform/sys/numeric.h"
#include "platform/sys/user_settings.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::sys;
using qv::test::TempDir;

// lstat does not follow links, so a link reports its own mode. A missing path gives -1, which
// equals no real mode.
int Mode(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Sets or clears environment variables for one test and puts them back after it.
class EnvGuard {
 public:
  // A null value removes the variable. The old value must be remembered before either change.
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvGuard() {
    // An empty optional means the variable was not set before, so it is removed again instead of
    // being set to empty text.
    for (auto& [name, old] : saved_)
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
  }

 private:
  void Remember(const char* name) {
    for (auto& [n, v] : saved_)
      if (n == name) return;
    const char* v = std::getenv(name);
    // The text is copied because the pointer from getenv may not stay valid once the environment
    // changes.
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(UserConfigFolder, PrefersAnAbsoluteXdgFolderThenHomeThenTheAccountEntry) {
  EnvGuard env;
  env.Set("XDG_CONFIG_HOME", "/xdg/place");
  env.Set("HOME", "/home/someone");
  EXPECT_EQ(UserConfigFolder(), fs::path("/xdg/place/quarvex"));
  // A relative folder is passed over, and the home folder is used instead.
  env.Set("XDG_CONFIG_HOME", "relative/place");
  EXPECT_EQ(UserConfigFolder(), fs::path("/home/someone/.config/quarvex"));
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("HOME", nullptr);
  struct passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(UserConfigFolder(), fs::path(pw->pw_dir) / ".config" / "quarvex");
  // Two levels above the result is the home folder, which must not have fallen back to the
  // temporary one.
  EXPECT_NE(UserConfigFolder().parent_path().parent_path(), fs::temp_directory_path());
}

TEST(UserSettings, EveryValueReadsBackAndNoneMakesAnotherKey) {
  TempDir dir;
  UserSettings store(dir.path() / "quarvex");
  std::string high;
  // Every byte from 0x80 to 0xFF goes into one value, so text outside ASCII is covered too.
  for (int c = 0x80; c <= 0xFF; ++c) high += char(c);
  const std::string values[] = {
      "Anonimo", "", "a=b", "x\nPSW=forged", "x\r\n[Other\\Settings]\r\nUID=forged", "back\\slash \\x41 \\\\",
      high, std::string("nul\0in", 6), " blanks at both ends ", "; not a comment", "[not a section]"};
  for (const std::string& v : values) {
    store.Save("Quarvex", "Settings", "UID", v);
    EXPECT_EQ(store.Get("Quarvex", "Settings", "UID"), v);
    // PSW is never saved here, so finding it would mean that a line break inside a value had
    // started a line of its own.
    EXPECT_EQ(store.Get("Quarvex", "Settings", "PSW"), std::nullopt) << v;
    EXPECT_EQ(store.Get("Other", "Settings", "UID"), std::nullopt) << v;
  }
  // Odd keys and sections stay apart too.
  store.Save("Quarvex", "Settings", "a=b", "1");
  store.Save("Quarvex", "Set]tings", "a", "2");
  store.Save("Quarvex", "Settings", "[a]", "3");
  EXPECT_EQ(store.Get("Quarvex", "Settings", "a=b"), "1");
  // If the key "a=b" were written unescaped, the line would read back as a key "a" with the value
  // "b=1".
  EXPECT_EQ(store.Get("Quarvex", "Settings", "a"), std::nullopt);
  EXPECT_EQ(store.Get("Quarvex", "Set]tings", "a"), "2");
  EXPECT_EQ(store.Get("Quarvex", "Settings", "[a]"), "3");
  // The file itself is plain ASCII lines.
  for (char c : ReadText(store.file())) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F));
}

TEST(UserSettings, FolderAndFilesArePrivateWhetherOrNotTheyExisted) {
  TempDir dir;
  // Neither of the two folder levels exists yet; Save has to make both.
  fs::path folder = dir.path() / "config" / "quarvex";
  UserSettings store(folder);
  store.Save("Quarvex", "Settings", "UID", "Rex");
  EXPECT_EQ(Mode(folder), 0700);
  EXPECT_EQ(Mode(store.file()), 0600);

  // A folder the control registry made with the default mode, and a file left readable.
  TempDir dir2;
  fs::path folder2 = dir2.path() / "quarvex";
  fs::create_directory(folder2);
  ::chmod(folder2.c_str(), 0755);
  WriteText(folder2 / "settings.ini", "[Quarvex\\Settings]\nUID=Old\n");
  ::chmod((folder2 / "settings.ini").c_str(), 0644);
  UserSettings store2(folder2);
  // Reading works while the modes are still wide. It is the next Save that narrows the folder and
  // the file.
  EXPECT_EQ(store2.Get("Quarvex", "Settings", "UID"), "Old");
  store2.Save("Quarvex", "Settings", "UID", "New");
  EXPECT_EQ(Mode(folder2), 0700);
  EXPECT_EQ(Mode(store2.file()), 0600);
  // The first Protect makes the key file, which has to be as private as the settings.
  ASSERT_TRUE(store2.Protect("pw").has_value());
  EXPECT_EQ(Mode(folder2 / "user.key"), 0600);
}

TEST(UserSettings, ALinkedFolderIsRefusedAndALinkedFileIsReplacedNotWrittenThrough) {
  TempDir dir;
  fs::path real = dir.path() / "elsewhere";
  fs::create_directory(real);
  fs::create_directory_symlink(real, dir.path() / "quarvex");
  UserSettings linked(dir.path() / "quarvex");
  EXPECT_THROW(linked.Save("Quarvex", "Settings", "UID", "Rex"), qv::Error);
  EXPECT_FALSE(linked.Protect("pw").has_value());
  // Neither refused call may have left anything in the folder the link points to.
  EXPECT_TRUE(fs::is_empty(real));

  fs::path folder = dir.path() / "own";
  UserSettings store(folder);
  store.Save("Quarvex", "Settings", "UID", "first");
  fs::path victim = dir.path() / "victim.txt";
  WriteText(victim, "keep me");
  // The settings file is swapped for a link to another file, as if someone had put it there
  // between two saves.
  fs::remove(store.file());
  fs::create_symlink(victim, store.file());
  // A linked file is not read either: the value it would give is not the user's.
  EXPECT_EQ(store.Get("Quarvex", "Settings", "UID"), std::nullopt);
  store.Save("Quarvex", "Settings", "UID", "second");
  EXPECT_EQ(ReadText(victim), "keep me");
  // Save put a regular file in the link's place, so the value could be read again and the link's
  // target stayed as it was.
  EXPECT_FALSE(fs::is_symlink(store.file()));
  EXPECT_EQ(store.Get("Quarvex", "Settings", "UID"), "second");
}

TEST(UserSettings, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  TempDir dir;
  fs::path folder = dir.path() / "quarvex";
  UserSettings store(folder);
  store.Save("Quarvex", "Settings", "UID", "Rex");
  // Root is not normally stopped by file modes, so the refusals below come from the owner of the
  // folder and not from a failed open.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(store.Get("Quarvex", "Settings", "UID"), std::nullopt);
  EXPECT_THROW(store.Save("Quarvex", "Settings", "UID", "Other"), qv::Error);
  EXPECT_FALSE(store.Protect("pw").has_value());
}

TEST(UserSettings, ProtectedValuesOpenOnlyUnderTheUsersKey) {
  TempDir dir;
  UserSettings store(dir.path() / "quarvex");
  std::string why;
  std::optional<std::string> sealed = store.Protect("907153 \xE0", &why);
  ASSERT_TRUE(sealed.has_value()) << why;
  EXPECT_EQ(sealed->rfind("v1:", 0), 0u);
  // The digits must not show up in the sealed text.
  EXPECT_EQ(sealed->find("907153"), std::string::npos);
  EXPECT_EQ(store.Unprotect(*sealed), "907153 \xE0");
  // Two seals of the same text differ (a fresh nonce each time).
  EXPECT_NE(store.Protect("907153 \xE0"), sealed);

  // Plain text and altered or cut seals do not open.
  EXPECT_EQ(store.Unprotect("907153"), std::nullopt);
  EXPECT_EQ(store.Unprotect("v1:"), std::nullopt);
  EXPECT_EQ(store.Unprotect("v1:!!!"), std::nullopt);
  std::string altered = *sealed;
  // B is used when the character is already A, so the text is sure to change.
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_EQ(store.Unprotect(altered), std::nullopt);
  // The piece still has its "v1:" prefix but is too short to be the whole seal.
  EXPECT_EQ(store.Unprotect(sealed->substr(0, 20)), std::nullopt);

  // Under a lost key (a new one made in its place) the old seal does not open.
  fs::remove(dir.path() / "quarvex" / "user.key");
  // With the key file gone, Protect makes a new key, and a seal made under the old one cannot be
  // opened with it.
  ASSERT_TRUE(store.Protect("other").has_value());
  EXPECT_EQ(store.Unprotect(*sealed), std::nullopt);
}

TEST(UserSettings, AKeyFileThatIsNotTheUsersAloneIsNotUsed) {
  TempDir dir;
  fs::path folder = dir.path() / "quarvex";
  UserSettings store(folder);
  ASSERT_TRUE(store.Protect("pw").has_value());
  const fs::path key = folder / "user.key";
  std::string why;

  ::chmod(key.c_str(), 0640);
  // The key itself is unchanged; being readable by the group is enough to refuse it.
  EXPECT_FALSE(store.Protect("pw", &why).has_value());
  EXPECT_NE(why.find("others"), std::string::npos) << why;
  ::chmod(key.c_str(), 0600);

  fs::path real_key = dir.path() / "real.key";
  // The key's contents stay good, so only the link can be the reason for the refusal.
  fs::rename(key, real_key);
  fs::create_symlink(real_key, key);
  EXPECT_FALSE(store.Protect("pw", &why).has_value());
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
  fs::remove(key);

  // The mode is set right after this, which leaves the length of the contents as the thing that is
  // wrong.
  WriteText(key, "short");
  ::chmod(key.c_str(), 0600);
  EXPECT_FALSE(store.Protect("pw", &why).has_value());
  fs::remove(key);

  if (::geteuid() == 0) {
    // Contents and mode are both right in this copy, so the owner is the only difference. Giving a
    // file away needs root, hence the condition.
    fs::copy_file(real_key, key);
    ::chmod(key.c_str(), 0600);
    ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(store.Protect("pw", &why).has_value());
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
  }
}

TEST(AtomicWrite, GivesTheModeAskedForAndReplacesALinkItself) {
  TempDir dir;
  fs::path file = dir.path() / "f";
  WriteText(file, "old");
  ::chmod(file.c_str(), 0644);
  const std::string text = "new";
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  WriteFileAtomic(file, bytes, AtomicWriteOptions{0600, true});
  // The mode asked for wins over the 0644 the old file had. Without options the old mode would be
  // kept.
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_EQ(ReadText(file), "new");

  fs::path target = dir.path() / "target";
  WriteText(target, "target");
  fs::path link = dir.path() / "link";
  fs::create_symlink(target, link);
  WriteFileAtomic(link, bytes, AtomicWriteOptions{0600, true});
  EXPECT_EQ(ReadText(target), "target");
  EXPECT_FALSE(fs::is_symlink(link));
  // The link's name now belongs to a regular file with the new text, and the target was not
  // touched.
  EXPECT_EQ(ReadText(link), "new");
  // The plain form still writes through the link.
  fs::remove(link);
  fs::create_symlink(target, link);
  WriteFileAtomic(link, bytes);
  EXPECT_EQ(ReadText(target), "new");
}

TEST(TimeSeparators, PinnedSeparatorsHoldAndTheDefaultsAreSlashAndColon) {
  EnvGuard env;
  // No such locale exists, so the separators cannot come from it and the defaults show.
  env.Set("LC_ALL", "no_such_locale.XYZ");
  // Zero removes a pinned separator, so the next question is answered from the locale again.
  qv::SetDateSeparator(0);
  qv::SetTimeSeparator(0);
  EXPECT_EQ(qv::DateSeparator(), '/');
  EXPECT_EQ(qv::TimeSeparator(), ':');
  qv::SetDateSeparator('.');
  qv::SetTimeSeparator('.');
  EXPECT_EQ(qv::DateSeparator(), '.');
  EXPECT_EQ(qv::TimeSeparator(), '.');
  // The usual separators are pinned again, so later tests do not depend on the locale of the
  // machine.
  qv::SetDateSeparator('/');
  qv::SetTimeSeparator(':');
}

TEST(TimeSeparators, ComeFromTheUsersTimeLocale) {
  // The locale is created only to learn whether it is installed, and is freed at once.
  locale_t de = ::newlocale(LC_TIME_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (!de) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  ::freelocale(de);
  EnvGuard env;
  // LC_ALL takes precedence over LC_TIME, so it has to be cleared for the German setting to count.
  env.Set("LC_ALL", nullptr);
  env.Set("LC_TIME", "de_DE.UTF-8");
  qv::SetDateSeparator(0);
  qv::SetTimeSeparator(0);
  EXPECT_EQ(qv::DateSeparator(), '.');
  EXPECT_EQ(qv::TimeSeparator(), ':');
  qv::SetDateSeparator('/');
  qv::SetTimeSeparator(':');
}

}  // namespace
