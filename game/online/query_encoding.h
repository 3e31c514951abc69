#pragma once
// Query values of the web service's addresses. Values are the Windows-1252 bytes of the texts
// (the game's texts are ANSI): ASCII letters and digits pass unchanged, every other byte is "%"
// and two upper-case hex digits, so a blank is "%20", "+" is "%2B" and ";" is "%3B".
#include <string>
#include <string_view>

namespace qv::online {

std::string PercentEncode(std::string_view ansi);
// The reverse, tolerant as a server is: "%" with two hex digits is that byte, "+" is a blank
// (form encoding), anything else stands as it is.
std::string PercentDecode(std::string_view encoded);

}  // namespace qv::online
