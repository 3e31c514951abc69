#pragma once
// What a call across a library boundary returns instead of throwing: a run-time error number
// (0 = success) and its text. A control's "run-time error passed to the caller" arrives as one.
#include <string>

namespace qv::com {

enum StatusCode : int {
  kOk = 0,
  kErrTypeMismatch = 13,
  kErrCannotCreateObject = 429,        // class not registered or its library will not load
  kErrInterfaceNotSupported = 430,     // the object lacks the interface the host expects
  kErrNoSuchMember = 438,              // "Object doesn't support this property or method"
  kErrArgumentNotOptional = 449,
  kErrWrongArgumentCount = 450,
  kErrObjectRequired = 424,
  kErrInternal = 51,
};

struct Status {
  int code = kOk;
  std::string text;

  bool ok() const { return code == kOk; }
  explicit operator bool() const { return ok(); }
  static Status Ok() { return {}; }
};

}  // namespace qv::com
