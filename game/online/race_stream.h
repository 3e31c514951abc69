#pragma once
// The framing of what the race server sends. TCP gives a byte stream, so the bytes of every read
// go to one buffer that is cut into messages from its start:
// - "var=" with 168 bytes or more is one state record; fewer (or the start of "var=" alone) wait
//   for the next read;
// - "cn=", "ac=", "rp=on" and "mx=" run to the next place where one of those words or "var="
//   begins, or to the end;
// - anything else is a chat line, up to the first "var=" that has a whole record's bytes after
//   it, or to the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::online {

struct RaceMessage {
  enum class Kind { kCn, kAc, kRpOn, kMx, kVar, kChat };
  Kind kind = Kind::kChat;
  // kCn, kAc, kMx, kRpOn: the text after the word; kVar: the whole 168-byte record; kChat: the
  // whole line.
  std::string_view text;
};

class RaceStream {
 public:
  void Append(std::span<const uint8_t> bytes);
  // The next message; false when nothing is left or what is left waits for more bytes. The text
  // stays valid until the next call of any member.
  bool Next(RaceMessage& out);
  // Drops everything held (a close).
  void Clear();
  // Bytes held for a record cut short (at most 167).
  size_t Pending() const { return buffer_.size() - pos_; }

 private:
  std::string buffer_;
  size_t pos_ = 0;
};

}  // namespace qv::online
