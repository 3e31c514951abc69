#pragma once
// Fonts as the game asks for them: a face name, the GDI height (positive: the cell height,
// ascent plus descent; negative: the character height without internal leading; 0: a default
// size), an average character width (0: the face's own proportions), an escapement in tenths of
// a degree, a weight, italic, underline and strike-out. Faces are found through one face table;
// a name that is not in it falls back to the default sans face.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::draw {

struct FontSpec {
  std::string face = "MS Sans Serif";
  int height = 0;
  int width = 0;
  int escapement = 0;  // tenths of a degree, counter-clockwise
  int weight = 400;    // 400 normal, 700 bold, 900 heavy
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
};

// The installed font files that stand for one face name.
struct FaceFiles {
  std::filesystem::path regular;
  std::filesystem::path bold;  // empty when the face has no bold file: the outline is emboldened
  std::string family;          // the family name the file reports
};

// The face table: the file a face name maps to ("Tahoma", "tahoma", "MS Sans Serif", ...).
// Names are matched without regard to case; anything unknown gets the fallback face.
FaceFiles ResolveFace(std::string_view face_name);
// True when face_name is in the table itself (not served by the fallback).
bool IsKnownFace(std::string_view face_name);

// A coverage mask of one glyph, 0 to 255 per pixel, placed relative to the pen position on the
// baseline.
struct GlyphBitmap {
  int left = 0;  // offset of the mask's left column from the pen position
  int top = 0;   // offset of the mask's top row above the baseline (positive: above)
  int width = 0;
  int height = 0;
  std::vector<uint8_t> coverage;
  double advance_x = 0;  // pen movement after the glyph, in pixels
  double advance_y = 0;  // (downwards positive; non-zero only for rotated text)
};

class Font {
 public:
  // Throws qv::Error(kErrFileNotFound) when not even the fallback face can be opened.
  static std::shared_ptr<Font> Create(const FontSpec& spec);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontSpec& spec() const { return spec_; }
  // The family of the file actually used ("Tahoma", "DejaVu Sans").
  const std::string& family() const { return family_; }
  bool bold() const { return spec_.weight >= 600; }
  // Cell metrics in pixels: ascent + descent = cell height.
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int cell_height() const { return ascent_ + descent_; }
  int internal_leading() const { return internal_leading_; }

  // The glyph of one character code (a Unicode code point); cached.
  const GlyphBitmap& Glyph(uint32_t code) const;
  // Width in pixels of an ANSI (Windows-1252) text, unrotated.
  int TextWidth(std::string_view ansi_text) const;

  // Underline and strike-out bars: offset below the baseline (negative: above) and thickness.
  int underline_offset() const { return underline_offset_; }
  int strike_offset() const { return strike_offset_; }
  int line_thickness() const { return line_thickness_; }

 private:
  Font() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  FontSpec spec_;
  std::string family_;
  int ascent_ = 0, descent_ = 0, internal_leading_ = 0;
  int underline_offset_ = 0, strike_offset_ = 0, line_thickness_ = 1;
};

// Windows-1252 byte to Unicode code point.
uint32_t AnsiToUnicode(uint8_t byte);

}  // namespace qv::draw
