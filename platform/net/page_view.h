#pragma once
// A small page view for the service's records page: text, headings, tables and links of an HTML
// page, drawn into a picture of its own; no scripts, no styles, no pictures fetched. It is
// driven by plain calls (size, click, scroll), so any host area can show it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw/canvas.h"

namespace qv::net {

struct HttpReply;

// The page as read: blocks of styled runs. Texts are UTF-8.
struct PageRun {
  std::string text;  // "\n" alone is a forced line break
  std::string href;  // the link's target as written; empty when not a link
  bool bold = false;
};
using PageRuns = std::vector<PageRun>;

struct PageBlock {
  enum Kind { kText, kTable, kRule } kind = kText;
  PageRuns runs;                            // kText
  std::vector<std::vector<PageRuns>> rows;  // kTable: rows of cells
  std::vector<std::vector<bool>> header;    // kTable: which cells are header cells
};

struct PageDocument {
  std::string title;
  std::vector<PageBlock> blocks;
};

// Reads a reply body into blocks (HTML, or plain text as one block). This reads outside bytes:
// safe on any input; the walk is iterative and nesting deeper than a fixed cap is left out.
PageDocument ParsePage(std::string_view content_type, std::span<const uint8_t> body);

// A link resolved against the page's address; nothing unless it is http or https.
std::optional<std::string> ResolveLink(std::string_view base_url, std::string_view href);

class PageView {
 public:
  PageView(int width = 0, int height = 0);
  ~PageView();

  void SetSize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }

  // Shows a finished reply: its page, or on failure a line giving the reason.
  void Show(const HttpReply& reply);
  void Load(std::string_view content_type, std::span<const uint8_t> body, std::string_view base_url);
  void ShowMessage(std::string_view utf8_text);

  // Scrolls by `dy` pixels (positive: down the page), kept inside the page.
  void Scroll(int dy);
  int scroll() const { return scroll_; }
  int content_height();

  // The link under a point of the view (view coordinates), resolved; nothing when there is no
  // link or it is not http or https.
  std::optional<std::string> Click(int x, int y);

  // The picture of the view at its size and scroll position.
  const qv::draw::Canvas& Render();
  // Draws the view with its top-left corner at (x, y) of `target`.
  void Draw(qv::draw::Canvas& target, int x, int y);

  // The text shown, a line per line as laid out (for tests and the log).
  std::string Text();
  const PageDocument& document() const { return doc_; }

  struct Layout;  // the laid-out page (page_view.cpp)

 private:
  void EnsureLayout();

  int width_ = 0, height_ = 0;
  int scroll_ = 0;
  PageDocument doc_;
  std::string base_url_;
  std::unique_ptr<Layout> layout_;
  std::unique_ptr<qv::draw::Canvas> canvas_;
};

}  // namespace qv::net
