// The BMP reader.
#include "fuzz/fuzz_support.h"
#include "platform/draw/bmp.h"

// Decodes the input as a picture; a qv::Error counts as a refusal, while any other exception
// escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qv::draw::Image image = qv::draw::DecodeBmp({data, size});
    // Widened before multiplying: 40000 x 40000 x 4 would not fit in 32 bits.
    if (uint64_t(image.width) * uint64_t(image.height) * 4 > qv::draw::kMaxBmpImageBytes)
      qv::fuzz::Broken("a picture over the size cap was accepted");
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
