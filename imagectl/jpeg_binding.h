#pragma once
// The JPEG binding: reads a JPEG file straight into a cDIBSection's padded bottom-up rows and
// writes one out, through libjpeg-turbo's libjpeg interface with an error handler of our own.
#include <cstdint>
#include <string>
#include <vector>

#include "imagectl/dib_section.h"

namespace imvarra {

// Writes `dib` as a baseline JPEG (4:2:0, quality clamped by the codec to 1..100) to `path`,
// whole or not at all. Shows the binding's own messages through `message`.
bool WriteDIBToJPEG(const cDIBSection& dib, const std::string& path, int32_t quality, const MessageFn& message);
// Re-creates `dib` at the file's size and decodes into it; `quality_out` gets the quality that
// the file's luminance quantisation table was made with (0 when the file gives none). Decoder
// warnings fail the read, except those that whole files carry (bytes before a marker, an
// unknown JFIF revision, a bad ICC marker). `header_read` tells whether the file's header was
// read, so that a failure after it has left `dib` without the file's picture.
bool ReadJPEGToDIB(cDIBSection& dib, const std::string& path, int32_t& quality_out, const MessageFn& message,
                   bool* header_read = nullptr);

// The encoder alone, into memory: rows of `stride` bytes, bottom row first, blue-green-red.
// Empty on failure.
std::vector<uint8_t> EncodeJpegBottomUp(const uint8_t* bits, int width, int height, int stride, int quality);

// The quality 1..100 whose standard luminance table, scaled as the encoder scales it, is closest
// to `table` (64 values in natural order).
int32_t EstimateQuality(const uint16_t* table);

// Files larger than this are not read.
inline constexpr size_t kMaxJpegFileBytes = 64u << 20;

}  // namespace imvarra
