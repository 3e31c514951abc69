// Names out of MLSD and NLST listings, matched against a pattern. The input's first line is the
// pattern, its second the listed folder, the rest the listing.
#include "fuzz/fuzz_support.h"
#include "platform/inet/ftp.h"

namespace {

std::string_view Line(std::string_view& rest) {
  size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

void Check(const std::vector<std::string>& names, std::string_view pattern) {
  for (const std::string& n : names) {
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || n.find('\0') != std::string::npos)
      qv::fuzz::Broken("a listed name that could address something else: \"" + n + "\"");
    qv::inet::MatchName(pattern, n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view pattern = Line(rest);
  std::string_view folder = Line(rest);
  std::vector<std::string> mlsd = qv::inet::ParseMlsd(rest);
  std::vector<std::string> nlst = qv::inet::ParseNlst(rest, folder);
  Check(mlsd, pattern);
  Check(nlst, pattern);
  // The pattern against itself and the folder: the matcher's own worst cases.
  qv::inet::MatchName(pattern, folder);
  if (!mlsd.empty() || !nlst.empty()) qv::fuzz::Accepted();
  return 0;
}
