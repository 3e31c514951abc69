/*
 * Pins down the number rules that other code relies on: rounding, overflow, division, and turning
 * numbers into text. Failures are raised as an Error whose number tells the kind. The decimal
 * separator is shared state, so the text test sets it first and puts the point back at the end.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/sys/numeric.h"

namespace {

using namespace qv;

TEST(NumberRules, CIntRoundsHalfToEven) {
  struct Case {
    double in;
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, with the same rule below
    // zero.
    Int out;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {-0.6, -1}, {32767.4, 32767}};
  for (const Case& c : cases) EXPECT_EQ(CInt(c.in), c.out) << c.in;
  EXPECT_EQ(CLng(2147483647.0), 2147483647);
  EXPECT_EQ(CLng(-1000000.5), -1000000);
}

TEST(NumberRules, ConversionsOutOfRangeRaiseOverflow) {
  // The range is tested after rounding: 32767.5 becomes 32768 and is refused, while -32768.4
  // further down becomes -32768 and fits.
  for (double bad : {32767.5, -32768.6, 1e9, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    try {
      CInt(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kErrOverflow);
    }
  }
  EXPECT_THROW(CLng(2147483648.0), Error);
  EXPECT_THROW(ToInt(40000), Error);
  EXPECT_EQ(CInt(-32768.4), -32768);
}

TEST(NumberRules, IntIsFloorAndDivisionTruncates) {
  EXPECT_EQ(IntFloor(2.7), 2);
  // Floor goes down, not toward zero, whereas IDiv below cuts -3.5 to -3.
  EXPECT_EQ(IntFloor(-2.2), -3);
  EXPECT_EQ(IDiv(Int(7), Int(2)), 3);
  EXPECT_EQ(IDiv(Int(-7), Int(2)), -3);
  EXPECT_EQ(IDiv(Long(-7), Long(-2)), 3);
  try {
    IDiv(Int(1), Int(0));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kErrDivisionByZero);
  }
  // The quotient 32768 is one more than a 16-bit Int can hold.
  EXPECT_THROW(IDiv(Int(-32768), Int(-1)), Error);
}

TEST(NumberRules, TextUsesTheLocaleDecimalSeparator) {
  SetDecimalSeparator('.');
  EXPECT_EQ(Str(0.5f), "0.5");
  EXPECT_EQ(Str(-12.25f), "-12.25");
  EXPECT_EQ(Str(100.0f), "100");
  EXPECT_EQ(Str(0.1f), "0.1");
  EXPECT_EQ(Str(123456.7f), "123456.7");
  EXPECT_EQ(StrDouble(62.5), "62.5");
  EXPECT_EQ(Format(3.14159, "###0.00"), "3.14");
  EXPECT_EQ(Format(0.005, "###0.00"), "0.01");
  EXPECT_EQ(Format(12345.678, "###0.00"), "12345.68");
  EXPECT_EQ(Format(-2.5, "###0.00"), "-2.50");
  EXPECT_EQ(Format(7, "0"), "7");
  SetDecimalSeparator(',');
  EXPECT_EQ(Str(0.5f), "0,5");
  EXPECT_EQ(Format(1.5, "###0.00"), "1,50");
  SetDecimalSeparator('.');
}

}  // namespace
