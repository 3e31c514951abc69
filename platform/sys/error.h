#pragma once
// The run-time error the game's handlers catch: a number and a text, as the game reports them
// ("<text> - error n. <number>").
#include <stdexcept>
#include <string>

namespace qv {

enum ErrorNumber : int {
  kErrInvalidCall = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrSubscript = 9,
  kErrDivisionByZero = 11,
  kErrTypeMismatch = 13,
  kErrBadFileName = 52,
  kErrFileNotFound = 53,
  kErrInputPastEnd = 62,
  kErrPathNotFound = 76,
  kErrBadFormat = 321,
};

class Error : public std::runtime_error {
 public:
  Error(int number, const std::string& text) : std::runtime_error(text), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

}  // namespace qv
