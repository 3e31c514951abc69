/*
 * Turns the raw bytes of a web reply into UTF-8 text. BodyText sets the order: it picks a charset,
 * decodes the bytes to UTF-8, and for HTML passes the result to the gumbo parser and walks the
 * tree. The walk feeds text nodes and layout hints to a TextBuilder, which decides where blanks
 * and line breaks land. Before parsing, a rough tag scan cuts the page where its nesting passes a
 * cap. Nothing is kept between calls.
 */
#include "platform/net/body_text.h"

#include <array>
#include <cctype>

#include "platform/draw/font.h"
#include "platform/net/html_walk.h"

namespace qv::net {

namespace {

// Writes one code point as one to four bytes: U+20AC becomes E2 82 AC. It does not check for
// surrogates or values past U+10FFFF, so the caller must pass valid code points, as NextCodePoint
// returns.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// One code point from UTF-8 at `i` (advanced past it); U+FFFD for a bad sequence.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  // The number of continuation bytes the lead byte calls for. 80 to BF cannot lead, C0 and C1
  // could only start overlong forms, and F5 upward would pass U+10FFFF, so these give -1.
  int extra = c >= 0xF5 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // Keeps the lead byte's payload bits: mask 1F, 0F or 07 for one, two or three continuation
  // bytes.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed, so it is decoded afresh on the next call: E2 41 gives
    // U+FFFD and then "A".
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms (E0 80 80 would decode to 0, below the three-byte minimum of 0x800),
  // values past the Unicode range, and surrogates.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0xFFFD;
  return cp;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for negative char values.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsUtf8Name(std::string_view cs) { return cs == "utf-8" || cs == "utf8"; }

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Builds rendered text: runs of white space become one blank, blocks are set apart by one line
// break, and nothing stands at either end.
class TextBuilder {
 public:
  // White space only sets a flag; the separator is written when the next visible character
  // arrives. That is why none stands at either end, and why a pending break wins over a pending
  // blank: "a", Break, Space, "b" gives "a\nb".
  void Text(std::string_view s) {
    for (char c : s) {
      if (IsHtmlSpace(c)) {
        space_ = true;
        continue;
      }
      if (!out_.empty()) {
        if (brk_) out_ += '\n';
        else if (space_) out_ += ' ';
      }
      brk_ = space_ = false;
      out_ += c;
    }
  }
  void Break() { brk_ = true; }
  void Space() { space_ = true; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  bool space_ = false;
  bool brk_ = false;
};

// Tags left out of the depth count, both opening and closing. Were only the opening skipped, the
// "</p>" in "<div><p></p>" would cancel the still open div.
bool NoDepthTag(std::string_view name) {
  static const char* kTags[] = {"area", "base", "br",  "col", "embed", "hr",    "img",    "input", "link", "meta",
                                "param", "source", "track", "wbr", "p", "li", "td", "th", "tr", "option", "dt", "dd",
                                "keygen", "basefont", "bgsound", "frame"};
  for (const char* t : kTags)
    if (name == t) return true;
  return false;
}

}  // namespace

namespace detail {

size_t NestingLimitedLength(std::string_view html, int max_depth) {
  int depth = 0;
  size_t i = 0;
  const size_t n = html.size();
  while (i < n) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= n) return n;
    i = lt + 1;
    char c = html[i];
    if (html.substr(lt, 4) == "<!--") {
      size_t end = html.find("-->", lt + 4);
      if (end == std::string_view::npos) return n;
      i = end + 3;
      continue;
    }
    if (c == '!' || c == '?') {
      size_t end = html.find('>', i);
      if (end == std::string_view::npos) return n;
      i = end + 1;
      continue;
    }
    bool closing = c == '/';
    if (closing) ++i;
    size_t name_start = i;
    while (i < n && std::isalnum(static_cast<unsigned char>(html[i]))) ++i;
    if (i == name_start) continue;  // a lone "<" is text
    std::string name = Lower(html.substr(name_start, i - name_start));
    // The end of the tag, past quoted attribute values.
    char quote = 0;
    // A ">" inside quotes does not end the tag, as in <a title="x>y">.
    while (i < n && (quote || html[i] != '>')) {
      if (quote && html[i] == quote) quote = 0;
      else if (!quote && (html[i] == '"' || html[i] == '\'')) quote = html[i];
      ++i;
    }
    if (i >= n) return n;
    bool self_closing = html[i - 1] == '/';
    ++i;
    if (closing) {
      // Stray end tags stop at zero; a negative count would let later elements nest past the cap.
      if (!NoDepthTag(name) && depth > 0) --depth;
      continue;
    }
    if (name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp" ||
        name == "plaintext" || name == "noscript" || name == "iframe" || name == "noembed" || name == "noframes") {
      // Raw text up to its end tag.
      size_t end = std::string_view::npos;
      for (size_t k = html.find("</", i); k != std::string_view::npos; k = html.find("</", k + 2)) {
        if (Lower(html.substr(k + 2, name.size())) == name) {
          end = k;
          break;
        }
      }
      if (end == std::string_view::npos) return n;
      i = end;
      continue;
    }
    if (self_closing || NoDepthTag(name)) continue;
    // The cut falls before the tag that passes the cap: with a cap of 2, "<div><div><div>" returns
    // 10, keeping two divs.
    if (++depth > max_depth) return lt;
  }
  return n;
}

}  // namespace detail

std::string Cp1252ToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, qv::draw::AnsiToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = NextCodePoint(utf8, i);
    // These code points equal their Windows-1252 byte. The range 0x80 to 0x9F differs, so it is
    // searched in reverse through AnsiToUnicode below.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += char(cp);
      continue;
    }
    char mapped = '?';
    for (int b = 0x80; b < 0xA0; ++b)
      if (qv::draw::AnsiToUnicode(uint8_t(b)) == cp) mapped = char(b);
    out += mapped;
  }
  return out;
}

std::string MediaType(std::string_view content_type) {
  return Lower(TrimView(content_type.substr(0, content_type.find(';'))));
}

// Starts after the first semicolon, so the media type itself is never examined. The first charset
// parameter wins: text/html; q=1; charset="UTF-8" gives utf-8.
std::string CharsetParam(std::string_view content_type) {
  std::string lower = Lower(content_type);
  size_t semi = lower.find(';');
  while (semi != std::string::npos) {
    size_t next = lower.find(';', semi + 1);
    std::string_view param = TrimView(std::string_view(lower).substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1));
    if (param.substr(0, 8) == "charset=") {
      std::string_view v = TrimView(param.substr(8));
      // The size check keeps a lone quote mark from counting as both ends, which would make size
      // minus 2 wrap around.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
    semi = next;
  }
  return {};
}

std::string DecodeText(std::span<const uint8_t> bytes, std::string_view charset) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (IsUtf8Name(Lower(charset))) {
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    // Skips the byte order mark, which would otherwise come out as U+FEFF at the head of the text.
    if (raw.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < raw.size()) AppendUtf8(out, NextCodePoint(raw, i));
    return out;
  }
  return Cp1252ToUtf8(raw);
}

// A declared type decides alone; the body is looked at only without one. An empty or all-blank
// body is then not HTML.
bool IsHtmlReply(std::string_view content_type, std::span<const uint8_t> body) {
  std::string type = MediaType(content_type);
  if (!type.empty()) return type == "text/html" || type == "application/xhtml+xml";
  for (uint8_t b : body) {
    if (IsHtmlSpace(char(b))) continue;
    return b == '<';
  }
  return false;
}

// Looks at the first 1024 bytes only. Finding "charset" anywhere within the tag covers both <meta
// charset="utf-8"> and the older content="text/html; charset=utf-8" form.
std::string SniffHtmlCharset(std::span<const uint8_t> body) {
  std::string head = Lower(std::string_view(reinterpret_cast<const char*>(body.data()), std::min<size_t>(body.size(), 1024)));
  for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
    size_t end = head.find('>', at);
    std::string_view tag = std::string_view(head).substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t cs = tag.find("charset");
    if (cs == std::string_view::npos) continue;
    size_t p = cs + 7;
    while (p < tag.size() && (tag[p] == ' ' || tag[p] == '=' || tag[p] == '"' || tag[p] == '\'')) ++p;
    size_t q = p;
    while (q < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[q])) || tag[q] == '-' || tag[q] == '_')) ++q;
    if (q > p) return std::string(tag.substr(p, q - p));
  }
  return {};
}

std::string HtmlBodyText(std::string_view utf8_html) {
  GumboOutput* out =
      gumbo_parse_with_options(&kGumboDefaultOptions, utf8_html.data(), detail::NestingLimitedLength(utf8_html));
  if (!out) return {};
  TextBuilder text;
  detail::WalkHtml(
      detail::FindBody(out),
      [&](const GumboNode* n, int) {
        switch (n->type) {
          case GUMBO_NODE_TEXT:
          case GUMBO_NODE_CDATA:
          case GUMBO_NODE_WHITESPACE:
            text.Text(n->v.text.text);
            return false;
          case GUMBO_NODE_ELEMENT: {
            GumboTag tag = n->v.element.tag;
            // Hidden elements add no separator, so text on both sides of a script joins up: "a",
            // script, "b" gives "ab".
            if (detail::IsHiddenTag(tag)) return false;
            if (tag == GUMBO_TAG_BR) text.Break();
            // Breaks are asked for on entering and on leaving a block, so "a<div>b</div>c" gives
            // three lines. Repeated requests merge into one, also for consecutive br elements.
            if (detail::IsBlockTag(tag)) text.Break();
            if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) text.Space();
            return true;
          }
          default:
            return false;
        }
      },
      [&](const GumboNode* n) {
        if (detail::IsBlockTag(n->v.element.tag)) text.Break();
        if (n->v.element.tag == GUMBO_TAG_TD || n->v.element.tag == GUMBO_TAG_TH) text.Space();
      });
  // The tree owns the text the walk reads, so it is freed only afterwards; the builder holds its
  // own copy.
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return text.Take();
}

// A charset in the header outranks one in the page, and plain text is never searched for a
// declaration. Decoding comes before parsing because gumbo expects UTF-8.
std::string BodyText(std::string_view content_type, std::span<const uint8_t> body) {
  std::string charset = CharsetParam(content_type);
  if (!IsHtmlReply(content_type, body)) return DecodeText(body, charset);
  if (charset.empty()) charset = SniffHtmlCharset(body);
  return HtmlBodyText(DecodeText(body, charset));
}

}  // namespace qv::net
