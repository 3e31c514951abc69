/*
 * Turns a reply body into a scrollable picture of text, tables and links. ParsePage decodes the
 * bytes into a PageDocument, for HTML by feeding Gumbo's tree to PageBuilder; EnsureLayout places
 * the words in page coordinates, and Render draws them shifted up by scroll_. Load and ShowMessage
 * replace the document and drop the layout, SetSize drops layout and canvas, and the calls that
 * need positions rebuild the layout on demand. Measuring and drawing share the fonts of PageFont,
 * so widths found in the layout hold in the picture.
 */
#include "platform/net/page_view.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>

#include "platform/draw/font.h"
#include "platform/net/body_text.h"
#include "platform/net/html_walk.h"
#include "platform/net/http_client.h"

namespace qv::net {

namespace {

constexpr int kMargin = 8;
constexpr int kCellPad = 4;
// Cells past this count in a row are dropped with their text, which bounds the columns
// EnsureLayout has to size.
constexpr size_t kMaxColumns = 64;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

const GumboAttribute* Attr(const GumboNode* n, const char* name) {
  return gumbo_get_attribute(&n->v.element.attributes, name);
}

bool IsBoldTag(GumboTag t) {
  return t == GUMBO_TAG_B || t == GUMBO_TAG_STRONG || t == GUMBO_TAG_TH || t == GUMBO_TAG_H1 || t == GUMBO_TAG_H2 ||
         t == GUMBO_TAG_H3 || t == GUMBO_TAG_H4 || t == GUMBO_TAG_H5 || t == GUMBO_TAG_H6;
}

// Appends text with its white space collapsed, joining runs of the same style.
void AddText(PageRuns& runs, std::string_view text, const std::string& href, bool bold) {
  std::string collapsed;
  bool space = false;
  for (char c : text) {
    if (IsSpace(c)) {
      space = true;
      continue;
    }
    if (space) collapsed += ' ';
    space = false;
    collapsed += c;
  }
  if (space) collapsed += ' ';
  if (collapsed.empty()) return;
  // A run that is just "\n" is a forced break, which Words knows by its whole text, so nothing may
  // be joined to it.
  if (!runs.empty() && runs.back().href == href && runs.back().bold == bold && runs.back().text != "\n") {
    PageRun& last = runs.back();
    // Keeps a single space at the seam: "a " followed by " b" becomes "a b".
    if (!(collapsed[0] == ' ' && !last.text.empty() && last.text.back() == ' ')) last.text += collapsed;
    else last.text += collapsed.substr(1);
    return;
  }
  runs.push_back({collapsed, href, bold});
}

// Forced breaks count as white space here, so a paragraph of nothing but spaces and breaks is
// dropped by the callers.
bool HasText(const PageRuns& runs) {
  for (const PageRun& r : runs)
    for (char c : r.text)
      if (!IsSpace(c)) return true;
  return false;
}

// Builds the document from the walk's events.
class PageBuilder {
 public:
  // Only the outermost table makes a block, and rows and cells are made at depth 1. A table inside
  // a cell adds no structure; its text runs on in the outer cell. The counts raised here are
  // lowered by Leave for the same node, so the two must be called in pairs.
  void Enter(const GumboNode* n) {
    GumboTag tag = n->v.element.tag;
    if (tag == GUMBO_TAG_TABLE) {
      if (table_depth_++ == 0) {
        Flush();
        doc_.blocks.push_back({PageBlock::kTable, {}, {}, {}});
      }
    } else if (table_depth_ == 1 && tag == GUMBO_TAG_TR) {
      Table().rows.emplace_back();
      Table().header.emplace_back();
    } else if (table_depth_ == 1 && (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH)) {
      PageBlock& t = Table();
      // A cell that comes before any row opens one itself, so that rows.back() exists.
      if (t.rows.empty()) {
        t.rows.emplace_back();
        t.header.emplace_back();
      }
      if (t.rows.back().size() < kMaxColumns) {
        t.rows.back().emplace_back();
        // header keeps the shape of rows, one flag per cell, so the two must grow together.
        t.header.back().push_back(tag == GUMBO_TAG_TH);
        in_cell_ = true;
      } else {
        in_cell_ = false;
      }
    } else if (tag == GUMBO_TAG_A) {
      const GumboAttribute* href = Attr(n, "href");
      // A link without an href pushes an empty string, which marks its text as plain and keeps the
      // pop in Leave in step.
      hrefs_.push_back(href ? href->value : "");
    } else if (tag == GUMBO_TAG_BR) {
      if (PageRuns* r = Target()) r->push_back({"\n", "", false});
    } else if (tag == GUMBO_TAG_HR && table_depth_ == 0) {
      Flush();
      doc_.blocks.push_back({PageBlock::kRule, {}, {}, {}});
    } else if (tag == GUMBO_TAG_IMG) {
      const GumboAttribute* alt = Attr(n, "alt");
      if (alt && *alt->value) Text(std::string("[") + alt->value + "]");
    } else if (table_depth_ == 0 && detail::IsBlockTag(tag)) {
      Flush();
    }
    // A count rather than a flag: when a bold tag closes inside a heading, the rest of the heading
    // is still bold.
    if (IsBoldTag(tag)) ++bold_;
  }

  void Leave(const GumboNode* n) {
    GumboTag tag = n->v.element.tag;
    if (IsBoldTag(tag)) --bold_;
    if (tag == GUMBO_TAG_TABLE) {
      if (--table_depth_ == 0) in_cell_ = false;
    } else if (tag == GUMBO_TAG_A) {
      if (!hrefs_.empty()) hrefs_.pop_back();
    } else if (table_depth_ == 1 && (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH)) {
      in_cell_ = false;
    } else if (table_depth_ > 1 && (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH)) {
      Text(" ");  // an inner table's cells stay apart inside the outer cell
    } else if (table_depth_ == 0 && detail::IsBlockTag(tag)) {
      Flush();
    }
  }

  void Text(std::string_view text) {
    if (PageRuns* r = Target()) AddText(*r, text, hrefs_.empty() ? std::string() : hrefs_.back(), bold_ > 0);
  }

  PageDocument Take() {
    Flush();
    return std::move(doc_);
  }
  PageDocument& doc() { return doc_; }

 private:
  // Between a table's Enter and its Leave the last block is that table, because paragraphs and
  // rules are added only at depth 0. Pushing another block inside a table would break this.
  PageBlock& Table() { return doc_.blocks.back(); }
  // Chooses where text goes: the open paragraph outside tables, the newest cell inside one. Null
  // also covers cells past kMaxColumns, whose text is dropped.
  PageRuns* Target() {
    if (table_depth_ == 0) return &para_;
    if (in_cell_ && !Table().rows.empty() && !Table().rows.back().empty()) return &Table().rows.back().back();
    return nullptr;  // text between a table's cells is not shown
  }
  // White space between block tags lands in para_ too, and the HasText test keeps it from making
  // empty paragraphs. The clear puts the moved-from list back into a known state.
  void Flush() {
    if (HasText(para_)) doc_.blocks.push_back({PageBlock::kText, std::move(para_), {}, {}});
    para_.clear();
  }

  PageDocument doc_;
  PageRuns para_;
  std::vector<std::string> hrefs_;
  int bold_ = 0;
  int table_depth_ = 0;
  bool in_cell_ = false;
};

std::shared_ptr<qv::draw::Font> PageFont(bool bold) {
  static std::shared_ptr<qv::draw::Font> fonts[2];
  auto& f = fonts[bold ? 1 : 0];
  if (!f) {
    qv::draw::FontSpec spec;
    spec.face = "Tahoma";
    spec.height = -12;
    spec.weight = bold ? 700 : 400;
    f = qv::draw::Font::Create(spec);
  }
  return f;
}

}  // namespace

PageDocument ParsePage(std::string_view content_type, std::span<const uint8_t> body) {
  PageDocument doc;
  std::string charset = CharsetParam(content_type);
  if (!IsHtmlReply(content_type, body)) {
    std::string text = DecodeText(body, charset);
    PageBlock b;
    size_t start = 0;
    // The <= lets a last pass run on the empty piece after a final newline. "a\n\nb" gives the
    // runs a, break, break, b; blank lines ahead of the first text add nothing, since there is no
    // run yet to break after.
    while (start <= text.size()) {
      size_t nl = text.find('\n', start);
      std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!b.runs.empty()) b.runs.push_back({"\n", "", false});
      if (!line.empty()) b.runs.push_back({line, "", false});
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    if (HasText(b.runs)) doc.blocks.push_back(std::move(b));
    return doc;
  }
  // A charset named in the content type wins; the markup is searched only when there is none.
  if (charset.empty()) charset = SniffHtmlCharset(body);
  std::string html = DecodeText(body, charset);
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), detail::NestingLimitedLength(html));
  if (!out) return doc;
  PageBuilder builder;
  // The title, from the head.
  detail::WalkHtml(
      out->root,
      [&](const GumboNode* n, int) {
        if (n->type != GUMBO_NODE_ELEMENT) return false;
        if (n->v.element.tag == GUMBO_TAG_TITLE) {
          const GumboVector& kids = n->v.element.children;
          for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
            if (k->type == GUMBO_NODE_TEXT) builder.doc().title += k->v.text.text;
          }
          return false;
        }
        // Going down through html and head alone keeps out title elements of the body, such as one
        // inside an inline SVG.
        return n->v.element.tag == GUMBO_TAG_HTML || n->v.element.tag == GUMBO_TAG_HEAD;
      },
      [](const GumboNode*) {});
  detail::WalkHtml(
      detail::FindBody(out),
      [&](const GumboNode* n, int) {
        switch (n->type) {
          case GUMBO_NODE_TEXT:
          case GUMBO_NODE_CDATA:
          case GUMBO_NODE_WHITESPACE:
            builder.Text(n->v.text.text);
            return false;
          case GUMBO_NODE_ELEMENT:
            // Hidden elements get neither Enter nor Leave. The same test stands in both callbacks,
            // which keeps the builder's counts balanced.
            if (detail::IsHiddenTag(n->v.element.tag)) return false;
            builder.Enter(n);
            return true;
          default:
            return false;
        }
      },
      [&](const GumboNode* n) {
        if (!detail::IsHiddenTag(n->v.element.tag)) builder.Leave(n);
      });
  // The builder holds its own copies of texts and links, so the tree can go before the document is
  // taken.
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  // Moved out first, because Take gives away the whole document, title included.
  std::string title = std::move(builder.doc().title);
  doc = builder.Take();
  doc.title = HtmlBodyText(title);  // collapses its white space
  return doc;
}

// Curl resolves a second URL set on the same handle against the first: base path /a/b with href
// "c" gives /a/c. With an empty base the href must be absolute by itself. An ftp link yields
// nothing, even where curl can parse it.
std::optional<std::string> ResolveLink(std::string_view base_url, std::string_view href) {
  if (href.empty()) return std::nullopt;
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  bool ok = true;
  if (!base_url.empty()) ok = curl_url_set(u, CURLUPART_URL, std::string(base_url).c_str(), 0) == CURLUE_OK;
  if (ok && curl_url_set(u, CURLUPART_URL, std::string(href).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
        (std::string_view(scheme) == "http" || std::string_view(scheme) == "https") &&
        curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full)
      out = std::string(full);
    curl_free(scheme);
    curl_free(full);
  }
  curl_url_cleanup(u);
  return out;
}

// Positions count from the top of the page, with scroll_ not yet taken off, so scrolling needs no
// new layout. Each piece is one word, in code page 1252 as it is measured and drawn.
struct PageView::Layout {
  struct Piece {
    int x, y, w;
    std::string ansi;
    bool bold;
    std::string href;
  };
  struct Box {
    int l, t, r, b;
  };
  std::vector<Piece> pieces;
  std::vector<Box> boxes;
  std::vector<int> rules;
  int height = 0;
  int line_h = 16;
};

namespace {

struct Word {
  std::string ansi;
  bool bold;
  // Points into the runs given to Words, so those must outlive the list.
  const std::string* href;
  bool space_before;
  bool line_break;
};

// A pending space carries over from one run to the next: "foo" directly followed by a bold "bar"
// stays unspaced, while "foo " and "bar" get a gap. Several spaces count as one, and a forced
// break clears them.
std::vector<Word> Words(const PageRuns& runs) {
  std::vector<Word> words;
  bool space = false;
  for (const PageRun& r : runs) {
    if (r.text == "\n") {
      words.push_back({"", false, &r.href, false, true});
      space = false;
      continue;
    }
    std::string ansi = Utf8ToCp1252(r.text);
    size_t i = 0;
    while (i < ansi.size()) {
      if (ansi[i] == ' ') {
        space = true;
        ++i;
        continue;
      }
      size_t j = ansi.find(' ', i);
      if (j == std::string::npos) j = ansi.size();
      words.push_back({ansi.substr(i, j - i), r.bold, &r.href, space, false});
      space = false;
      i = j;
    }
  }
  return words;
}

int WordWidth(const Word& w) { return PageFont(w.bold)->TextWidth(w.ansi); }

// Lays words out from (left, y) inside `width`; returns the height used.
int Flow(const PageRuns& runs, int left, int width, int y, int line_h, std::vector<PageView::Layout::Piece>* out,
         int* natural = nullptr) {
  // With a null `out` this only measures. No words give height 0, and each forced break adds a
  // line, a trailing one too.
  std::vector<Word> words = Words(runs);
  int space_w = PageFont(false)->TextWidth(" ");
  int x = 0, lines = words.empty() ? 0 : 1, longest = 0;
  bool line_empty = true;
  for (const Word& w : words) {
    if (w.line_break) {
      ++lines;
      x = 0;
      line_empty = true;
      continue;
    }
    int ww = WordWidth(w);
    int gap = (!line_empty && w.space_before) ? space_w : 0;
    // Only a line that already holds a word can wrap, so a word wider than `width` gets a line of
    // its own and overruns it. The test is strict: at width 100, with x 60 and gap 3, a word of 37
    // stays and one of 38 moves down.
    if (!line_empty && x + gap + ww > width) {
      ++lines;
      x = 0;
      gap = 0;
      line_empty = true;
    }
    x += gap;
    if (out) out->push_back({left + x, y + (lines - 1) * line_h, ww, w.ansi, w.bold, *w.href});
    x += ww;
    longest = std::max(longest, x);
    line_empty = false;
  }
  if (natural) *natural = longest;
  return lines * line_h;
}

}  // namespace

PageView::PageView(int width, int height) : width_(width), height_(height) {}
// Defined here, where Layout is complete, because unique_ptr needs the full type to delete it.
PageView::~PageView() = default;

// Line breaks depend on the width, so a new size drops the layout; an unchanged size returns early
// and keeps both layout and picture.
void PageView::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  layout_.reset();
  canvas_.reset();
}

void PageView::Show(const HttpReply& reply) {
  if (reply.ok) Load(reply.content_type, reply.body, reply.url);
  else ShowMessage("The page cannot be shown (" + reply.reason + ").");
}

void PageView::Load(std::string_view content_type, std::span<const uint8_t> body, std::string_view base_url) {
  doc_ = ParsePage(content_type, body);
  base_url_ = std::string(base_url);
  scroll_ = 0;
  // The old layout still holds the last page's words and link targets, which Click would otherwise
  // resolve against the new base address.
  layout_.reset();
}

void PageView::ShowMessage(std::string_view utf8_text) {
  doc_ = PageDocument{};
  PageBlock b;
  AddText(b.runs, utf8_text, "", false);
  doc_.blocks.push_back(std::move(b));
  base_url_.clear();
  scroll_ = 0;
  layout_.reset();
}

// Goes down the blocks with y as the running top edge. A table is gone through twice: once to
// measure the columns, then to place cells in the widths chosen.
void PageView::EnsureLayout() {
  if (layout_) return;
  layout_ = std::make_unique<Layout>();
  Layout& L = *layout_;
  L.line_h = std::max(PageFont(false)->cell_height(), PageFont(true)->cell_height()) + 2;
  const int avail = std::max(1, width_ - 2 * kMargin);
  int y = kMargin;
  for (const PageBlock& b : doc_.blocks) {
    if (b.kind == PageBlock::kText) {
      y += Flow(b.runs, kMargin, avail, y, L.line_h, &L.pieces) + L.line_h / 2;
    } else if (b.kind == PageBlock::kRule) {
      L.rules.push_back(y + L.line_h / 4);
      y += L.line_h / 2;
    } else {
      size_t cols = 0;
      for (const auto& row : b.rows) cols = std::max(cols, row.size());
      if (cols == 0) continue;
      std::vector<int> nat(cols, 0);
      for (const auto& row : b.rows)
        for (size_t c = 0; c < row.size(); ++c) {
          int n = 0;
          // A width that text is not expected to reach leaves only the forced breaks, so n is the
          // longest line. An n of 50 makes a column of 58; placing the cell takes the padding off
          // again and leaves exactly 50, which Flow accepts without wrapping.
          Flow(row[c], 0, 1 << 29, 0, L.line_h, nullptr, &n);
          nat[c] = std::max(nat[c], n + 2 * kCellPad);
        }
      long total = 0;
      for (int n : nat) total += n;
      std::vector<int> widths = nat;
      // Columns shrink in proportion: with 384 pixels available, 500 and 268 become 250 and 134.
      // The floor of 16 leaves 8 pixels for text beside the padding. The product is taken in 64
      // bits because it can pass the range of int.
      if (total > avail) {
        for (size_t c = 0; c < cols; ++c)
          widths[c] = std::max(2 * kCellPad + 8, int((long long)nat[c] * avail / std::max(1L, total)));
      }
      for (const auto& row : b.rows) {
        int x = kMargin, row_h = L.line_h;
        for (size_t c = 0; c < row.size(); ++c) {
          row_h = std::max(row_h, Flow(row[c], x + kCellPad, widths[c] - 2 * kCellPad, y + kCellPad / 2, L.line_h,
                                       &L.pieces));
          x += widths[c];
        }
        row_h += kCellPad;
        // The boxes wait until the cells are placed, since the tallest one sets the row's height.
        // The loop runs over cols, not row.size(), so a short row still gets its full grid.
        int cx = kMargin;
        for (size_t c = 0; c < cols; ++c) {
          L.boxes.push_back({cx, y, cx + widths[c], y + row_h});
          cx += widths[c];
        }
        y += row_h;
      }
      y += L.line_h / 2;
    }
  }
  L.height = y + kMargin;
}

int PageView::content_height() {
  EnsureLayout();
  return layout_->height;
}

void PageView::Scroll(int dy) {
  // content_height lays the page out first if needed. A page of 500 in a view of 200 scrolls at
  // most 300, so 250 plus 100 stops at 300; a page shorter than the view stays at 0.
  int max_scroll = std::max(0, content_height() - height_);
  long long s = (long long)scroll_ + dy;
  scroll_ = int(std::clamp<long long>(s, 0, max_scroll));
}

std::optional<std::string> PageView::Click(int x, int y) {
  EnsureLayout();
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return std::nullopt;
  // Pieces lie in page coordinates: with 300 scrolled, a click at 20 tests 320. Left and top edges
  // count as inside, right and bottom ones do not, so words that touch cannot both match.
  int cy = y + scroll_;
  for (const Layout::Piece& p : layout_->pieces)
    if (!p.href.empty() && x >= p.x && x < p.x + p.w && cy >= p.y && cy < p.y + layout_->line_h)
      return ResolveLink(base_url_, p.href);
  return std::nullopt;
}

// Redraws the whole view on each call, into a canvas kept for reuse. The reference belongs to the
// view: the next Render draws over it, and a SetSize to another size frees it.
const qv::draw::Canvas& PageView::Render() {
  EnsureLayout();
  if (!canvas_ || canvas_->width() != width_ || canvas_->height() != height_)
    canvas_ = std::make_unique<qv::draw::Canvas>(width_, height_);
  qv::draw::Canvas& c = *canvas_;
  using qv::draw::RGB;
  c.FillRect(0, 0, width_, height_, RGB(255, 255, 255));
  const Layout& L = *layout_;
  c.SetPen(RGB(160, 160, 160));
  for (const Layout::Box& b : L.boxes) {
    if (b.b - scroll_ < 0 || b.t - scroll_ >= height_) continue;
    int t = b.t - scroll_, bt = b.b - scroll_;
    c.MoveTo(b.l, t);
    c.LineTo(b.r, t);
    c.LineTo(b.r, bt);
    c.LineTo(b.l, bt);
    c.LineTo(b.l, t);
  }
  for (int ry : L.rules) {
    c.MoveTo(kMargin, ry - scroll_);
    c.LineTo(width_ - kMargin, ry - scroll_);
  }
  c.SetBkMode(qv::draw::BkMode::kTransparent);
  for (const Layout::Piece& p : L.pieces) {
    int py = p.y - scroll_;
    // Pieces wholly above or below the view are skipped; those partly in it are still drawn.
    if (py + L.line_h < 0 || py >= height_) continue;
    c.SelectFont(PageFont(p.bold));
    bool link = !p.href.empty();
    c.SetTextColor(link ? RGB(0, 0, 204) : RGB(0, 0, 0));
    c.TextOut(p.x, py, p.ansi);
    if (link) {
      int base = py + PageFont(p.bold)->ascent() + 1;
      // This changes the pen for good, which is why boxes and rules are drawn before the text,
      // while it is still grey.
      c.SetPen(RGB(0, 0, 204));
      c.MoveTo(p.x, base);
      c.LineTo(p.x + p.w, base);
    }
  }
  return c;
}

void PageView::Draw(qv::draw::Canvas& target, int x, int y) {
  const qv::draw::Canvas& c = Render();
  target.BitBlt(x, y, width_, height_, c, 0, 0);
}

std::string PageView::Text() {
  EnsureLayout();
  // Grouping by y puts the first lines of a table row's cells on one line of text and their second
  // lines on the next. The map's order gives the lines from top to bottom, and the sort orders
  // each from left to right.
  std::map<int, std::vector<const Layout::Piece*>> lines;
  for (const Layout::Piece& p : layout_->pieces) lines[p.y].push_back(&p);
  std::string out;
  for (auto& [y, ps] : lines) {
    std::stable_sort(ps.begin(), ps.end(), [](auto* a, auto* b) { return a->x < b->x; });
    if (!out.empty()) out += '\n';
    for (size_t i = 0; i < ps.size(); ++i) {
      if (i) out += ' ';
      out += Cp1252ToUtf8(ps[i]->ansi);
    }
  }
  return out;
}

}  // namespace qv::net
