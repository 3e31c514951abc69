// The resolver for names read from data files: whatever the name, the result stays inside the
// folder it is resolved under.
#include <algorithm>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "platform/sys/paths.h"

namespace fs = std::filesystem;

namespace {

const fs::path& GameFolder() {
  static const fs::path base = [] {
    fs::path b = qv::fuzz::ScratchFolder() / "Game";
    for (const char* dir : {"Car/Car01", "Car/Polizia", "Road&Track/Veloce", "Gfx", "Music"})
      fs::create_directories(b / dir);
    for (const char* file : {"Car/Car01/Engine.wav", "Car/Car01/Body.x", "Car/shadow.x", "Road&Track/Veloce/Veloce.pth",
                             "Gfx/Dig01.bmp", "Skid1.Wav", "SetUpCar.cfg"})
      std::ofstream(b / file) << "x";
    return b;
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& base = GameFolder();
  // A 0xFF byte splits the input into a folder and a file name, joined as the game joins them.
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string name(in);
  if (size_t cut = in.find('\xFF'); cut != std::string_view::npos)
    name = qv::sys::JoinWinPath(in.substr(0, cut), in.substr(cut + 1));
  try {
    fs::path out = qv::sys::ResolvePath(base, name);
    const std::string b = base.string(), o = out.string();
    if (o.compare(0, b.size(), b) != 0 || (o.size() > b.size() && o[b.size()] != '/'))
      qv::fuzz::Broken("resolved outside the folder: " + o);
    for (const fs::path& part : fs::path(o.substr(b.size())))
      if (part == "..") qv::fuzz::Broken("a \"..\" in the result: " + o);
    std::error_code ec;
    fs::path real = fs::weakly_canonical(out, ec);
    if (!ec) {
      const std::string r = real.string(), rb = fs::canonical(base).string();
      if (r.compare(0, rb.size(), rb) != 0 || (r.size() > rb.size() && r[rb.size()] != '/'))
        qv::fuzz::Broken("the result leads outside the folder: " + r);
    }
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
