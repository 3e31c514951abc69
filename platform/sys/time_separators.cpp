// The date and time separators of the user's locale (declared in numeric.h, beside the decimal
// separator).
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/sys/numeric.h"

namespace qv {

namespace {

char g_date = 0;
char g_time = 0;

// The locale name that governs LC_TIME, as the C library would pick it from the environment.
std::string TimeLocaleName() {
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"})
    if (const char* v = std::getenv(var); v && *v) return v;
  return "C";
}

// The first literal character of a strftime format that is not a letter, a digit or a blank.
char FirstSeparator(const char* fmt) {
  for (const char* p = fmt; p && *p; ++p) {
    if (*p == '%') {
      ++p;
      while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') ++p;
      if (!*p) break;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80 && !std::isalnum(c) && !std::isspace(c)) return *p;
  }
  return 0;
}

void ReadTimeLocale() {
  char date = '/', time = ':';
  locale_t loc = ::newlocale(LC_TIME_MASK, TimeLocaleName().c_str(), static_cast<locale_t>(0));
  if (loc) {
    if (char c = FirstSeparator(::nl_langinfo_l(D_FMT, loc))) date = c;
    if (char c = FirstSeparator(::nl_langinfo_l(T_FMT, loc))) time = c;
    ::freelocale(loc);
  }
  if (!g_date) g_date = date;
  if (!g_time) g_time = time;
}

}  // namespace

void SetDateSeparator(char c) { g_date = c; }
void SetTimeSeparator(char c) { g_time = c; }

char DateSeparator() {
  if (!g_date) ReadTimeLocale();
  return g_date;
}

char TimeSeparator() {
  if (!g_time) ReadTimeLocale();
  return g_time;
}

}  // namespace qv
