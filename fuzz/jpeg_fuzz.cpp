// JPEG files into a DIB section, as the JPEG control's load uses the binding.
#include "fuzz/fuzz_support.h"
#include "imagectl/dib_section.h"
#include "imagectl/jpeg_binding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::MemFile file({data, size});
  try {
    imvarra::cDIBSection dib;
    int32_t quality = 0;
    bool ok = imvarra::ReadJPEGToDIB(dib, file.path(), quality, [](const std::string&, int) {});
    if (ok) {
      if (quality < 0 || quality > 100) qv::fuzz::Broken("a quality outside 0 to 100");
      qv::fuzz::Accepted();
    }
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
