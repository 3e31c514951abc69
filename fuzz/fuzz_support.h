#pragma once
// What the fuzz targets share: memory files for readers that take only a path, a scratch folder,
// and an optional account of whether the reader took an input whole (QV_FUZZ_REPORT=1, for
// counting how many seeds a reader accepts).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "platform/sys/error.h"

namespace qv::fuzz {

// An anonymous in-memory file holding `bytes`, opened by readers through its descriptor link.
class MemFile {
 public:
  explicit MemFile(std::span<const uint8_t> bytes) {
    fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0) std::abort();
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// A private folder under the system's temporary folder, removed when the process ends.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return folder;
}

inline bool Reporting() {
  static const bool on = [] {
    const char* v = std::getenv("QV_FUZZ_REPORT");
    return v && *v && *v != '0';
  }();
  return on;
}

inline void Accepted() {
  if (Reporting()) std::fprintf(stderr, "QV_FUZZ: accepted\n");
}

inline void Refused(const std::exception& e) {
  if (Reporting()) std::fprintf(stderr, "QV_FUZZ: refused: %s\n", e.what());
}

// A property of the reader's result does not hold: a finding, reported as a crash.
[[noreturn]] inline void Broken(const std::string& what) {
  std::fprintf(stderr, "QV_FUZZ: broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace qv::fuzz
