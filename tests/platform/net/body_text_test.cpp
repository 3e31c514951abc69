/*
 * Feeds BodyText raw bytes with a content type and compares the UTF-8 text it gives back, then
 * runs the Windows-1252 converters against each other. The table pins exact output, while the
 * nesting and junk inputs mainly have to be got through without a crash or a hang.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/net/body_text.h"

namespace {

using namespace qv::net;

// The span borrows the string's storage, so the string must outlive its use. A temporary such as
// the one in Bytes("<" + junk) lives to the end of the full expression, which covers the call.
std::span<const uint8_t> Bytes(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(BodyText, IsTheTextAsTheBrowserControlGivesIt) {
  struct Case {
    const char* content_type;
    std::string body;
    std::string text;
  } cases[] = {
      // Plain text stays as it is, line breaks and blanks included.
      {"text/plain", "ok\n", "ok\n"},
      {"text/plain", " a  b ", " a  b "},
      {"", "ok\r\n", "ok\r\n"},
      {"text/plain", "<b>ok</b>", "<b>ok</b>"},
      // HTML is rendered: white space collapsed, blocks on lines of their own, both ends trimmed.
      {"text/html", "<html><body>\n ok \n</body></html>", "ok"},
      {"", "  <html><body>\n ok \n</body></html>", "ok"},
      {"text/html; charset=utf-8", "<p>a</p><p>b</p><div>c<br>d</div>", "a\nb\nc\nd"},
      {"text/html", "<body>x <script>var ok='ok';</script><style>p{}</style>y</body>", "x y"},
      {"text/html", "<head><title>ok</title></head><body>no</body>", "no"},
      {"text/html", "<p>caf&eacute; &amp; &lt;ok&gt;&#33;</p>", "caf\xC3\xA9 & <ok>!"},
      {"text/html", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
      {"application/xhtml+xml", "<html><body><p> ok </p></body></html>", "ok"},
      {"text/html", "", ""},
      // Charsets: declared in the header, else in the page, else Windows-1252.
      {"text/plain; charset=windows-1252", "\xE0\x80", "\xC3\xA0\xE2\x82\xAC"},
      {"text/plain", "\xE0", "\xC3\xA0"},
      {"text/plain; charset=\"UTF-8\"", "\xC3\xA0", "\xC3\xA0"},
      {"text/plain; charset=utf-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"text/plain; charset=utf-8", "\xF8\x88\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"text/plain; charset=utf-8", "\xC0\xAF\xF0\x9F\x8F\x81", "\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x8F\x81"},
      {"text/html", "<meta charset=\"utf-8\"><p>\xC3\xA0</p>", "\xC3\xA0"},
      {"text/html", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"><p>\xE0</p>",
       "\xC3\xA0"},
      {"text/html", "<p>\xE0</p>", "\xC3\xA0"},
  };
  for (const Case& c : cases) EXPECT_EQ(BodyText(c.content_type, Bytes(c.body)), c.text) << c.body;
}

TEST(BodyText, DeepNestingAndJunkAreReadWithoutHarm) {
  // The 20000 divs are never closed, so a reader that recurses once per level would need that many
  // stack frames.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<div>";
  deep += "deep";
  std::string text = BodyText("text/html", Bytes("<p>top</p>" + deep));
  // rfind with position 0 can match only at the start, so this is a prefix test; what becomes of
  // the nested part is left open.
  EXPECT_EQ(text.rfind("top", 0), 0u);
  std::string junk;
  // 131 is odd, so the low byte runs through all 256 values, NUL included, before it repeats: 7,
  // 138, 13 and so on, 16 rounds in 4096 bytes.
  for (int i = 0; i < 4096; ++i) junk += char((i * 131 + 7) & 0xFF);
  BodyText("text/html", Bytes(junk));
  BodyText("", Bytes("<" + junk));
  BodyText("text/plain; charset=utf-8", Bytes(junk));
}

TEST(Cp1252, RoundTripsEveryByteAndMarksWhatItCannotHold) {
  std::string all;
  // Starts at 1, so NUL is left out. The bytes to which Windows-1252 gives no character, such as
  // 0x81, are in and must survive the round trip too.
  for (int c = 1; c < 256; ++c) all += char(c);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
  // The three UTF-8 bytes of the last character become a single question mark, not one for each
  // byte.
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC \xC3\xA0 \xE4\xB8\xAD"), "\x80 \xE0 ?");
}

}  // namespace
