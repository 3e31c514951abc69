/*
 * Gathers received bytes in one buffer and cuts messages off its front. After each Append, Next is
 * called until it returns false. pos_ marks how much has been handed out; those bytes are erased
 * only by the next Append, because the returned texts are views into the buffer.
 */
#include "game/online/race_stream.h"

#include "game/online/vehicle_state.h"

namespace qv::online {

namespace {

// The order must match RaceMessage::Kind from kCn on, since Next casts the index to the kind:
// "mx=" at index 3 is kMx.
constexpr std::string_view kControlWords[] = {"cn=", "ac=", "rp=on", "mx="};

bool StartsWith(std::string_view s, std::string_view w) { return s.substr(0, w.size()) == w; }

// Where, at or after `from`, a control word or "var=" begins; npos when none does.
size_t NextWord(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    const std::string_view rest = s.substr(i);
    if (StartsWith(rest, kVarWord)) return i;
    for (std::string_view w : kControlWords)
      if (StartsWith(rest, w)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

void RaceStream::Append(std::span<const uint8_t> bytes) {
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void RaceStream::Clear() {
  buffer_.clear();
  pos_ = 0;
}

bool RaceStream::Next(RaceMessage& out) {
  const std::string_view s = std::string_view(buffer_).substr(pos_);
  if (s.empty()) return false;
  if (StartsWith(s, kVarWord)) {
    // pos_ stays put, so the next Append completes this same record.
    if (s.size() < kVarMessageBytes) return false;
    out = {RaceMessage::Kind::kVar, s.substr(0, kVarMessageBytes)};
    pos_ += kVarMessageBytes;
    return true;
  }
  // The start of a record cut inside its "var=" waits too.
  if (s.size() < 4 && std::string_view(kVarWord).substr(0, s.size()) == s) return false;
  for (size_t w = 0; w < std::size(kControlWords); ++w) {
    const std::string_view word = kControlWords[w];
    if (!StartsWith(s, word)) continue;
    // The search starts behind the word itself. "cn=5ac=7" gives the text "5" and moves pos_ by 4,
    // to "ac=".
    const size_t end = NextWord(s, word.size());
    const size_t len = end == std::string_view::npos ? s.size() : end;
    out = {static_cast<RaceMessage::Kind>(w), s.substr(word.size(), len - word.size())};
    pos_ += len;
    return true;
  }
  size_t end = s.size();
  // A "var=" with too few bytes behind it does not end the line: "hi var=1" is one chat message.
  for (size_t i = s.find(kVarWord, 1); i != std::string_view::npos; i = s.find(kVarWord, i + 1)) {
    if (s.size() - i >= kVarMessageBytes) {
      end = i;
      break;
    }
  }
  out = {RaceMessage::Kind::kChat, s.substr(0, end)};
  pos_ += end;
  return true;
}

}  // namespace qv::online
