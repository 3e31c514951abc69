/*
 * Converts texts to and from percent-encoded query values one byte at a time, so it needs no
 * knowledge of the character set.
 */
#include "game/online/query_encoding.h"

namespace qv::online {

namespace {
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string PercentEncode(std::string_view ansi) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(ansi.size() * 3);
  for (char ch : ansi) {
    // Without the unsigned step a byte such as 0xE9 could be negative and index outside the digit
    // table.
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string PercentDecode(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    // The length test comes first, so a "%" near the end is never read past. "%2B" gives 2 * 16 +
    // 11 = 43, which is "+", and that result is not decoded again.
    if (c == '%' && i + 2 < encoded.size() && Hex(encoded[i + 1]) >= 0 && Hex(encoded[i + 2]) >= 0) {
      out += static_cast<char>(Hex(encoded[i + 1]) * 16 + Hex(encoded[i + 2]));
      i += 2;
    } else if (c == '+') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace qv::online
