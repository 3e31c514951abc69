/*
 * Reads and rewrites a small INI file of escaped text, and seals single values with a key kept
 * beside it. Get and Save both parse the whole file into a list of entries; Save changes the list
 * and writes all of it back. Protect and Unprotect do not touch that file: they turn a text into a
 * storable string and back, and the caller passes that string to Save or takes it from Get. The
 * folder is checked before the settings or the key are reached, and the calls that write also
 * create it.
 */
#include "platform/sys/user_settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sys/binary_io.h"

namespace qv::sys {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersion = "v1:";
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;

std::string SysText(int err) { return std::strerror(err); }

// The static runs sodium_init once, on first use, and keeps the outcome. The library returns 1
// when it was already initialised, so any result that is not negative counts as ready.
bool SodiumReady() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Valid only for characters that IsHex accepts. Setting bit 0x20 folds upper case to lower, so 'B'
// and 'b' both give 11.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// `specials` are escaped besides the bytes outside printable ASCII and the backslash.
std::string Escape(std::string_view s, std::string_view specials) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      // The backslash is doubled so that a literal \x41 in a value is written as \\x41 and is not
      // read back as the letter A.
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F || specials.find(ch) != std::string_view::npos) {
      out += "\\x";
      // Two upper-case digits, high half first: a line feed becomes \x0A. Line breaks therefore
      // never reach the file raw and cannot split an entry.
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A doubled backslash is tested first and consumed as a pair, so \\x41 yields the four
    // characters \x41. The length tests keep a backslash at the end of the text from reading past
    // it; it is copied as it stands.
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && IsHex(s[i + 2]) && IsHex(s[i + 3])) {
      out += static_cast<char>(HexValue(s[i + 2]) * 16 + HexValue(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string SectionName(std::string_view app, std::string_view section) {
  std::string s(app);
  s += '\\';
  s += section;
  return s;
}

// The folder as it stands: nothing when it is missing; Error when it may not be used.
bool CheckFolder(const fs::path& folder) {
  // lstat looks at the name itself, not at what a link points to; with stat the symbolic link test
  // below could not succeed.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    // Only a missing folder is an ordinary answer. Any other failure, such as a parent that may
    // not be searched, throws.
    if (errno == ENOENT) return false;
    throw Error(kErrPathNotFound, "Cannot use the settings folder " + folder.string() + ": " + SysText(errno));
  }
  if (S_ISLNK(st.st_mode))
    throw Error(kErrPathNotFound, "The settings folder " + folder.string() + " is a symbolic link");
  if (!S_ISDIR(st.st_mode))
    throw Error(kErrPathNotFound, "The settings folder " + folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid())
    throw Error(kErrPathNotFound, "The settings folder " + folder.string() + " belongs to another user");
  return true;
}

// The file's bytes when it is a regular file reached without a link; nothing otherwise.
std::optional<std::vector<uint8_t>> ReadPrivate(const fs::path& file) {
  // O_NOFOLLOW makes the open fail when the last component is a link. The type is then tested on
  // the open descriptor, so the file tested is the file read.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::vector<uint8_t> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    uint8_t buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.insert(bytes.end(), buf, buf + n);
    }
  } else {
    ::close(fd);
    return std::nullopt;
  }
  ::close(fd);
  return bytes;
}

}  // namespace

fs::path UserConfigFolder() {
  // A relative XDG_CONFIG_HOME is passed over, since it would make the folder depend on the
  // current directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "quarvex";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config" / "quarvex";
  // getpwuid_r stores the strings of the entry in this buffer, so it has to outlive the last use
  // of pw_dir.
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return fs::path(found->pw_dir) / ".config" / "quarvex";
  throw Error(kErrPathNotFound, "No home folder for the user's settings (HOME is not set)");
}

void PreparePrivateFolder(const fs::path& folder) {
  if (!CheckFolder(folder)) {
    std::error_code ec;
    // The error code is dropped on purpose: if a parent could not be made, the mkdir below fails
    // and reports it.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    // EEXIST is accepted because another process may have made the folder since the check.
    // Whatever now stands there goes through CheckFolder again.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw Error(kErrPathNotFound, "Cannot make the settings folder " + folder.string() + ": " + SysText(errno));
    CheckFolder(folder);
  }
  if (::chmod(folder.c_str(), 0700) != 0)
    throw Error(kErrPathNotFound, "Cannot protect the settings folder " + folder.string() + ": " + SysText(errno));
}

std::vector<SettingEntry> ParseSettingsText(std::span<const uint8_t> bytes) {
  std::vector<SettingEntry> out;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Unset until the first section head, which differs from the empty name that "[]" gives. Key
  // lines before any head are dropped.
  std::optional<std::string> section;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // For a last line without a line feed this is one past the size, which ends the loop.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // Tested before the search for '=', so "[a=b]" is a head. SerialiseSettings escapes '[' in
    // keys, so a key line it wrote cannot be taken for one.
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      section = Unescape(line.substr(1, line.size() - 2));
      continue;
    }
    // The first '=' divides the line: "a=b=c" is key "a" with value "b=c". An '=' inside a key is
    // stored as \x3D, which is why values may hold it raw.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || !section) continue;
    out.push_back({*section, Unescape(line.substr(0, eq)), Unescape(line.substr(eq + 1))});
  }
  return out;
}

// Gathers the entries of each section under one head, in order of first appearance. Sections A, B,
// A give two heads, with both A entries under the first; the order within a section is kept.
std::string SerialiseSettings(const std::vector<SettingEntry>& entries) {
  std::string s;
  std::vector<std::string> done;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& sec = entries[i].section;
    bool seen = false;
    for (const std::string& d : done) seen = seen || d == sec;
    if (seen) continue;
    done.push_back(sec);
    if (!s.empty()) s += '\n';
    s += "[" + Escape(sec, "[]") + "]\n";
    // No entry before i can belong to this section, or it would have been marked done already.
    // Keys also escape ';' and '#', which at the start of a line would turn the entry into a
    // comment.
    for (size_t j = i; j < entries.size(); ++j)
      if (entries[j].section == sec) s += Escape(entries[j].key, "=[;#") + "=" + Escape(entries[j].value, "") + "\n";
  }
  return s;
}

UserSettings::UserSettings() : folder_(UserConfigFolder()) {}
UserSettings::UserSettings(fs::path folder) : folder_(std::move(folder)) {}

std::optional<std::string> UserSettings::Get(std::string_view app, std::string_view section,
                                             std::string_view key) const {
  try {
    if (!CheckFolder(folder_)) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> bytes = ReadPrivate(file());
  if (!bytes) return std::nullopt;
  const std::string sec = SectionName(app, section);
  std::optional<std::string> found;
  // The scan goes on after a match, so the last of several equal keys wins.
  for (SettingEntry& e : ParseSettingsText(*bytes))
    if (e.section == sec && e.key == key) found = std::move(e.value);
  return found;
}

void UserSettings::Save(std::string_view app, std::string_view section, std::string_view key,
                        std::string_view value) {
  PreparePrivateFolder(folder_);
  std::vector<SettingEntry> entries;
  if (std::optional<std::vector<uint8_t>> bytes = ReadPrivate(file())) entries = ParseSettingsText(*bytes);
  const std::string sec = SectionName(app, section);
  bool placed = false;
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->section == sec && it->key == key) {
      // The first match takes the new value and later duplicates are removed. Since Get takes the
      // last match, a duplicate left behind would hide the value just saved.
      if (placed) {
        it = entries.erase(it);
        continue;
      }
      it->value = std::string(value);
      placed = true;
    }
    ++it;
  }
  if (!placed) entries.push_back({sec, std::string(key), std::string(value)});
  std::string text = SerialiseSettings(entries);
  WriteFileAtomic(file(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                  AtomicWriteOptions{0600, true});
}

// Opens the key file first and examines the descriptor afterwards, so the checks and the read
// concern the same file. The first check that fails supplies the reason; a null `why` drops it.
std::optional<std::vector<uint8_t>> UserSettings::ReadKey(std::string* why) const {
  auto fail = [&](const std::string& text) -> std::optional<std::vector<uint8_t>> {
    if (why) *why = text;
    return std::nullopt;
  };
  if (!SodiumReady()) return fail("the cryptography library does not start");
  const fs::path path = KeyFile();
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // ELOOP is what O_NOFOLLOW reports for a link as the last component.
    if (errno == ELOOP) return fail("the key file " + path.string() + " is a symbolic link");
    return fail("cannot read the key file " + path.string() + ": " + SysText(errno));
  }
  struct stat st {};
  std::string refused;
  if (::fstat(fd, &st) != 0) refused = "cannot read the key file " + path.string() + ": " + SysText(errno);
  else if (!S_ISREG(st.st_mode)) refused = "the key file " + path.string() + " is not a regular file";
  else if (st.st_uid != ::geteuid()) refused = "the key file " + path.string() + " belongs to another user";
  else if (st.st_mode & 077) refused = "the key file " + path.string() + " may be read by others";
  else if (st.st_size != off_t(kKeyBytes)) refused = "the key file " + path.string() + " has the wrong size";
  std::vector<uint8_t> key(kKeyBytes);
  if (refused.empty()) {
    size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop continues until the key is
    // complete. An early end of file leaves `got` short and the key is refused.
    while (got < key.size()) {
      ssize_t n = ::read(fd, key.data() + got, key.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got != key.size()) refused = "cannot read the key file " + path.string();
  }
  ::close(fd);
  if (!refused.empty()) {
    // The buffer may already hold part of a key, so it is wiped before it is released.
    sodium_memzero(key.data(), key.size());
    return fail(refused);
  }
  return key;
}

std::optional<std::string> UserSettings::Protect(std::string_view plain, std::string* why) {
  if (!SodiumReady()) {
    if (why) *why = "the cryptography library does not start";
    return std::nullopt;
  }
  try {
    PreparePrivateFolder(folder_);
  } catch (const Error& e) {
    if (why) *why = e.what();
    return std::nullopt;
  }
  const fs::path path = KeyFile();
  // Made once, exclusively: a second process that races us reads the winner's key.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    uint8_t key[kKeyBytes];
    crypto_secretbox_keygen(key);
    // fchmod sets the exact mode whatever the umask did to the one given to open. A short write
    // counts as failure, and the incomplete file is then removed so that a later call can make a
    // new one.
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key, sizeof key) == ssize_t(sizeof key) && ::fsync(fd) == 0;
    sodium_memzero(key, sizeof key);
    int err = errno;
    ::close(fd);
    if (!ok) {
      ::unlink(path.c_str());
      if (why) *why = "cannot write the key file " + path.string() + ": " + SysText(err);
      return std::nullopt;
    }
  } else if (errno != EEXIST) {
    if (why) *why = "cannot make the key file " + path.string() + ": " + SysText(errno);
    return std::nullopt;
  }
  // Read back even when this call has just made it, so new and existing keys pass the same checks.
  std::optional<std::vector<uint8_t>> key = ReadKey(why);
  if (!key) return std::nullopt;
  // Layout: a 24-byte nonce, then the 16-byte authentication tag, then the encrypted text. Five
  // bytes of text make 45 sealed bytes, 60 base64 characters and a result of 63 with the prefix.
  std::vector<uint8_t> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  // A nonce must not repeat under one key, so each call draws a random one. Protecting the same
  // text twice therefore gives different strings.
  randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const uint8_t*>(plain.data()),
                        plain.size(), sealed.data(), key->data());
  sodium_memzero(key->data(), key->size());
  std::string b64(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating NUL, which is cut off here.
  b64.resize(std::strlen(b64.c_str()));
  return std::string(kVersion) + b64;
}

std::optional<std::string> UserSettings::Unprotect(std::string_view stored) const {
  // Values without the prefix are turned away before the disk is touched. Unlike Protect, this
  // creates neither folder nor key.
  if (stored.substr(0, kVersion.size()) != kVersion) return std::nullopt;
  try {
    if (!CheckFolder(folder_)) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> key = ReadKey(nullptr);
  if (!key) return std::nullopt;
  std::optional<std::string> plain = UnprotectWithKey(stored, *key);
  sodium_memzero(key->data(), key->size());
  return plain;
}

std::optional<std::string> UnprotectWithKey(std::string_view stored, std::span<const uint8_t> key) {
  if (!SodiumReady() || key.size() != kKeyBytes || stored.substr(0, kVersion.size()) != kVersion)
    return std::nullopt;
  std::string_view b64 = stored.substr(kVersion.size());
  if (b64.empty()) return std::nullopt;
  // Base64 never decodes to more bytes than it has characters, so this size suffices.
  std::vector<uint8_t> sealed(b64.size());
  size_t len = 0;
  // With no characters to ignore and no end pointer, the whole text must be valid base64. The
  // length test also keeps the subtraction below from wrapping; exactly 40 bytes is a sealed empty
  // text.
  if (sodium_base642bin(sealed.data(), sealed.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return std::nullopt;
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // The tag is verified as part of opening, so altered bytes or a different key end in nothing,
  // not in garbled text.
  if (crypto_secretbox_open_easy(reinterpret_cast<uint8_t*>(plain.data()), sealed.data() + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, sealed.data(), key.data()) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace qv::sys
