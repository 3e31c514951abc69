/*
 * Checks the two text forms a race result is posted in: percent encoding in both directions, and a
 * semicolon-separated record of one race. The record tests set the shared decimal, date and time
 * separators before building text, because the expected strings change with them, and the fixture
 * puts the defaults back after each test. The choice of the best lap is tested first, since the
 * record carries that lap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/online/query_encoding.h"
#include "game/online/record_string.h"
#include "platform/sys/numeric.h"

namespace {

using namespace qv::online;
using qv::game::LapTime;
using qv::game::RaceResult;

TEST(PercentEncode, KeepsOnlyAsciiLettersAndDigits) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a&b=c#d%e+f g", "a%26b%3Dc%23d%25e%2Bf%20g"},
      {";", "%3B"},
      {"Anonimo907153", "Anonimo907153"},
      {"\xE0\x80\xFF", "%E0%80%FF"},  // Windows-1252 bytes, "à€ÿ"
      {"-._~/?:", "%2D%2E%5F%7E%2F%3F%3A"},
      {std::string("\0\n", 2), "%00%0A"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
    EXPECT_EQ(PercentDecode(c.out), c.in) << c.out;
  }
  // A server reads "+" as a blank and leaves a broken escape as it stands.
  EXPECT_EQ(PercentDecode("a+b%2"), "a b%2");
  // Hex digits are read in either case: %4a is 0x4A, "J", although the encoder writes capitals.
  EXPECT_EQ(PercentDecode("%zz%4a"), "%zzJ");
}

LapTime Lap(int h, float m, float s, float ms) { return LapTime{qv::Int(h), m, s, ms}; }

class RecordStringTest : public ::testing::Test {
 protected:
  void Pin(char dec, char date, char time) {
    qv::SetDecimalSeparator(dec);
    qv::SetDateSeparator(date);
    qv::SetTimeSeparator(time);
  }
  void TearDown() override { Pin('.', '/', ':'); }
};

// A race with no laps gives all zeros, and so does one whose laps are all at 23:59:59 or later.
TEST_F(RecordStringTest, BestLapIsTheEarliestTimeWithThousandthsBreakingTies) {
  RaceResult r;
  struct Case {
    std::vector<LapTime> laps;
    std::string best;
  } cases[] = {
      {{Lap(0, 1, 5, 250), Lap(0, 1, 4, 999), Lap(0, 1, 4, 500)}, "00:01:04:500"},
      {{Lap(0, 1, 4, 700), Lap(0, 1, 4, 300)}, "00:01:04:300"},
      {{Lap(0, 2, 0, 0), Lap(0, 1, 59, 999)}, "00:01:59:999"},
      {{}, "00:00:00:000"},
      {{Lap(23, 59, 59, 0), Lap(23, 59, 59, 500)}, "00:00:00:000"},
      {{Lap(1, 0, 0, 5)}, "01:00:00:005"},
  };
  Pin('.', '/', ':');
  for (const Case& c : cases) {
    RaceResult res;
    res.NLap = qv::Int(c.laps.size());
    // Laps count from 1, so element 0 of the vector goes to Laps[1].
    for (size_t i = 0; i < c.laps.size(); ++i) res.Laps[i + 1] = c.laps[i];
    EXPECT_EQ(LapTimeText(BestLap(res)), c.best);
  }
  // With equal times the earlier lap stays best.
  RaceResult tie;
  tie.NLap = 2;
  tie.Laps[1] = Lap(0, 1, 4, 500);
  tie.Laps[2] = Lap(0, 1, 4, 500);
  // The two laps are equal in value, so only their addresses can tell which one was chosen.
  EXPECT_EQ(&BestLap(tie), &tie.Laps[1]);
}

TEST_F(RecordStringTest, TwelveFieldsInTheUsersSeparators) {
  RecordFields f;
  // The semicolon in the nick goes out unescaped, so this record holds 13 of them for twelve
  // fields.
  f.nick = "Re;x";
  f.vehicle_name = "  Ferro GT   ";
  f.date = {5, 3, 2026};
  f.result.NLap = 3;
  f.result.Laps[1] = Lap(0, 1, 5, 250);
  f.result.Laps[2] = Lap(0, 1, 4, 999);
  f.result.Laps[3] = Lap(0, 1, 4, 500);
  f.result.Total = Lap(0, 3, 14, 749);
  f.result.TopSpeed = 187.25f;
  f.result.Position = 2;
  // Written divided by 1000 with three decimals: 12345 becomes 12.345.
  f.result.Distance = 12345;
  f.num_pilot = 1;
  f.vehicle_index = 7;
  // Counted from 0 but written plus one, so 2 goes out as 3.
  f.cur_race = 2;
  struct Case {
    // The time separator stands between hours, minutes and seconds only; a colon precedes the
    // thousandths in each case, as in 00.03.14:749.
    char dec, date, time;
    std::string record;
  } cases[] = {
      {'.', '/', ':', "Re;x;Ferro GT;05/03/2026;187.250;2;00:03:14:749;3;00:01:04:500;1;7;12.345;3;"},
      {',', '/', '.', "Re;x;Ferro GT;05/03/2026;187,250;2;00.03.14:749;3;00.01.04:500;1;7;12,345;3;"},
      {',', '.', ':', "Re;x;Ferro GT;05.03.2026;187,250;2;00:03:14:749;3;00:01:04:500;1;7;12,345;3;"},
  };
  for (const Case& c : cases) {
    Pin(c.dec, c.date, c.time);
    EXPECT_EQ(RecordString(f), c.record);
  }
}

TEST_F(RecordStringTest, AnErasedResultPostsTheAllZeroRecord) {
  Pin('.', '/', ':');
  RecordFields f;
  f.nick = "Anonimo";
  f.vehicle_name = "Car";
  f.date = {26, 12, 2026};
  std::string s = RecordString(f);
  EXPECT_EQ(s, "Anonimo;Car;26/12/2026;0.000;0;00:00:00:000;0;00:00:00:000;1;0;0.000;1;");
  // The last field ends with a semicolon too, so the count equals the number of fields.
  EXPECT_EQ(std::count(s.begin(), s.end(), ';'), 12);
}

}  // namespace
