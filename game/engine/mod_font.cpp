#include "game/engine/mod_font.h"

#include <memory>
#include <vector>

namespace modFont {

namespace {

std::shared_ptr<qv::draw::Font> MadeFont;
std::shared_ptr<qv::draw::Font> PrevFont;
qv::draw::Canvas* MadeFor = nullptr;
std::vector<std::weak_ptr<qv::draw::Font>> made;

std::shared_ptr<qv::draw::Font> Make(Single escapement, Int width, Int height, const std::string& face, Int italic,
                                     Int underline, Int strikeOut, int weight) {
  qv::draw::FontSpec spec;
  spec.face = face;
  spec.height = height;
  spec.width = width;
  spec.escapement = qv::CLng(escapement);
  spec.weight = weight;
  spec.italic = italic != 0;
  spec.underline = underline != 0;
  spec.strike_out = strikeOut != 0;
  auto f = qv::draw::Font::Create(spec);
  std::erase_if(made, [](const std::weak_ptr<qv::draw::Font>& w) { return w.expired(); });
  made.push_back(f);
  return f;
}

}  // namespace

void SelectNewFont(qv::draw::Canvas& dc, Single escapement, Int width, Int height, const std::string& face,
                   Int italic, Int underline, Int strikeOut, Int bold) {
  auto font = Make(escapement, width, height, face, italic, underline, strikeOut, bold == -1 ? 900 : 400);
  if (MadeFont && MadeFor != &dc) {
    // A selection left standing on another context (which may be gone by now): that context
    // keeps the font it holds, and this pair starts afresh on dc.
    MadeFont.reset();
    PrevFont.reset();
  }
  if (MadeFont) {
    // A second selection before the restore: the first made font goes, and the restore will
    // still bring back the context's original font.
    dc.SelectFont(font);
  } else {
    PrevFont = dc.SelectFont(font);
  }
  MadeFont = std::move(font);
  MadeFor = &dc;
  dc.SetBkMode(qv::draw::BkMode::kTransparent);
}

void RestoreFont(qv::draw::Canvas& dc) {
  if (!MadeFont) return;
  dc.SelectFont(PrevFont);
  MadeFont.reset();
  PrevFont.reset();
  MadeFor = nullptr;
}

void PrintColorText(qv::draw::Canvas& dc, Int x, Int y, const std::string& text, Long colour) {
  dc.SetTextColor(qv::draw::ColorRef(uint32_t(colour) & 0xFFFFFFu));
  dc.TextOut(x, y, text);
}

void PrintFontText(qv::draw::Canvas& dc, Int x, Int y, const std::string& text, Long colour, Single escapement,
                   Int width, Int height, const std::string& face, Int italic, Int underline, Int strikeOut,
                   Int weight) {
  auto font = Make(escapement, width, height, face, italic, underline, strikeOut, weight);
  auto previous = dc.SelectFont(font);
  dc.SetBkMode(qv::draw::BkMode::kTransparent);
  PrintColorText(dc, x, y, text, colour);
  dc.SelectFont(previous);
}

int LiveFontCount() {
  int n = 0;
  for (const auto& w : made) n += !w.expired();
  return n;
}

}  // namespace modFont
