#pragma once
// The text of a web reply as the browser control gives it: the body's text for plain text, the
// rendered text of the body for HTML (scripts and styles dropped, entities decoded, white space
// collapsed, a line break between blocks), decoded by the declared charset, else Windows-1252.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::net {

// Windows-1252 and UTF-8. Characters Windows-1252 cannot hold become "?".
std::string Cp1252ToUtf8(std::string_view ansi);
std::string Utf8ToCp1252(std::string_view utf8);

// The media type of a Content-Type value, in lower case, without parameters ("text/html").
std::string MediaType(std::string_view content_type);
// The charset parameter of a Content-Type value, in lower case; empty when there is none.
std::string CharsetParam(std::string_view content_type);
// Decodes bytes to UTF-8 by a charset name: UTF-8 (bad sequences become U+FFFD); anything else,
// or no name, as Windows-1252 (its superset of Latin-1 and ASCII).
std::string DecodeText(std::span<const uint8_t> bytes, std::string_view charset);

// True when the reply is read as HTML: an HTML or XHTML media type, or none at all with the
// body starting (after blanks) with "<".
bool IsHtmlReply(std::string_view content_type, std::span<const uint8_t> body);
// The charset an HTML page declares in a <meta> near its start; empty when none.
std::string SniffHtmlCharset(std::span<const uint8_t> body);

// The body text of a reply (UTF-8). This reads outside bytes: safe on any input.
std::string BodyText(std::string_view content_type, std::span<const uint8_t> body);
// The rendered text of an HTML document already decoded to UTF-8.
std::string HtmlBodyText(std::string_view utf8_html);

}  // namespace qv::net
