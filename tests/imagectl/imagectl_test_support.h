/*
 * Lets a test drive a control in process and check what it writes. MakeControl builds a class
 * against one shared module, while a live BoxCapture answers the message boxes that go through the
 * hook. Pictures go from MakeImage through WritePpm to a program started by RunCommand, and come
 * back through ReadPpm as plain bytes. ReadAll and WriteAll report no failure themselves, so a
 * file that cannot be opened reads as an empty vector.
 */
#pragma once
// Helpers shared by the image library's tests: message-box capture, controls made in process,
// pictures from code, and running the independent command-line decoders.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imagectl/controls.h"
#include "imagectl/imvarra_ids.h"
#include "platform/com/com.h"
#include "platform/draw/picture.h"

namespace imvarra::test {

// Records every message box as "text|style" and answers OK.
class BoxCapture {
 public:
  BoxCapture() {
    // The hook holds `this`, so the object must stay where it is while installed, and nested
    // captures must end in reverse order.
    previous_ = qv::com::SetMessageBoxHook([this](const qv::com::MessageBoxRequest& r) {
      texts.push_back(r.text + "|" + std::to_string(r.style));
      titles.push_back(r.title);
      // Runs after the box is recorded and before the answer, so a callback can act while the
      // caller is still waiting.
      if (on_box) on_box();
      return qv::com::kMsgAnswerOk;
    });
  }
  ~BoxCapture() { qv::com::SetMessageBoxHook(previous_); }
  std::vector<std::string> texts;
  std::vector<std::string> titles;
  std::function<void()> on_box;

 private:
  qv::com::MessageBoxHook previous_;
};

inline qv::com::Module& TestModule() {
  static qv::com::Module m(&DescribeImvarra, &CreateImvarraObject);
  return m;
}

template <class T>
qv::com::ComPtr<T> MakeControl(const qv::com::Guid& clsid) {
  // The class id must be one that DescribeImvarra lists, because the lookup result is dereferenced
  // without a test.
  return qv::com::ComPtr<T>::Adopt(new T(TestModule(), *DescribeImvarra().FindClass(clsid)));
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Returns the raw status of std::system, so compare it with 0 only: on Linux an exit code of 1
// arrives as 256.
inline int RunCommand(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()); }

// Single quotes keep spaces and dollar signs literal in the shell; the path itself must hold no
// single quote.
inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// An opaque true-colour picture from a colour function (x, y top-down) -> 0xRRGGBB.
inline qv::draw::Image MakeImage(int w, int h, const std::function<uint32_t(int, int)>& colour) {
  qv::draw::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.At(x, y) = 0xFF000000u | colour(x, y);
  return img;
}

// An 8-bit picture from indexes (row-major, top row first) and a table.
inline qv::draw::Image MakeIndexed(int w, int h, const std::vector<uint8_t>& idx, const std::vector<uint32_t>& table) {
  qv::draw::Image img(w, h);
  for (uint32_t c : table) img.palette.push_back(0xFF000000u | c);
  // Padding to 256 entries makes an index past the table opaque black: with two colours, index 5
  // gives 0xFF000000.
  img.palette.resize(256, 0xFF000000u);
  img.indexes = idx;
  for (int i = 0; i < w * h; ++i) img.pixels[size_t(i)] = img.palette[idx[size_t(i)]];
  return img;
}

// Reads a binary PPM (P6, maxval 255) as top-down RGB triples.
inline bool ReadPpm(const std::filesystem::path& p, int* w, int* h, std::vector<uint8_t>* rgb) {
  std::vector<uint8_t> b = ReadAll(p);
  size_t pos = 0;
  // Consumes one whitespace byte after a token and no more. After "255" that leaves `pos` on the
  // first pixel byte, where skipping further would eat pixels of value 10 or 32.
  auto token = [&]() {
    std::string t;
    while (pos < b.size()) {
      char c = char(b[pos]);
      if (c == '#') {
        while (pos < b.size() && b[pos] != '\n') ++pos;
      } else if (isspace(static_cast<unsigned char>(c))) {
        ++pos;
        if (!t.empty()) break;
      } else {
        t += c;
        ++pos;
      }
    }
    return t;
  };
  if (token() != "P6") return false;
  *w = std::atoi(token().c_str());
  *h = std::atoi(token().c_str());
  if (token() != "255") return false;
  const size_t n = size_t(*w) * size_t(*h) * 3;
  if (b.size() < pos + n) return false;
  rgb->assign(b.begin() + long(pos), b.begin() + long(pos + n));
  return true;
}

inline void WritePpm(const std::filesystem::path& p, const qv::draw::Image& img) {
  std::string head = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
  std::vector<uint8_t> b(head.begin(), head.end());
  for (uint32_t px : img.pixels) {
    b.push_back(uint8_t(px >> 16));
    b.push_back(uint8_t(px >> 8));
    b.push_back(uint8_t(px));
  }
  WriteAll(p, b);
}

}  // namespace imvarra::test
