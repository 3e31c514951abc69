/*
 * Turns little-endian bytes into values and back in memory, and reads and writes whole files. The
 * reader's methods fetch their bytes through Take, which checks the bounds and moves the position;
 * the writer's append to one growing vector. WriteFileAtomic fills a temporary file beside the
 * target and renames it over the target as its last step, so a failure on the way leaves the old
 * file as it was.
 */
#include "platform/sys/binary_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace qv::sys {

static_assert(std::endian::native == std::endian::little, "the file formats are little-endian");

ShortRead::ShortRead(size_t offset, size_t wanted, size_t available)
    : Error(kErrInputPastEnd, "Input past end of file at offset " + std::to_string(offset) + " (wanted " +
                                  std::to_string(wanted) + " bytes, " + std::to_string(available) + " left)"),
      offset_(offset) {}

const uint8_t* BinaryReader::Take(size_t n) {
  // Comparing with what is left, not adding n to pos_, keeps a huge n from wrapping around. The
  // throw comes before pos_ moves, so a failed read consumes nothing.
  if (n > Remaining()) throw ShortRead(pos_, n, Remaining());
  const uint8_t* p = data_.data() + pos_;
  pos_ += n;
  return p;
}

int16_t BinaryReader::ReadInt() {
  int16_t v;
  // memcpy because the value may lie at any offset, aligned or not.
  std::memcpy(&v, Take(2), 2);
  return v;
}
int32_t BinaryReader::ReadLong() {
  int32_t v;
  std::memcpy(&v, Take(4), 4);
  return v;
}
float BinaryReader::ReadSingle() {
  float v;
  std::memcpy(&v, Take(4), 4);
  return v;
}
double BinaryReader::ReadDouble() {
  double v;
  std::memcpy(&v, Take(8), 8);
  return v;
}
uint8_t BinaryReader::ReadByte() { return *Take(1); }
std::string BinaryReader::ReadFixed(size_t n) {
  const uint8_t* p = Take(n);
  return std::string(reinterpret_cast<const char*>(p), n);
}
std::string BinaryReader::ReadText16() {
  size_t at = pos_;
  uint16_t len;
  std::memcpy(&len, Take(2), 2);
  if (len > Remaining()) {
    // Back to the length prefix, so that a text cut short is not half consumed.
    pos_ = at;
    throw ShortRead(at, 2u + len, Remaining() + 2);
  }
  return ReadFixed(len);
}
void BinaryReader::ReadBytes(void* out, size_t n) { std::memcpy(out, Take(n), n); }
void BinaryReader::Skip(size_t n) { Take(n); }

void BinaryWriter::WriteInt(int16_t v) { WriteBytes(&v, 2); }
void BinaryWriter::WriteLong(int32_t v) { WriteBytes(&v, 4); }
void BinaryWriter::WriteSingle(float v) { WriteBytes(&v, 4); }
void BinaryWriter::WriteDouble(double v) { WriteBytes(&v, 8); }
void BinaryWriter::WriteByte(uint8_t v) { bytes_.push_back(v); }
void BinaryWriter::WriteFixed(std::string_view s, size_t n) {
  // Cuts a longer text and pads a shorter one: "AB" with n = 4 is stored as A, B and two blanks.
  for (size_t i = 0; i < n; ++i) bytes_.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : uint8_t(' '));
}
void BinaryWriter::WriteText16(std::string_view s) {
  if (s.size() > 0xFFFF) throw Error(kErrOverflow, "Overflow: text longer than 65535 bytes");
  uint16_t len = static_cast<uint16_t>(s.size());
  WriteBytes(&len, 2);
  WriteBytes(s.data(), s.size());
}
void BinaryWriter::WriteBytes(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  bytes_.insert(bytes_.end(), b, b + n);
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::error_code ec;
  // Also refuses folders, which a stream may open without complaint. With ec a failed lookup gives
  // false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec))
    throw Error(kErrFileNotFound, "File not found: " + path.string());
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(kErrFileNotFound, "File not found: " + path.string());
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Error(kErrPathNotFound, "Cannot read " + path.string());
  return bytes;
}

namespace {
// The process's umask, for the mode a new file would have been given by a direct write.
mode_t CurrentUmask() {
  // umask can be read only by setting it, so the old value is put back at once.
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}
}  // namespace

void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  WriteFileAtomic(path, bytes, AtomicWriteOptions{});
}

void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                     const AtomicWriteOptions& options) {
  std::error_code ec;
  std::filesystem::path target = path;
  // Writing to the link's destination keeps the link; a rename onto the link itself would replace
  // it. A link that cannot be resolved is replaced.
  if (!options.no_follow && std::filesystem::is_symlink(path, ec)) {
    std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = resolved;
  }
  mode_t mode = 0644;
  struct stat st {};
  bool had_target = (options.no_follow ? ::lstat(target.c_str(), &st) : ::stat(target.c_str(), &st)) == 0;
  // With no_follow the entry itself is replaced, so the mode of a link or other special entry is
  // not carried over.
  if (had_target && options.no_follow && !S_ISREG(st.st_mode)) had_target = false;
  if (had_target) {
    mode = st.st_mode & 07777;
    // A file the user may not write stays refused, as a direct write would be.
    if (::access(target.c_str(), W_OK) != 0) throw Error(kErrPathNotFound, "Permission denied: " + path.string());
  }
  // The temporary file goes in the target's own folder because rename works only within one file
  // system.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::random_device rd;
  std::filesystem::path tmp;
  int fd = -1;
  // O_EXCL refuses a name already in use; only that case draws another number, and other errors
  // end the loop.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = folder / ("." + target.filename().string() + "." + std::to_string(rd()) + ".part");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw Error(kErrPathNotFound, "Cannot write " + path.string() + ": " + std::strerror(errno));
  auto fail = [&](const char* what) {
    // Saved first, since close and unlink may change errno.
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    throw Error(kErrPathNotFound, std::string("Cannot write ") + path.string() + ": " + what + ": " + std::strerror(err));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  // An explicit mode wins, then that of the replaced file, then the umask default: 022 gives 0644.
  mode_t new_mode = options.mode >= 0 ? mode_t(options.mode) : had_target ? mode : (0666 & ~CurrentUmask());
  if (::fchmod(fd, new_mode) != 0) fail("chmod");
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) fail("sync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw Error(kErrPathNotFound, "Cannot write " + path.string() + ": " + std::strerror(err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw Error(kErrPathNotFound, "Cannot write " + path.string() + ": " + std::strerror(err));
  }
}

std::string TrimBlanks(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  // Only spaces at the ends go; tabs and inner blanks stay. For all blanks a meets b and the
  // result is empty.
  return std::string(s.substr(a, b - a));
}

}  // namespace qv::sys
