/*
 * Converts numbers between the game's types and into text. Narrowing conversions and divisions
 * check their result and throw rather than wrap. Text is made with snprintf, trimmed or split as
 * digits, and given the decimal separator at the end. The separators are file-wide variables, so
 * setting one affects every later caller.
 */
#include "platform/sys/numeric.h"

#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <langinfo.h>
#include <locale.h>

namespace qv {

namespace {

double RoundHalfEven(double x) {
  // nearbyint honours the current rounding mode; the default, and the only one this program
  // uses, is round to nearest with ties to even.
  return std::nearbyint(x);
}

template <typename T>
T RoundChecked(double x) {
  // NaN has to be caught here: it would pass both range comparisons below, and casting it is
  // undefined.
  if (!std::isfinite(x)) throw Error(kErrOverflow, "Overflow");
  // Rounding comes before the range check, so for Int 32767.4 becomes 32767 and fits, while
  // 32767.5 becomes 32768 and throws. Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  double r = RoundHalfEven(x);
  if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max()))
    throw Error(kErrOverflow, "Overflow");
  return static_cast<T>(r);
}

// 0 means not chosen yet; DecimalSeparator then fills it in and keeps the answer, so later locale
// changes go unnoticed.
char g_decimal = 0;
char g_thousands = ',';

}  // namespace

Int CInt(double x) { return RoundChecked<Int>(x); }
Long CLng(double x) { return RoundChecked<Long>(x); }
double IntFloor(double x) { return std::floor(x); }

Int IDiv(Int a, Int b) {
  if (b == 0) throw Error(kErrDivisionByZero, "Division by zero");
  return ToInt(static_cast<long long>(a) / b);
}

Long IDiv(Long a, Long b) {
  if (b == 0) throw Error(kErrDivisionByZero, "Division by zero");
  // Divided in 64 bits because the minimum divided by -1 would overflow in 32. That is the one
  // quotient that does not fit, so only the upper limit is tested.
  long long q = static_cast<long long>(a) / b;
  if (q > std::numeric_limits<Long>::max()) throw Error(kErrOverflow, "Overflow");
  return static_cast<Long>(q);
}

Int ToInt(long long v) {
  if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
    throw Error(kErrOverflow, "Overflow");
  return static_cast<Int>(v);
}

void SetDecimalSeparator(char c) { g_decimal = c; }
void SetThousandsSeparator(char c) { g_thousands = c; }
char ThousandsSeparator() { return g_thousands; }

NumberSeparators UserLocaleSeparators() {
  NumberSeparators out;
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return out;
  // Copied into strings because the returned text may not outlive the locale object freed below.
  const std::string radix = nl_langinfo_l(RADIXCHAR, loc);
  const std::string group = nl_langinfo_l(THOUSEP, loc);
  freelocale(loc);
  if (radix.size() == 1) out.Decimal = radix[0];
  // A grouping sign equal to the decimal one is not taken; the last branch then picks the opposite
  // of the decimal sign.
  if (group.size() == 1 && group[0] != out.Decimal)
    out.Thousands = group[0];
  else if (group == "\xC2\xA0" || group == "\xE2\x80\xAF")  // no-break space, narrow no-break space
    out.Thousands = '\xA0';
  else
    out.Thousands = out.Decimal == ',' ? '.' : ',';
  return out;
}

char DecimalSeparator() {
  if (g_decimal == 0) {
    const std::lconv* lc = std::localeconv();
    g_decimal = (lc && lc->decimal_point && lc->decimal_point[0]) ? lc->decimal_point[0] : '.';
  }
  return g_decimal;
}

namespace {

std::string Shortest(double x, int max_digits) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  if (x == 0) return "0";
  char buf[64];
  // The shortest precision that reads back the same value at max_digits.
  std::snprintf(buf, sizeof buf, "%.*g", max_digits, x);
  // The value as max_digits can show it. The loop takes the fewest digits that read back as this:
  // the Single nearest 0.1 is 0.1 at 7 digits, and one digit already matches.
  double target = std::strtod(buf, nullptr);
  for (int p = 1; p <= max_digits; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, x);
    if (std::strtod(buf, nullptr) == target) break;
  }
  std::string s = buf;
  double ax = std::fabs(x);
  if (ax < 1e15 && s.find('e') != std::string::npos) {
    // Small and mid-range numbers are written out in full, as the plain conversion does.
    int digits = 0;
    for (char c : s)
      if (c == 'e') break;
      else if (c >= '0' && c <= '9') ++digits;
    int exp10 = static_cast<int>(std::floor(std::log10(ax)));
    // Digits after the point needed to keep the ones found: 1.2e+06 has 2 digits and exponent 6,
    // so none and "1200000"; 1e-05 has 1 digit and exponent -5, so five and "0.00001".
    int decimals = std::max(0, digits - 1 - exp10);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    s = buf;
    // Zeros are trimmed only behind a decimal point, so 1200000 keeps its own. They appear when
    // log10 lands just below a whole power and one decimal too many is written.
    if (s.find('.') != std::string::npos) {
      while (!s.empty() && s.back() == '0') s.pop_back();
      if (!s.empty() && s.back() == '.') s.pop_back();
    }
  }
  char dec = DecimalSeparator();
  for (char& c : s)
    if (c == '.') c = dec;
  return s;
}

}  // namespace

std::string Str(Single x) { return Shortest(static_cast<double>(x), 7); }
std::string StrDouble(double x) { return Shortest(x, 15); }

std::string Format(double x, std::string_view pattern) {
  size_t point = pattern.find('.');
  std::string_view int_part = pattern.substr(0, point);
  std::string_view dec_part = point == std::string_view::npos ? std::string_view{} : pattern.substr(point + 1);
  int min_int = 0;
  for (char c : int_part)
    if (c == '0') ++min_int;
  int decimals = 0;
  // Both signs count as a fixed place, so "0.##" writes 1.5 as "1.50".
  for (char c : dec_part)
    if (c == '0' || c == '#') ++decimals;
  // Round half away from zero at the last decimal place, on the decimal text of the value so
  // that 2.675 (stored a hair below) still reads as the user typed it.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  double v = std::strtod(buf, nullptr);
  double scale = std::pow(10.0, decimals);
  double scaled = std::round(std::fabs(v) * scale);
  std::snprintf(buf, sizeof buf, "%.0f", scaled);
  // The rounded value is a whole number of last-place units, cut into two parts as text. Padding
  // leaves at least one digit before the point: 0.05 with two decimals is "5", padded to "005",
  // then "0" and "05".
  std::string digits = buf;
  while (static_cast<int>(digits.size()) <= decimals) digits.insert(digits.begin(), '0');
  std::string ip = digits.substr(0, digits.size() - decimals);
  std::string dp = digits.substr(digits.size() - decimals);
  while (ip.size() > 1 && ip[0] == '0' && static_cast<int>(ip.size()) > min_int) ip.erase(ip.begin());
  // Without a '0' before the point the lone zero goes: 0.5 under "#.0" is ".5".
  if (ip == "0" && min_int == 0) ip.clear();
  while (static_cast<int>(ip.size()) < min_int) ip.insert(ip.begin(), '0');
  std::string out;
  // No sign when everything rounds away: -0.001 with two decimals is "0.00".
  if (v < 0 && scaled != 0) out += '-';
  out += ip;
  if (decimals > 0) {
    out += DecimalSeparator();
    out += dp;
  }
  return out;
}

}  // namespace qv
