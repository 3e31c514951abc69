// The framing of the race server's stream: split, joined and junk reads.
#include "game/online/race_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data/records.h"
#include "game/online/vehicle_state.h"

namespace {

using qv::online::RaceMessage;
using qv::online::RaceStream;
using K = RaceMessage::Kind;

// Builds a whole 168-byte record; differing pilots or positions keep the records distinguishable
// in comparisons.
std::string Record(int pilot, float posx = 100) {
  qv::game::PilotState s;
  s.PosX = posx;
  return qv::online::SendPilotVar(static_cast<qv::Int>(pilot), s);
}

// Holds its own copy of the text, so results can be collected while the stream reads on.
struct Seen {
  K kind;
  std::string text;
  bool operator==(const Seen&) const = default;
};

// Appends one read and then takes messages until Next reports none. Bytes of an unfinished record
// stay in the stream for the next call.
std::vector<Seen> Feed(RaceStream& st, const std::string& bytes) {
  st.Append(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  std::vector<Seen> out;
  RaceMessage m;
  while (st.Next(m)) out.push_back({m.kind, std::string(m.text)});
  return out;
}

// Starts with a fresh stream and appends each element as a separate read, so the cuts between
// elements are what is being tested.
std::vector<Seen> FeedAll(const std::vector<std::string>& reads) {
  RaceStream st;
  std::vector<Seen> out;
  for (const auto& r : reads)
    for (auto& s : Feed(st, r)) out.push_back(s);
  return out;
}

// A control word's text runs up to the next control word, a whole record or the end of the read.
// So "cn=3ac=on" gives "3" and "on", while "ac=onXYZ" keeps its tail. "rp=o" is not the full word
// and falls through to chat.
TEST(RaceStream, ControlWordsJoinedInOneReadAreEachActedOn) {
  struct Case {
    std::vector<std::string> reads;
    std::vector<Seen> want;
  };
  const std::string r1 = Record(1);
  const Case cases[] = {
      {{"cn=3"}, {{K::kCn, "3"}}},
      {{"cn=3ac=on"}, {{K::kCn, "3"}, {K::kAc, "on"}}},
      {{"ac=onXYZ"}, {{K::kAc, "onXYZ"}}},
      {{"mx=cmXX"}, {{K::kMx, "cmXX"}}},
      {{"mx="}, {{K::kMx, ""}}},
      {{"rp=oncn=2ac=on"}, {{K::kRpOn, ""}, {K::kCn, "2"}, {K::kAc, "on"}}},
      {{"ac=on" + r1}, {{K::kAc, "on"}, {K::kVar, r1}}},
      {{"cn="}, {{K::kCn, ""}}},
      {{"cn=99999mx=pl"}, {{K::kCn, "99999"}, {K::kMx, "pl"}}},
      {{"rp=o"}, {{K::kChat, "rp=o"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(FeedAll(c.reads), c.want) << c.reads[0];
}

TEST(RaceStream, RecordsAreFramedAt168BytesWhateverTheReadsAre) {
  const std::string a = Record(1, 1), b = Record(2, 2), c = Record(3, 3);
  const std::string all = a + b + c;
  const std::vector<Seen> want{{K::kVar, a}, {K::kVar, b}, {K::kVar, c}};
  EXPECT_EQ(FeedAll({all}), want);
  // Cuts 1 to 4 fall in or just after the "var=" tag, 167 to 169 lie around the first record's
  // end, 300 is inside the second record, and 503 leaves one byte of the 504 for the second read.
  // A lone "v" must therefore wait and not turn into chat.
  for (size_t cut : {1u, 2u, 3u, 4u, 100u, 167u, 168u, 169u, 300u, 503u})
    EXPECT_EQ(FeedAll({all.substr(0, cut), all.substr(cut)}), want) << cut;
  std::vector<std::string> bytes;
  for (char ch : all) bytes.emplace_back(1, ch);
  EXPECT_EQ(FeedAll(bytes), want);
}

TEST(RaceStream, ACutRecordWaitsAndIsCompletedByTheNextRead) {
  RaceStream st;
  const std::string r = Record(2);
  EXPECT_TRUE(Feed(st, r.substr(0, 100)).empty());
  EXPECT_EQ(st.Pending(), 100u);
  // The missing 68 bytes and a chat line arrive together; the record must come out first and take
  // none of the chat.
  EXPECT_EQ(Feed(st, r.substr(100) + "Rex>hi"), (std::vector<Seen>{{K::kVar, r}, {K::kChat, "Rex>hi"}}));
  EXPECT_EQ(st.Pending(), 0u);
  Feed(st, r.substr(0, 50));
  // Without the clear, "ac=on" would be taken as bytes 51 to 55 of the cut record.
  st.Clear();
  EXPECT_EQ(st.Pending(), 0u);
  EXPECT_EQ(Feed(st, "ac=on"), (std::vector<Seen>{{K::kAc, "on"}}));
}

TEST(RaceStream, ChatEndsOnlyAtAWholeRecordAndARecordsBytesNeverBecomeChat) {
  std::string inner = Record(1);
  // A record whose state bytes hold "var=" is still one record, not two.
  inner.replace(40, 4, "var=");
  EXPECT_EQ(FeedAll({inner + inner}), (std::vector<Seen>{{K::kVar, inner}, {K::kVar, inner}}));
  const std::string r = Record(4);
  EXPECT_EQ(FeedAll({"Rex>hello" + r}), (std::vector<Seen>{{K::kChat, "Rex>hello"}, {K::kVar, r}}));
  EXPECT_EQ(FeedAll({r + "Rex>hello"}), (std::vector<Seen>{{K::kVar, r}, {K::kChat, "Rex>hello"}}));
  // A "var=" without a whole record after it is part of the chat line.
  EXPECT_EQ(FeedAll({"Rex>var=1ac=on"}), (std::vector<Seen>{{K::kChat, "Rex>var=1ac=on"}}));
  // Junk before a record is one chat line; the record after it is whole.
  const std::string junk(169, '\x01');
  // The junk is one byte longer than a record, so framing by length alone would split it and lose
  // the start of the real record.
  EXPECT_EQ(FeedAll({junk + r}), (std::vector<Seen>{{K::kChat, junk}, {K::kVar, r}}));
}

}  // namespace
