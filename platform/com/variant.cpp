#include "platform/com/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/com/dispatch.h"
#include "platform/sys/error.h"
#include "platform/sys/numeric.h"

namespace qv::com {

namespace {
[[noreturn]] void Mismatch() { throw qv::Error(kErrTypeMismatch, "Type mismatch"); }

double ParseNumber(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.empty()) Mismatch();
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(t.c_str(), &end);
  // strtod must consume the whole trimmed text, so "12 " gives 12 while "12a" fails. Text such as
  // "inf", or a number too large for a double, is refused as not finite.
  if (end != t.c_str() + t.size() || !std::isfinite(d)) Mismatch();
  return d;
}
}  // namespace

const char* TypeName(VarType t) {
  switch (t) {
    case VarType::kEmpty: return "Variant";
    case VarType::kBool: return "Boolean";
    case VarType::kInt16: return "Integer";
    case VarType::kInt32: return "Long";
    case VarType::kDouble: return "Double";
    case VarType::kString: return "String";
    case VarType::kStringArray: return "String()";
    case VarType::kPicture: return "IPicture";
    case VarType::kObject: return "Object";
  }
  return "Variant";
}

double Variant::ToDouble() const {
  switch (type()) {
    case VarType::kEmpty: return 0;
    // True counts as -1, and so reaches ToInt16 and ToInt32 as -1 too.
    case VarType::kBool: return std::get<bool>(v_) ? -1 : 0;
    case VarType::kInt16: return std::get<int16_t>(v_);
    case VarType::kInt32: return std::get<int32_t>(v_);
    case VarType::kDouble: return std::get<double>(v_);
    case VarType::kString: return ParseNumber(std::get<std::string>(v_));
    default: Mismatch();
  }
}

bool Variant::ToBool() const {
  if (type() == VarType::kBool) return std::get<bool>(v_);
  // The two words are tried first because ParseNumber would reject them. Other text must read as a
  // number: "0" is False, "2" is True and "yes" is a type mismatch.
  if (type() == VarType::kString) {
    const std::string& s = std::get<std::string>(v_);
    if (EqualsNoCase(s, "True")) return true;
    if (EqualsNoCase(s, "False")) return false;
  }
  return ToDouble() != 0;
}

int32_t Variant::ToInt32() const {
  if (type() == VarType::kInt32) return std::get<int32_t>(v_);
  return qv::CLng(ToDouble());
}

int16_t Variant::ToInt16() const {
  if (type() == VarType::kInt16) return std::get<int16_t>(v_);
  return qv::CInt(ToDouble());
}

std::string Variant::ToString() const {
  switch (type()) {
    case VarType::kEmpty: return "";
    case VarType::kBool: return std::get<bool>(v_) ? "True" : "False";
    case VarType::kInt16: return std::to_string(std::get<int16_t>(v_));
    case VarType::kInt32: return std::to_string(std::get<int32_t>(v_));
    case VarType::kDouble: return qv::StrDouble(std::get<double>(v_));
    case VarType::kString: return std::get<std::string>(v_);
    default: Mismatch();
  }
}

std::vector<std::string> Variant::ToStringArray() const {
  if (type() == VarType::kStringArray) return std::get<std::vector<std::string>>(v_);
  if (type() == VarType::kEmpty) return {};
  Mismatch();
}

PicturePtr Variant::ToPicture() const {
  if (type() == VarType::kPicture) return std::get<PicturePtr>(v_);
  if (type() == VarType::kEmpty) return nullptr;
  Mismatch();
}

ComPtr<Dispatch> Variant::ToObject() const {
  if (const auto* o = std::get_if<ComPtr<Unknown>>(&v_); o && *o) {
    void* p = nullptr;
    // QueryInterface hands out a new reference, which Adopt takes over; the ComPtr constructor
    // would add a second one that nothing releases.
    if ((*o)->QueryInterface(kIidDispatch, &p)) return ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(p));
  }
  throw qv::Error(kErrObjectRequired, "Object required");
}

Variant Variant::ConvertTo(VarType t) const {
  // A value already of type t returns unchanged, so an object asked for as kObject is not queried
  // for Dispatch, and a null one stays null.
  if (t == type() || t == VarType::kEmpty) return *this;
  switch (t) {
    case VarType::kBool: return Variant(ToBool());
    case VarType::kInt16: return Variant(ToInt16());
    case VarType::kInt32: return Variant(ToInt32());
    case VarType::kDouble: return Variant(ToDouble());
    case VarType::kString: return Variant(ToString());
    case VarType::kStringArray: return Variant(ToStringArray());
    case VarType::kPicture: return Variant(ToPicture());
    case VarType::kObject: {
      ComPtr<Dispatch> d = ToObject();
      return Variant(ComPtr<Unknown>(d));
    }
    case VarType::kEmpty: break;
  }
  return *this;
}

}  // namespace qv::com
