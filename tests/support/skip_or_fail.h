#pragma once
// For a test that needs something this machine may lack (a GL context, a test server, a locale
// it builds for itself): skipped with its reason here, but failed where CI is set, since CI
// sets the machine up for every test and a skip there would only hide a broken context or a
// port that cannot be bound.
//
//   if (!ctx) QV_SKIP_OR_FAIL("no GL context: " + GLTestContext::Error());
//
// Like GTEST_SKIP and GTEST_FAIL it returns from the current function (a test body or SetUp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qv::test {

// True when the CI variable is set to anything but an empty text.
inline bool UnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

}  // namespace qv::test

#define QV_SKIP_OR_FAIL(reason)                                                                   \
  do {                                                                                            \
    const std::string qv_skip_reason_ = (reason);                                                 \
    if (::qv::test::UnderCI()) GTEST_FAIL() << qv_skip_reason_ << " (CI is set: this must run)"; \
    GTEST_SKIP() << qv_skip_reason_;                                                              \
  } while (0)
