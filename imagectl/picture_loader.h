#pragma once
// The library's picture loader: BMP (through the platform's checked BMP reader) and JPEG files
// become bitmap pictures. Errors are run-time errors for the caller: 53 for a missing file, 481
// "Invalid picture" for anything it cannot read. An empty path gives an empty picture.
#include <string>

#include "platform/com/variant.h"

namespace imvarra {

qv::com::PicturePtr LoadPictureFile(const std::string& path);

}  // namespace imvarra
