// The BMP reader.
#include "fuzz/fuzz_support.h"
#include "platform/draw/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qv::draw::Image image = qv::draw::DecodeBmp({data, size});
    if (image.width > qv::draw::kMaxBmpSide || image.height > qv::draw::kMaxBmpSide)
      qv::fuzz::Broken("a picture over the side cap was accepted");
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
