/*
 * Builds the text of a race record from the result and the player's data. RecordString appends the
 * fields in a fixed order and uses LapTimeText for both the total and the lap that BestLap picks.
 * Both reduce times through SecondsOfDay, so what is shown and what is compared wrap alike.
 */
#include "game/online/record_string.h"

#include <algorithm>
#include <ctime>

#include "platform/sys/binary_io.h"
#include "platform/sys/numeric.h"

namespace qv::online {

namespace {

std::string TwoDigits(long v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// The time of day H:M:S makes, as a time value does: seconds since midnight, wrapped.
long SecondsOfDay(const qv::game::LapTime& t) {
  // Minutes over 59 carry into hours: 0:75:05 is 4505 seconds and is shown as 01:15:05.
  long s = long(t.H) * 3600 + long(qv::CLng(t.M)) * 60 + long(qv::CLng(t.S));
  // 25:00:00 wraps to 01:00:00. The remainder keeps the sign in C++, so -10 needs a day added and
  // becomes 86390.
  s %= 86400;
  return s < 0 ? s + 86400 : s;
}

}  // namespace

RecordDate Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_mon counts from 0 and tm_year from 1900.
  return {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
}

std::string LapTimeText(const qv::game::LapTime& t) {
  long s = SecondsOfDay(t);
  const char sep = qv::TimeSeparator();
  return TwoDigits(s / 3600) + sep + TwoDigits(s / 60 % 60) + sep + TwoDigits(s % 60) + ":" + qv::Format(t.Ms, "000");
}

const qv::game::LapTime& BestLap(const qv::game::RaceResult& r) {
  const qv::game::LapTime* best = &r.Laps[0];
  // The bound is 23:59:59, not the time in Laps[0], which serves as the fallback.
  long best_s = 23 * 3600 + 59 * 60 + 59;
  // Keeps the index inside the array; with NLap zero or negative the loop does not run and Laps[0]
  // is returned.
  const int last = std::clamp<int>(r.NLap, 0, int(r.Laps.size()) - 1);
  for (int i = 1; i <= last; ++i) {
    const qv::game::LapTime& lap = r.Laps[size_t(i)];
    long s = SecondsOfDay(lap);
    if (s < best_s || (s == best_s && lap.Ms < best->Ms)) {
      best = &lap;
      best_s = s;
    }
  }
  return *best;
}

std::string RecordString(const RecordFields& f) {
  const qv::game::RaceResult& r = f.result;
  const char dsep = qv::DateSeparator();
  std::string s;
  auto field = [&s](const std::string& v) {
    s += v;
    s += ';';
  };
  field(f.nick);
  field(qv::sys::TrimBlanks(f.vehicle_name));
  field(TwoDigits(f.date.day) + dsep + TwoDigits(f.date.month) + dsep + std::to_string(f.date.year));
  field(qv::Format(r.TopSpeed, "###0.000"));
  field(std::to_string(r.Position));
  field(LapTimeText(r.Total));
  field(std::to_string(r.NLap));
  field(LapTimeText(BestLap(r)));
  field(std::to_string(f.num_pilot));
  field(std::to_string(f.vehicle_index));
  field(qv::Format(double(r.Distance) / 1000.0, "###0.000"));
  field(std::to_string(f.cur_race + 1));
  return s;
}

}  // namespace qv::online
