// A web reply: its body text, and the page view's reading of it. The input is the Content-Type
// value, a line feed, then the body.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/net/body_text.h"
#include "platform/net/page_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const void* nl = std::memchr(data, '\n', size);
  const size_t split = nl ? size_t(static_cast<const uint8_t*>(nl) - data) : 0;
  const std::string_view content_type(reinterpret_cast<const char*>(data), split);
  const std::span<const uint8_t> body = nl ? std::span<const uint8_t>(data + split + 1, size - split - 1)
                                           : std::span<const uint8_t>(data, size);
  try {
    const std::string text = qv::net::BodyText(content_type, body);
    // Each input byte gives at most 3 bytes of UTF-8 (U+FFFD, or a Windows-1252 character).
    if (text.size() > 3 * body.size() + 3) qv::fuzz::Broken("the body text is longer than its bytes allow");
    const qv::net::PageDocument page = qv::net::ParsePage(content_type, body);
    if (page.title.size() > 3 * body.size() + 3) qv::fuzz::Broken("the title is longer than the body allows");
    if (!page.blocks.empty() || !text.empty()) qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
