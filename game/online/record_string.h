#pragma once
// The race record as one text of twelve fields, each followed by ";": the form the records page
// of the web service takes. Numbers, the date and the times use the user's separators
// (qv::DecimalSeparator, DateSeparator, TimeSeparator); the date is always day, month, year.
#include <string>
#include <string_view>

#include "game/data/records.h"

namespace qv::online {

struct RecordDate {
  int day = 1;
  int month = 1;
  int year = 2000;
};

// Today's date on the user's clock.
RecordDate Today();

// "hh:mm:ss" (the user's time separator), then ":" and the thousandths as three digits.
std::string LapTimeText(const qv::game::LapTime& t);
// The best lap: the earliest time of day among laps 1 to NLap, fewer thousandths winning a tie
// and the earlier lap a full tie; Laps(0) when no lap is under 23:59:59.
const qv::game::LapTime& BestLap(const qv::game::RaceResult& r);

struct RecordFields {
  std::string nick;          // NickName, ANSI, as it is (a ";" in it stays)
  std::string vehicle_name;  // NameCar of the player's vehicle; blanks are trimmed here
  RecordDate date;
  qv::game::RaceResult result;  // RaceResults(0)
  int num_pilot = 1;
  int vehicle_index = 0;  // NCar(0)
  int cur_race = 0;       // CurRace; the record holds CurRace + 1
};

std::string RecordString(const RecordFields& f);

}  // namespace qv::online
