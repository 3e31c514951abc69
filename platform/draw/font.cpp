/*
 * Turns a face name and a size request into rendered glyph masks with FreeType. Font::Create maps
 * the name to font files, opens one, and works out from its tables the scale, cell metrics, shear
 * or rotation and any added weight. Glyph then renders characters on demand and caches the masks
 * per Font. The opened FreeType faces are shared by path between Fonts, so size and transform,
 * which FreeType keeps in the face, have to be set again before a glyph is loaded.
 */
#include "platform/draw/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <system_error>
#include <unordered_map>

#include "platform/sys/error.h"

namespace qv::draw {

namespace {

namespace fs = std::filesystem;

const fs::path kWineFonts = "/usr/share/wine/fonts";
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// Gives the form in which the face table's keys are written, so lookups ignore case. The cast to
// unsigned char matters because tolower is undefined for negative char values.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Trailing blanks in a face name change nothing for the font mapper either.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The error_code overload makes an unreadable or missing path answer false instead of throwing.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

FaceFiles Sans() { return {kDejaVu / "DejaVuSans.ttf", kDejaVu / "DejaVuSans-Bold.ttf", "DejaVu Sans"}; }
FaceFiles Mono() { return {kDejaVu / "DejaVuSansMono.ttf", kDejaVu / "DejaVuSansMono-Bold.ttf", "DejaVu Sans Mono"}; }
FaceFiles Serif() { return {kDejaVu / "DejaVuSerif.ttf", kDejaVu / "DejaVuSerif-Bold.ttf", "DejaVu Serif"}; }
// Only the regular file decides between the two sets; Create checks for the bold file itself.
FaceFiles Tahoma() {
  FaceFiles f{kWineFonts / "tahoma.ttf", kWineFonts / "tahomabd.ttf", "Tahoma"};
  if (Exists(f.regular)) return f;
  // Without the Tahoma-metric face the condensed sans is the nearest in width.
  return {kDejaVu / "DejaVuSansCondensed.ttf", kDejaVu / "DejaVuSansCondensed-Bold.ttf", "DejaVu Sans Condensed"};
}

enum class Kind { kSans, kMono, kSerif, kTahoma };

// Keys must be lower case without trailing blanks, since lookups pass through Lower first.
const std::map<std::string, Kind>& Table() {
  static const std::map<std::string, Kind> table = {
      {"tahoma", Kind::kTahoma},          {"ms sans serif", Kind::kSans},   {"ms shell dlg", Kind::kSans},
      {"arial", Kind::kSans},             {"helvetica", Kind::kSans},       {"verdana", Kind::kSans},
      {"system", Kind::kSans},            {"small fonts", Kind::kSans},     {"dejavu sans", Kind::kSans},
      {"courier new", Kind::kMono},       {"courier", Kind::kMono},         {"fixedsys", Kind::kMono},
      {"lucida console", Kind::kMono},    {"dejavu sans mono", Kind::kMono}, {"times new roman", Kind::kSerif},
      {"times", Kind::kSerif},            {"ms serif", Kind::kSerif},       {"dejavu serif", Kind::kSerif},
  };
  return table;
}

FT_Library Library() {
  // Runs once, on first use. If it throws, the static stays uninitialised and the next call tries
  // again.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l)) throw Error(kErrOutOfMemory, "Could not start the font engine");
    return l;
  }();
  return lib;
}

// Faces stay open for the whole run: the game asks for the same few again and again.
FT_Face OpenFace(const fs::path& path) {
  // Keyed by path, so two Fonts on the same file get the same FT_Face. Failures are not stored,
  // and a later call tries the file again.
  static std::map<std::string, FT_Face> open;
  auto it = open.find(path.string());
  if (it != open.end()) return it->second;
  FT_Face face = nullptr;
  // Faces with only bitmap strikes are refused, because sizing, shearing and emboldening here all
  // work on outlines.
  if (FT_New_Face(Library(), path.c_str(), 0, &face) || !FT_IS_SCALABLE(face)) {
    if (face) FT_Done_Face(face);
    return nullptr;
  }
  open.emplace(path.string(), face);
  return face;
}

}  // namespace

FaceFiles ResolveFace(std::string_view face_name) {
  auto it = Table().find(Lower(face_name));
  Kind k = it == Table().end() ? Kind::kSans : it->second;
  switch (k) {
    case Kind::kTahoma: return Tahoma();
    case Kind::kMono: return Mono();
    case Kind::kSerif: return Serif();
    case Kind::kSans: break;
  }
  return Sans();
}

bool IsKnownFace(std::string_view face_name) { return Table().count(Lower(face_name)) != 0; }

// Only 0x80 to 0x9F differ from Latin-1, where byte and code point are equal. For example 0x93
// takes entry 19, 0x201C, while 0xE9 is returned as it is.
uint32_t AnsiToUnicode(uint8_t b) {
  static const uint16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (b >= 0x80 && b < 0xA0) return k80[b - 0x80];
  return b;
}

struct Font::Impl {
  FT_Face face = nullptr;
  FT_F26Dot6 char_w = 0, char_h = 0;  // 26.6 pixels
  // 16.16 fixed point, where 0x10000 is 1.0; this start value is the identity.
  FT_Matrix matrix{0x10000, 0, 0, 0x10000};
  bool transformed = false;
  FT_Pos embolden = 0;  // 26.6 strength, 0 when the file itself is bold
  // Mutable because Glyph is const yet fills it; entries are never removed.
  mutable std::unordered_map<uint32_t, GlyphBitmap> cache;

  // Must run before each glyph load, since another Font on the same face may have left its own
  // size and transform there. At 72 dpi one point is one pixel, so the 26.6 sizes are pixels. A
  // null matrix resets the transform to identity.
  void Prepare() const {
    FT_Set_Char_Size(face, char_w, char_h, 72, 72);
    FT_Matrix m = matrix;
    FT_Set_Transform(face, transformed ? &m : nullptr, nullptr);
  }
};

// Defined here because destroying the unique_ptr needs the complete Impl.
Font::~Font() = default;

std::shared_ptr<Font> Font::Create(const FontSpec& spec) {
  FaceFiles files = ResolveFace(spec.face);
  bool want_bold = spec.weight >= 600;
  // The constructor is private, so make_shared could not call it.
  std::shared_ptr<Font> font(new Font());
  font->spec_ = spec;
  font->impl_ = std::make_unique<Impl>();
  Impl& im = *font->impl_;
  bool bold_file = false;
  if (want_bold && !files.bold.empty() && Exists(files.bold)) {
    im.face = OpenFace(files.bold);
    bold_file = im.face != nullptr;
  }
  // Reached for normal weight, and also when the bold file is missing or fails to open;
  // emboldening then supplies the weight. The last resort is the default sans regular file.
  if (!im.face) im.face = OpenFace(files.regular);
  if (!im.face) {
    files = Sans();
    im.face = OpenFace(files.regular);
  }
  if (!im.face) throw Error(kErrFileNotFound, "No font file found for \"" + spec.face + "\"");
  font->family_ = im.face->family_name ? im.face->family_name : files.family;

  FT_Face f = im.face;
  // The OS/2 table may be absent, so each value taken from it has a fallback.
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  double upem = f->units_per_EM;
  double win_a = os2 && os2->usWinAscent ? os2->usWinAscent : f->ascender;
  // Tests usWinAscent again so that ascent and descent come from the same source. FreeType's
  // descender is negative below the baseline, hence the sign change.
  double win_d = os2 && os2->usWinAscent ? os2->usWinDescent : -f->descender;
  double cell_units = std::max(1.0, win_a + win_d);

  // GDI's height: positive asks for the cell, negative for the character (em) height.
  int h = spec.height == 0 ? 16 : spec.height;
  // With 2048 units per em, ascent 1900 and descent 500, height 24 gives 24 / 2400 = 0.01 and an
  // em of 20.48 pixels. Height -24 gives 24 / 2048 and an em of exactly 24.
  double scale = h > 0 ? h / cell_units : -h / upem;  // pixels per font unit
  double em_px = scale * upem;
  if (h > 0) {
    font->ascent_ = int(std::lround(win_a * scale));
    // The remainder, not a second rounding, so the cell is exactly as high as asked for.
    font->descent_ = h - font->ascent_;
  } else {
    font->ascent_ = int(std::lround(win_a * scale));
    font->descent_ = int(std::lround(win_d * scale));
  }
  font->internal_leading_ = std::max(0, font->cell_height() - int(std::lround(em_px)));

  double em_x = em_px;
  if (spec.width > 0) {
    double avg = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    // Stretches the em horizontally by wanted over natural average width: if the average is 10
    // pixels at this scale, width 5 halves em_x.
    em_x = em_px * spec.width / std::max(1e-6, avg * scale);
  }
  im.char_w = FT_F26Dot6(std::lround(em_x * 64));
  im.char_h = FT_F26Dot6(std::lround(em_px * 64));
  // Weight the file lacks is added by emboldening the outlines: all of it for a face without a
  // bold file, the step from bold to heavy (900) otherwise.
  int file_weight = os2 && os2->usWeightClass ? os2->usWeightClass : (bold_file ? 700 : 400);
  // A request for 900 on a 700 file differs by 200 and is emboldened; 700 on a 700 file is not.
  // The strength is 1/24 em in 26.6 units, at least one unit.
  if (want_bold && spec.weight - file_weight >= 150) im.embolden = FT_Pos(std::max(1.0, em_px * 64 / 24));

  // Italic as a shear, escapement as a rotation of the baseline (y of FreeType points up).
  double a = spec.escapement / 10.0 * M_PI / 180.0;
  // A file that is already italic is not slanted a second time.
  double sh = spec.italic && !(f->style_flags & FT_STYLE_FLAG_ITALIC) ? 0.2 : 0.0;
  double c = std::cos(a), s = std::sin(a);
  // rotation * shear: [c -s; s c] * [1 sh; 0 1]
  double xx = c, xy = c * sh - s, yx = s, yy = s * sh + c;
  im.transformed = spec.escapement != 0 || sh != 0;
  im.matrix = FT_Matrix{FT_Fixed(std::lround(xx * 65536)), FT_Fixed(std::lround(xy * 65536)),
                        FT_Fixed(std::lround(yx * 65536)), FT_Fixed(std::lround(yy * 65536))};

  double ul_pos = f->underline_position ? f->underline_position : -upem / 10;
  double ul_th = f->underline_thickness ? f->underline_thickness : upem / 20;
  // Font units count upwards and these offsets downwards, hence the sign change here and for the
  // strike-out.
  font->underline_offset_ = int(std::lround(-ul_pos * scale));
  font->line_thickness_ = std::max(1, int(std::lround(ul_th * scale)));
  double strike = os2 && os2->yStrikeoutPosition ? os2->yStrikeoutPosition : win_a * 0.3;
  font->strike_offset_ = -int(std::lround(strike * scale));
  return font;
}

// A character that fails to load or render is cached too, with an empty mask. The returned
// reference stays valid as long as the Font, since unordered_map does not move its elements when
// it grows.
const GlyphBitmap& Font::Glyph(uint32_t code) const {
  auto it = impl_->cache.find(code);
  if (it != impl_->cache.end()) return it->second;
  GlyphBitmap g;
  impl_->Prepare();
  FT_Face f = impl_->face;
  if (FT_Load_Char(f, code, FT_LOAD_NO_BITMAP) == 0) {
    FT_GlyphSlot slot = f->glyph;
    if (impl_->embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // Thicker strokes only across: the ink stays inside the cell.
      FT_Outline_EmboldenXY(&slot->outline, impl_->embolden, 0);
      slot->advance.x += impl_->transformed ? 0 : impl_->embolden;
    }
    g.advance_x = slot->advance.x / 64.0;
    // FreeType's y points up and advance_y counts downwards.
    g.advance_y = -slot->advance.y / 64.0;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = slot->bitmap;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = int(bm.width);
      g.height = int(bm.rows);
      g.coverage.resize(size_t(g.width) * size_t(g.height));
      // Rows are copied one by one because the source pitch may be wider than the glyph; the
      // stored mask has no padding.
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) g.coverage[size_t(y) * g.width + x] = bm.buffer[y * bm.pitch + x];
    }
  }
  return impl_->cache.emplace(code, std::move(g)).first->second;
}

int Font::TextWidth(std::string_view ansi_text) const {
  double w = 0;
  // Each advance is rounded on its own, so three glyphs of 6.4 pixels measure 18, not 19.
  for (char ch : ansi_text) w += std::round(Glyph(AnsiToUnicode(uint8_t(ch))).advance_x);
  return int(std::lround(w));
}

}  // namespace qv::draw
