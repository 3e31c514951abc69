#pragma once
// The game's number rules, kept in one place: CInt/CLng round half to even and raise an Overflow
// error out of range, Int(x) is floor, whole-number division truncates toward zero.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sys/error.h"

namespace qv {

using Int = int16_t;
using Long = int32_t;
using Single = float;

// Truth values as files and wire messages carry them.
constexpr Int kTrue = -1;
constexpr Int kFalse = 0;
inline Int TruthInt(bool b) { return b ? kTrue : kFalse; }

// Round half to even; throws Error(kErrOverflow) when the result does not fit (NaN included).
Int CInt(double x);
Long CLng(double x);
// The largest whole number not above x.
double IntFloor(double x);
// Whole-number division truncating toward zero; throws Error(kErrDivisionByZero) on b == 0 and
// Error(kErrOverflow) when the quotient does not fit (the minimum divided by -1).
Int IDiv(Int a, Int b);
Long IDiv(Long a, Long b);
// Checked narrowing of a whole number to Int; throws Error(kErrOverflow).
Int ToInt(long long v);

// Number-to-text in the user's locale. The decimal separator is taken from the C library's
// LC_NUMERIC at the first call, unless SetDecimalSeparator pinned one (the program's start-up
// and tests do); the thousands separator is ',' unless pinned.
void SetDecimalSeparator(char c);
char DecimalSeparator();
void SetThousandsSeparator(char c);
char ThousandsSeparator();
// The date and time separators of the user's LC_TIME locale, read from the environment through
// a locale object of their own (the C library's locale is left alone): the first separator in
// the locale's date and time formats, "/" and ":" when it has none or the locale is unset or
// invalid. Set* pins one (tests do).
void SetDateSeparator(char c);
void SetTimeSeparator(char c);
char DateSeparator();
char TimeSeparator();

// The decimal and thousands separators of the user's locale as the environment names it
// (LC_ALL, then LC_NUMERIC, then LANG), read without changing the C library's own locale, so
// that no reader or writer of files changes with it. An unset or unknown locale gives "." and
// ","; a thousands separator that is a form of space becomes the no-break space of Windows-1252
// (0xA0), and a locale without one gets "," (or "." beside a decimal comma).
struct NumberSeparators {
  char Decimal = '.';
  char Thousands = ',';
};
NumberSeparators UserLocaleSeparators();
// Plain conversion of a Single: the shortest text of up to 7 significant digits, no grouping,
// a leading '-' for negatives, no leading zero dropped ("0.5"), exponent form beyond 1e15.
std::string Str(Single x);
// Plain conversion of a Double: as Str, with up to 15 significant digits.
std::string StrDouble(double x);
// A numeric format of the "###0.00" kind: '#' and '0' digit places, one optional decimal point;
// at least as many integer digits as there are '0's before the point, exactly as many decimals
// as places after it, rounded half away from zero as the format function does.
std::string Format(double x, std::string_view pattern);

}  // namespace qv
