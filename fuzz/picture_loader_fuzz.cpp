// BMP and JPEG files through the control library's picture loader.
#include "fuzz/fuzz_support.h"
#include "imagectl/picture_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::MemFile file({data, size});
  try {
    qv::com::PicturePtr pic = imvarra::LoadPictureFile(file.path());
    if (!pic) qv::fuzz::Broken("no picture and no error");
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
