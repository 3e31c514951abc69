#pragma once
// The value that late-bound calls and events carry: empty, Boolean, Integer (16 bits), Long
// (32 bits), Double, String, an array of Strings, a picture or an object. The To* conversions
// follow the language the controls were written in (Double to Long rounds half to even, a text
// converts when it reads as a number) and throw qv::Error(13, "Type mismatch") or
// qv::Error(6, "Overflow"); the library side catches them at the call boundary.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/unknown.h"

namespace qv::draw {
struct Picture;
}

namespace qv::com {

class Dispatch;

enum class VarType { kEmpty, kBool, kInt16, kInt32, kDouble, kString, kStringArray, kPicture, kObject };

using PicturePtr = std::shared_ptr<qv::draw::Picture>;

class Variant {
 public:
  Variant() = default;
  Variant(bool b) : v_(b) {}
  Variant(int16_t i) : v_(i) {}
  Variant(int32_t l) : v_(l) {}
  Variant(double d) : v_(d) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(std::vector<std::string> a) : v_(std::move(a)) {}
  Variant(PicturePtr p) : v_(std::move(p)) {}
  Variant(ComPtr<Unknown> o) : v_(std::move(o)) {}
  static Variant Object(Unknown* o) { return Variant(ComPtr<Unknown>(o)); }

  VarType type() const { return static_cast<VarType>(v_.index()); }
  bool IsEmpty() const { return type() == VarType::kEmpty; }

  bool ToBool() const;
  int16_t ToInt16() const;
  int32_t ToInt32() const;
  double ToDouble() const;
  std::string ToString() const;
  std::vector<std::string> ToStringArray() const;
  // An empty variant gives a null picture; anything else but a picture is a type mismatch.
  PicturePtr ToPicture() const;
  // The object's late-bound interface; throws Error(424, "Object required") when it has none.
  ComPtr<Dispatch> ToObject() const;

  // Converts to `t` (a missing optional argument stays empty only for kEmpty).
  Variant ConvertTo(VarType t) const;

  // Direct access for the holder of a known type.
  template <class T>
  T* get_if() {
    return std::get_if<T>(&v_);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v_);
  }

 private:
  std::variant<std::monostate, bool, int16_t, int32_t, double, std::string, std::vector<std::string>, PicturePtr,
               ComPtr<Unknown>>
      v_;
};

const char* TypeName(VarType t);

}  // namespace qv::com
