// The port of an EPSV (229) or PASV (227) reply.
#include "fuzz/fuzz_support.h"
#include "platform/inet/ftp.h"

// Both parsers read the same reply, whichever form it has, and one port found is enough to count
// it accepted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  const int epsv = qv::inet::ParseEpsvPort(reply);
  const int pasv = qv::inet::ParsePasvPort(reply);
  // -1 passes as no port found, while 0 counts as a port.
  for (int port : {epsv, pasv})
    if (port < -1 || port > 65535) qv::fuzz::Broken("a port outside 0 to 65535: " + std::to_string(port));
  if (epsv >= 0 || pasv >= 0) qv::fuzz::Accepted();
  return 0;
}
