#include "imagectl/jpeg_binding.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// The message codes, to tell the warnings that whole files carry from the others.
#include <jerror.h>

#include "platform/com/dispatch.h"
#include "platform/sys/binary_io.h"

namespace imvarra {

namespace {

// libjpeg reports a fatal error by calling error_exit, whose default ends the process. Ours
// jumps back into the C-style wrapper that made the call; these wrappers hold no object with a
// destructor, so the jump skips nothing.
struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int warnings;
};

extern "C" void OnErrorExit(j_common_ptr cinfo) {
  ErrorMgr* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
  std::longjmp(e->jump, 1);
}

// Warnings that complete files made by other programs carry: the picture is whole.
bool HarmlessWarning(int code) {
  return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC;
}

extern "C" void OnEmitMessage(j_common_ptr cinfo, int level) {
  // Level -1 is a warning; any other than the harmless ones means a damaged or truncated
  // stream that the decoder patched over, and the picture is not the file's.
  if (level < 0 && !HarmlessWarning(cinfo->err->msg_code)) reinterpret_cast<ErrorMgr*>(cinfo->err)->warnings++;
}

extern "C" void OnOutputMessage(j_common_ptr) {}

void InstallErrors(ErrorMgr* em) {
  jpeg_std_error(&em->pub);
  em->pub.error_exit = OnErrorExit;
  em->pub.emit_message = OnEmitMessage;
  em->pub.output_message = OnOutputMessage;
  em->warnings = 0;
}

bool SafeCreateDecompress(jpeg_decompress_struct* ci, ErrorMgr* em) {
  InstallErrors(em);
  ci->err = &em->pub;
  if (setjmp(em->jump)) return false;
  jpeg_create_decompress(ci);
  return true;
}

bool SafeReadHeader(jpeg_decompress_struct* ci, ErrorMgr* em, const unsigned char* data, unsigned long size) {
  if (setjmp(em->jump)) return false;
  jpeg_mem_src(ci, data, size);
  return jpeg_read_header(ci, TRUE) == JPEG_HEADER_OK;
}

bool SafeDecode(jpeg_decompress_struct* ci, ErrorMgr* em, uint8_t* bits, int stride, int height, int* rows_done) {
  *rows_done = 0;
  if (setjmp(em->jump)) return false;
  ci->out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(ci);
  if (ci->output_components != 3 || int(ci->output_height) != height) return false;
  while (ci->output_scanline < ci->output_height) {
    // Rows go straight into the bottom-up memory: picture row y lies at (H - 1 - y) * stride.
    JSAMPROW row = bits + size_t(height - 1 - int(ci->output_scanline)) * size_t(stride);
    if (jpeg_read_scanlines(ci, &row, 1) != 1) return false;
    *rows_done = int(ci->output_scanline);
  }
  jpeg_finish_decompress(ci);
  return true;
}

bool SafeEncode(jpeg_compress_struct* ci, ErrorMgr* em, const uint8_t* bits, int width, int height, int stride,
                int quality, unsigned char** out, unsigned long* out_size) {
  InstallErrors(em);
  ci->err = &em->pub;
  if (setjmp(em->jump)) return false;
  jpeg_create_compress(ci);
  jpeg_mem_dest(ci, out, out_size);
  ci->image_width = JDIMENSION(width);
  ci->image_height = JDIMENSION(height);
  ci->input_components = 3;
  ci->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(ci);
  jpeg_set_quality(ci, quality, TRUE);
  ci->dct_method = JDCT_ISLOW;
  jpeg_start_compress(ci, TRUE);
  while (ci->next_scanline < ci->image_height) {
    JSAMPROW row = const_cast<uint8_t*>(bits) + size_t(height - 1 - int(ci->next_scanline)) * size_t(stride);
    jpeg_write_scanlines(ci, &row, 1);
  }
  jpeg_finish_compress(ci);
  return true;
}

const uint16_t kStdLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

void Message(const MessageFn& m, const std::string& text) {
  if (m) m(text, qv::com::kMsgExclamation);
}

bool PathUsable(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

// The whole file in one read; false for a missing, empty, oversized or unreadable file.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = false;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && static_cast<unsigned long>(size) <= kMaxJpegFileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
      out->resize(size_t(size));
      ok = std::fread(out->data(), 1, out->size(), f) == out->size();
    }
  }
  std::fclose(f);
  return ok;
}

}  // namespace

int32_t EstimateQuality(const uint16_t* table) {
  int32_t best = 0;
  long best_diff = -1;
  for (int q = 1; q <= 100; ++q) {
    const long scale = q < 50 ? 5000 / q : 200 - q * 2;
    long diff = 0;
    for (int i = 0; i < 64; ++i) {
      long v = (long(kStdLuminance[i]) * scale + 50) / 100;
      v = v < 1 ? 1 : (v > 255 ? 255 : v);
      diff += std::labs(v - long(table[i]));
    }
    if (best_diff < 0 || diff < best_diff) {
      best_diff = diff;
      best = q;
    }
  }
  return best;
}

std::vector<uint8_t> EncodeJpegBottomUp(const uint8_t* bits, int width, int height, int stride, int quality) {
  std::vector<uint8_t> result;
  if (!bits || width <= 0 || height <= 0) return result;
  jpeg_compress_struct ci;
  std::memset(&ci, 0, sizeof ci);
  ErrorMgr em;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const bool ok = SafeEncode(&ci, &em, bits, width, height, stride, quality, &out, &out_size);
  jpeg_destroy_compress(&ci);
  if (ok && out && out_size) result.assign(out, out + out_size);
  std::free(out);
  return result;
}

bool WriteDIBToJPEG(const cDIBSection& dib, const std::string& path, int32_t quality, const MessageFn& message) {
  // A picture with no pixel memory, or a path the file system would cut short, is not written.
  std::vector<uint8_t> bytes;
  if (PathUsable(path) && dib.DIBSectionBitsPtr())
    bytes = EncodeJpegBottomUp(dib.DIBSectionBitsPtr(), dib.Width(), dib.Height(), dib.BytesPerScanLine(), quality);
  bool result = false;
  if (!bytes.empty()) {
    try {
      qv::sys::WriteFileAtomic(path, bytes);
      result = true;
    } catch (const std::exception&) {
    }
  }
  if (!result) Message(message, "Failed to save to JPG");
  return result;
}

bool ReadJPEGToDIB(cDIBSection& dib, const std::string& path, int32_t& quality_out, const MessageFn& message,
                   bool* header_read) {
  quality_out = 0;
  if (header_read) *header_read = false;
  jpeg_decompress_struct ci;
  std::memset(&ci, 0, sizeof ci);
  ErrorMgr em;
  if (!SafeCreateDecompress(&ci, &em)) {
    Message(message, "Failed to initialise the IJL library: " + std::to_string(em.pub.msg_code));
    return false;
  }
  std::vector<uint8_t> data;
  std::error_code ec;
  const bool have = PathUsable(path) && std::filesystem::is_regular_file(path, ec) && ReadWhole(path, &data);
  bool result = false;
  if (!have || !SafeReadHeader(&ci, &em, data.data(), static_cast<unsigned long>(data.size()))) {
    Message(message, "Failed to read JPG");
  } else {
    if (header_read) *header_read = true;
    if (ci.quant_tbl_ptrs[0]) quality_out = EstimateQuality(ci.quant_tbl_ptrs[0]->quantval);
    const int32_t w = int32_t(ci.image_width), h = int32_t(ci.image_height);
    // A picture of the same size is decoded into again instead of being made anew; a failed
    // decode empties it, so what is left is never part old picture, part new.
    const bool reuse = dib.DIBSectionBitsPtr() && dib.Width() == w && dib.Height() == h;
    if (reuse || dib.Create(w, h)) {
      // Four-channel files (CMYK, YCCK) cannot become blue-green-red.
      const bool convertible = ci.jpeg_color_space != JCS_CMYK && ci.jpeg_color_space != JCS_YCCK;
      int rows_done = 0;
      if (convertible && SafeDecode(&ci, &em, dib.DIBSectionBitsPtr(), dib.BytesPerScanLine(), h, &rows_done) &&
          em.warnings == 0)
        result = true;
      else
        Message(message, "Cannot read Image Data from file.");
    }
    if (!result) dib.ClearUp();
  }
  jpeg_destroy_decompress(&ci);
  return result;
}

}  // namespace imvarra
