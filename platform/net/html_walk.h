#pragma once
// An iterative walk over a parsed HTML tree (no recursion, so a deeply nested page cannot
// exhaust the stack), with a depth cap below which elements are left out. Internal to
// platform/net: it names gumbo's types.
#include <gumbo.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::net::detail {

constexpr int kMaxHtmlDepth = 256;

// The parser's work grows with the square of the nesting depth, so a hostile page of a few
// megabytes of unclosed elements would take hours: the page is cut where a cheap count of open
// elements first passes the cap (elements that close themselves or are closed implicitly do not
// count). Returns the length of the part to parse.
size_t NestingLimitedLength(std::string_view html, int max_depth = kMaxHtmlDepth);

// Calls enter(node, depth) for every node in document order and leave(node) after an element's
// children. enter returns false to skip an element's children (leave is still called).
template <typename Enter, typename Leave>
void WalkHtml(const GumboNode* root, Enter&& enter, Leave&& leave) {
  struct Frame {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Frame> stack;
  if (!root) return;
  if (!enter(root, 0) || root->type != GUMBO_NODE_ELEMENT) {
    if (root->type == GUMBO_NODE_ELEMENT) leave(root);
    return;
  }
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const GumboVector* kids = f.node->type == GUMBO_NODE_ELEMENT    ? &f.node->v.element.children
                              : f.node->type == GUMBO_NODE_DOCUMENT ? &f.node->v.document.children
                                                                    : nullptr;
    if (!kids || f.next >= kids->length) {
      const GumboNode* done = f.node;
      stack.pop_back();
      if (done->type == GUMBO_NODE_ELEMENT) leave(done);
      continue;
    }
    const GumboNode* child = static_cast<const GumboNode*>(kids->data[f.next++]);
    int depth = int(stack.size());
    bool is_element = child->type == GUMBO_NODE_ELEMENT;
    if (is_element && depth >= kMaxHtmlDepth) continue;
    bool descend = enter(child, depth);
    if (!is_element) continue;
    if (descend) stack.push_back({child, 0});
    else leave(child);
  }
}

// The <body> element of a parsed document, or the document itself when there is none.
inline const GumboNode* FindBody(const GumboOutput* out) {
  const GumboNode* html = out->root;
  if (html && html->type == GUMBO_NODE_ELEMENT) {
    const GumboVector& kids = html->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
      const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
      if (k->type == GUMBO_NODE_ELEMENT && k->v.element.tag == GUMBO_TAG_BODY) return k;
    }
  }
  return out->root;
}

// Elements whose content is never shown.
inline bool IsHiddenTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_HEAD: case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED: case GUMBO_TAG_APPLET: case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SVG: case GUMBO_TAG_MATH:
      return true;
    default:
      return false;
  }
}

// Elements that stand on lines of their own.
inline bool IsBlockTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY: case GUMBO_TAG_CAPTION: case GUMBO_TAG_CENTER: case GUMBO_TAG_DD: case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER: case GUMBO_TAG_FORM: case GUMBO_TAG_H1: case GUMBO_TAG_H2:
    case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR: case GUMBO_TAG_HTML: case GUMBO_TAG_LI: case GUMBO_TAG_MAIN: case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE: case GUMBO_TAG_SECTION: case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR: case GUMBO_TAG_UL:
    case GUMBO_TAG_MENU: case GUMBO_TAG_LEGEND: case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY:
      return true;
    default:
      return false;
  }
}

}  // namespace qv::net::detail
