/*
 * Loads replies and HTML into a PageView and checks what a user would get from it: text, title,
 * pixels, links under the mouse and scroll range. Pages come either from the test web service
 * through HttpClient and Show, or straight from a string through Load, which also takes the base
 * address for relative links.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/online/web_requests.h"
#include "platform/net/body_text.h"
#include "platform/net/page_view.h"
#include "tests/platform/net/web_test_support.h"
#include "tests/support/png_file.h"

namespace {

using qv::net::PageView;

// Borrows the string's storage; the string has to live until the call that takes the span returns.
std::span<const uint8_t> Bytes(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(PageView, ShowsTheRecordsPageOfTheService) {
  auto svc = qv::test::StartWebService();
  qv::net::HttpClient client;
  qv::test::Fetch(client, qv::online::NewRecordUrl(svc->Base(), "Rex;Ferro;26/12/2026;123.456;1;00:03:12:250;3;00:01:04:500;1;2;4.500;1;"),
                  qv::net::kPageReplyCap);
  // The nick holds markup and the Windows-1252 byte E0. The view must show the tags as plain text
  // and the letter as UTF-8 C3 A0.
  const qv::net::HttpReply& r = qv::test::Fetch(
      client, qv::online::NewRecordUrl(svc->Base(), "<b>Bold</b> \xE0;Car;26/12/2026;0.000;0;00:00:00:000;0;00:00:00:000;1;0;0.000;1;"),
      qv::net::kPageReplyCap);
  ASSERT_TRUE(r.ok) << r.reason;
  PageView view(1000, 300);
  view.Show(r);
  EXPECT_EQ(view.document().title, "All Records of the Race");
  std::string text = view.Text();
  EXPECT_NE(text.find("All Records of the Race"), std::string::npos) << text;
  EXPECT_NE(text.find("Nick"), std::string::npos) << text;
  EXPECT_NE(text.find("Rex"), std::string::npos) << text;
  EXPECT_NE(text.find("123.456"), std::string::npos) << text;
  EXPECT_NE(text.find("<b>Bold</b> \xC3\xA0"), std::string::npos) << text;
  EXPECT_NE(text.find("2 records."), std::string::npos) << text;

  const qv::draw::Canvas& c = view.Render();
  qv::test::WritePng(c.image(), std::filesystem::path(QV_ARTIFACTS_DIR) / "page_view_records.png");
  int dark = 0;
  // Looks at the lowest byte of each pixel only. More than 200 dark ones show that text was really
  // drawn, without tying the test to exact glyph shapes.
  for (uint32_t px : c.image().pixels) dark += (px & 0xFF) < 128;
  EXPECT_GT(dark, 200);
}

TEST(PageView, FollowsOnlyWebLinksResolvedAgainstThePage) {
  const std::string html =
      "<p><a href=\"list.asp?Type=get\">relative</a></p>"
      "<p><a href=\"https://example.org/x\">absolute</a></p>"
      "<p><a href=\"file:///etc/passwd\">file</a></p>"
      "<p><a href=\"javascript:alert(1)\">script</a></p>"
      "<p>plain text, no link</p>";
  PageView view(400, 200);
  view.Load("text/html", Bytes(html), "http://127.0.0.1:9/quarvex/new-record.asp?aStr=x");
  std::set<std::string> links;
  // Clicks on a grid over the whole view instead of at computed positions, so the test does not
  // depend on the layout. The steps are small enough to hit a line of text, and the set merges
  // repeated hits on one link.
  for (int y = 0; y < view.height(); y += 2)
    for (int x = 0; x < view.width(); x += 3)
      if (auto link = view.Click(x, y)) links.insert(*link);
  // The relative link replaces the page's last path segment along with its query. The file and
  // script links must give nothing at all.
  EXPECT_EQ(links, (std::set<std::string>{"http://127.0.0.1:9/quarvex/list.asp?Type=get", "https://example.org/x"}));
  EXPECT_EQ(view.Click(-1, 5), std::nullopt);
}

TEST(PageView, ScrollStaysInsideThePage) {
  std::string html = "<table>";
  for (int i = 0; i < 10000; ++i) html += "<tr><td>row " + std::to_string(i) + "</td><td>x</td></tr>";
  html += "</table>";
  PageView view(300, 200);
  view.Load("text/html; charset=windows-1252", Bytes(html), "");
  int h = view.content_height();
  // More than 10 pixels for each of the 10000 rows, so the height has not been cut off or wrapped
  // at some smaller limit.
  EXPECT_GT(h, 10000 * 10);
  // Far past the end in one step: the offset must stop at the content height less the 200 pixels
  // of the view, and the way back must stop at 0.
  view.Scroll(1 << 30);
  EXPECT_EQ(view.scroll(), h - 200);
  view.Render();
  view.Scroll(-(1 << 30));
  EXPECT_EQ(view.scroll(), 0);
  // A short page does not scroll.
  view.Load("text/plain", Bytes("one line"), "");
  // The content is lower than the view, so the largest offset is 0 and not a negative number.
  view.Scroll(100);
  EXPECT_EQ(view.scroll(), 0);
  EXPECT_EQ(view.Text(), "one line");
}

TEST(PageView, AFailedReplyShowsItsReasonAndHostilePagesDoNoHarm) {
  qv::net::HttpReply failed;
  // Nothing but the reason is filled in, so the text shown can come only from there.
  failed.reason = "127.0.0.1:9: cannot connect";
  PageView view(400, 100);
  view.Show(failed);
  EXPECT_NE(view.Text().find("127.0.0.1:9: cannot connect"), std::string::npos) << view.Text();

  std::string deep;
  // Every turn leaves five elements open, 100000 in the end, with tables nested in cells, which
  // puts layout to the test as well as parsing.
  for (int i = 0; i < 20000; ++i) deep += "<table><tr><td><a href='x'><b>";
  deep += "bottom<script>never()</script>";
  view.Load("text/html", Bytes(deep), "http://h/");
  view.Render();
  // Script content must stay out of the text even at the bottom of that nesting.
  EXPECT_EQ(view.Text().find("never"), std::string::npos);
}

}  // namespace
