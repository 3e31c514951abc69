/*
 * Converts one mesh between DirectX mesh text and an XMesh. Reading is a single forward pass:
 * ParseXFile checks the 16-character header, then a recursive Parser pulls tokens from a Lexer
 * until the first Mesh is complete, and the text after it stays unread. Token texts are views into
 * the caller's text, which must outlive the parse; the returned mesh owns its strings. Order
 * matters, because lists inside a Mesh are checked against the vertices and faces already read.
 * Writing runs the other way: CheckMesh rejects an inconsistent mesh, then the Append helpers
 * build the text in the order the Parser reads it.
 */
#include "platform/rm/xfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/sys/binary_io.h"

namespace qv::rm {

namespace {

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

enum class Tok { End, Name, Number, String, Open, Close, Guid };

// The text is a view into the lexer's input, not a copy. A String loses its quotes but keeps its
// backslashes until Unescape; a Guid keeps its angle brackets; End has empty text. The line is the
// one the token starts on.
struct Token {
  Tok kind = Tok::End;
  std::string_view text;
  int line = 0;
};

// The text form separates values with ";" and "," and exporters disagree on how many of each
// they write, so separators are skipped and the declared counts drive the reading.
class Lexer {
 public:
  Lexer(std::string_view text, int firstLine, std::string source)
      : s_(text), line_(firstLine), source_(std::move(source)) {}

  [[noreturn]] void Fail(int line, const std::string& what) const {
    std::string where = source_.empty() ? std::string() : source_ + ": ";
    throw Error(kErrBadFormat, where + "line " + std::to_string(line) + ": " + what);
  }

  // Scans at most one token ahead and keeps it until Next takes it. While a token is held, pos_
  // already stands behind it; after Next, pos_ stands right behind the token just returned.
  // ListCount relies on the latter.
  const Token& Peek() {
    if (!havePeek_) {
      peek_ = Scan();
      havePeek_ = true;
    }
    return peek_;
  }
  Token Next() {
    Token t = Peek();
    havePeek_ = false;
    return t;
  }
  // The line of the token about to be read, not of the last one. Callers fetch it before reading a
  // value so that a later complaint about that value names the right place.
  int Line() { return Peek().line; }

  void Expect(Tok kind, const char* what) {
    Token t = Next();
    if (t.kind != kind) Fail(t.line, std::string("expected ") + what + Found(t));
  }

  static std::string Found(const Token& t) {
    if (t.kind == Tok::End) return ", found the end of the file";
    return ", found \"" + std::string(t.text.substr(0, 40)) + "\"";
  }

  // The whole token must convert. Scan takes "1.5abc" as one Number token, and it is refused here
  // because the conversion stops at the "a".
  double Number(const char* what) {
    Token t = Next();
    if (t.kind != Tok::Number) Fail(t.line, std::string("expected ") + what + Found(t));
    double v = 0;
    auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
    if (ec != std::errc() || p != t.text.data() + t.text.size()) Fail(t.line, "bad number \"" + std::string(t.text) + "\"");
    return v;
  }
  float Float(const char* what) {
    Token t = Peek();
    double v = Number(what);
    // Tells two failures apart: 1e39 fits a double but not a float and is out of range, while
    // "-inf" scans as a Number and is refused as not finite.
    if (!std::isfinite(float(v)) && std::isfinite(v)) Fail(t.line, std::string(what) + " out of range");
    if (!std::isfinite(v)) Fail(t.line, std::string(what) + " is not a finite number");
    // from_chars into float directly rounds once, as the writer's shortest form expects.
    float f = 0;
    // The result needs no check, since Number has already accepted the same characters. A value
    // too small for a float leaves f at 0.
    std::from_chars(t.text.data(), t.text.data() + t.text.size(), f);
    return f;
  }
  uint32_t Count(const char* what) {
    Token t = Peek();
    double v = Number(what);
    // A double holds each 32-bit whole number exactly, so "3.0" and "1e3" pass as 3 and 1000. NaN
    // fails because it differs from its own floor, and the upper limit keeps the cast below in
    // range.
    if (v < 0 || v != std::floor(v) || v > 4294967295.0) Fail(t.line, std::string(what) + " must be a whole number of 0 or more");
    return uint32_t(v);
  }
  // A count decides an allocation, so one that the rest of the file cannot possibly hold (every
  // item takes at least a character) is refused before anything is reserved.
  uint32_t ListCount(const char* what, size_t minCharsPerItem) {
    Token t = Peek();
    uint32_t n = Count(what);
    // Count has just taken the number and nothing has been peeked since, so s_.size() - pos_ is
    // exactly the text left behind it. A count of 5000 with 300 characters left stops here.
    if (size_t(n) > s_.size() - pos_) Fail(t.line, std::string(what) + " " + std::to_string(n) + " is more than the file holds");
    // This only limits the reservation and refuses nothing. With 600 characters left and 6 per
    // item, at most 101 items are reserved, whatever count was declared.
    reserveCap_ = (s_.size() - pos_) / (minCharsPerItem ? minCharsPerItem : 1) + 1;
    return n;
  }
  // Uses the cap of the latest ListCount, which may belong to an earlier or inner list. That is
  // harmless to the result: the vectors grow by push_back if the reservation falls short.
  size_t ReserveFor(uint32_t n) const { return std::min<size_t>(n, reserveCap_); }

 private:
  // Digits, "-" and "." count only after the first character of a name, because Scan tests for a
  // number first. Bytes from 0x80 up let UTF-8 names through undecoded.
  static bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
           (static_cast<unsigned char>(c) >= 0x80);
  }

  // Skips separators, blanks and comments, then picks the token kind from its first character. At
  // the end of the text it returns End without moving, so repeated calls keep returning End. The
  // only place that advances line_ is the newline case, so no token may run across a line break.
  Token Scan() {
    for (;;) {
      if (pos_ >= s_.size()) return Token{Tok::End, {}, line_};
      char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ';' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '#' || (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/')) {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
    size_t start = pos_;
    char c = s_[pos_];
    Token t;
    t.line = line_;
    if (c == '{') {
      ++pos_;
      t.kind = Tok::Open;
    } else if (c == '}') {
      ++pos_;
      t.kind = Tok::Close;
    } else if (c == '<') {
      size_t end = s_.find('>', pos_);
      // The closing ">" must be on the same line; otherwise a stray "<" would swallow text up to
      // some later ">" and leave line_ behind.
      if (end == std::string_view::npos || s_.substr(pos_, end - pos_).find('\n') != std::string_view::npos) Fail(line_, "unterminated <GUID>");
      pos_ = end + 1;
      t.kind = Tok::Guid;
    } else if (c == '"') {
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '"') {
        if (s_[pos_] == '\n') Fail(t.line, "unterminated text in quotes");
        // An escaped character is stepped over so that \" does not end the text. A newline after
        // the backslash is left in place for the check above to catch.
        if (s_[pos_] == '\\' && pos_ + 1 < s_.size() && s_[pos_ + 1] != '\n') ++pos_;
        ++pos_;
      }
      if (pos_ >= s_.size()) Fail(t.line, "unterminated text in quotes");
      ++pos_;
      t.kind = Tok::String;
      // Both quotes are cut off: a 7-character "a.bmp" starting at 10 leaves pos_ at 17, and 17 -
      // 10 - 2 gives the 5 characters inside.
      t.text = s_.substr(start + 1, pos_ - start - 2);
      return t;
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
      while (pos_ < s_.size() && (IsNameChar(s_[pos_]) || s_[pos_] == '+')) ++pos_;
      t.kind = Tok::Number;
      // "-" alone or a name such as "3ds_mesh" is not a number; names may not start with a digit
      // in this format, so a digit start is always read as a number and checked when used.
    } else if (IsNameChar(c)) {
      while (pos_ < s_.size() && IsNameChar(s_[pos_])) ++pos_;
      t.kind = Tok::Name;
    } else if (c == '[' || c == ']') {
      // Only template bodies use brackets; treat them as names so the skipper passes them.
      ++pos_;
      t.kind = Tok::Name;
    } else if (c == '\0') {
      Fail(line_, "unexpected NUL byte (is this a binary file?)");
    } else {
      Fail(line_, std::string("unexpected character '") + c + "'");
    }
    t.text = s_.substr(start, pos_ - start);
    return t;
  }

  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1;
  std::string source_;
  Token peek_;
  bool havePeek_ = false;
  size_t reserveCap_ = 0;
};

// Compares ASCII letters without regard to case and independent of the locale. It serves the
// format's keywords; Material references are matched with exact case instead.
bool NameIs(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

class Parser {
 public:
  explicit Parser(Lexer& lx) : lx_(lx) {}

  // Walks the top-level objects until a Mesh turns up. Materials met on the way are kept in
  // named_, because a MeshMaterialList may refer to them; objects of other types, the Header among
  // them, are skipped by counting braces.
  XMesh ParseFile() {
    for (;;) {
      Token t = lx_.Next();
      if (t.kind == Tok::End) lx_.Fail(t.line, "the file holds no Mesh");
      if (t.kind != Tok::Name) lx_.Fail(t.line, "expected the name of a data object" + Lexer::Found(t));
      if (NameIs(t.text, "template")) {
        SkipTemplate();
        continue;
      }
      // This has to come before OpenObject below, since ParseMesh opens its object itself and
      // would otherwise miss the name and the brace.
      if (NameIs(t.text, "Mesh")) return ParseMesh(t.line);
      std::string objName;
      int openLine = OpenObject(&objName);
      if (NameIs(t.text, "Material")) {
        XMaterial m = ParseMaterialBody(openLine);
        m.name = objName;
        named_.push_back(std::move(m));
      } else if (NameIs(t.text, "Frame")) {
        // A Frame without a Mesh has been read up to its closing brace, so the loop carries on
        // behind it. Materials found inside it remain in named_.
        if (auto m = FindMeshInFrame()) return std::move(*m);
      } else {
        SkipBody(openLine);
      }
    }
  }

 private:
  // After an object's type name: an optional name, an optional GUID, then "{".
  int OpenObject(std::string* name) {
    Token t = lx_.Next();
    // A name that starts with a digit, such as "3ds_mesh", arrives as a Number token, so both
    // kinds are accepted. Without a name, *name is left as it was.
    if (t.kind == Tok::Name || t.kind == Tok::Number) {
      if (name) *name = std::string(t.text);
      t = lx_.Next();
    }
    if (t.kind == Tok::Guid) t = lx_.Next();
    if (t.kind != Tok::Open) lx_.Fail(t.line, "expected \"{\"" + Lexer::Found(t));
    // A GUID may also open the body.
    if (lx_.Peek().kind == Tok::Guid) lx_.Next();
    return t.line;
  }

  // The caller has already taken the opening brace, hence the depth of 1. Braces inside quoted
  // text do not count because they are part of a String token. A missing close is reported at the
  // opening line, as the end of the file would say little.
  void SkipBody(int openLine) {
    int depth = 1;
    while (depth > 0) {
      Token t = lx_.Next();
      if (t.kind == Tok::End) lx_.Fail(openLine, "the \"{\" opened here is never closed");
      if (t.kind == Tok::Open) ++depth;
      if (t.kind == Tok::Close) --depth;
    }
  }

  void SkipTemplate() {
    Token name = lx_.Next();
    if (name.kind != Tok::Name) lx_.Fail(name.line, "expected a template name" + Lexer::Found(name));
    Token open = lx_.Next();
    if (open.kind != Tok::Open) lx_.Fail(open.line, "expected \"{\"" + Lexer::Found(open));
    SkipBody(open.line);
  }

  // Expects the Frame's "{" to be taken. It returns nothing once the matching "}" is read, or the
  // mesh as soon as one is found, leaving the rest of the Frame unread. A FrameTransformMatrix is
  // skipped like other unknown objects, so vertices come back without the Frame's transform.
  std::optional<XMesh> FindMeshInFrame() {
    for (;;) {
      Token t = lx_.Next();
      if (t.kind == Tok::Close) return std::nullopt;
      if (t.kind == Tok::End) lx_.Fail(t.line, "a Frame is never closed");
      if (t.kind == Tok::Open) {  // a reference such as { name }
        SkipBody(t.line);
        continue;
      }
      if (t.kind != Tok::Name) lx_.Fail(t.line, "expected a data object" + Lexer::Found(t));
      if (NameIs(t.text, "Mesh")) return ParseMesh(t.line);
      std::string objName;
      int openLine = OpenObject(&objName);
      if (NameIs(t.text, "Frame")) {
        // A nested Frame that yields no mesh has consumed its own "}", so this loop is still at
        // the right level.
        if (auto m = FindMeshInFrame()) return m;
      } else if (NameIs(t.text, "Material")) {
        XMaterial m = ParseMaterialBody(openLine);
        m.name = objName;
        named_.push_back(std::move(m));
      } else {
        SkipBody(openLine);
      }
    }
  }

  XVector Vector(const char* what) {
    XVector v;
    v.x = lx_.Float(what);
    v.y = lx_.Float(what);
    v.z = lx_.Float(what);
    return v;
  }

  // Reads a count and that many indexes, each below indexLimit; with a limit of 0 no face can
  // pass. Repeated indexes are accepted. The starting line goes out through faceLine so that
  // ParseNormals can still name it after the face has been read.
  XFace Face(uint32_t indexLimit, const char* what, int* faceLine) {
    *faceLine = lx_.Line();
    uint32_t n = lx_.ListCount("face vertex count", 2);
    if (n < 3) lx_.Fail(*faceLine, std::string(what) + " with " + std::to_string(n) + " vertices (a face needs at least 3)");
    XFace f;
    f.reserve(lx_.ReserveFor(n));
    for (uint32_t i = 0; i < n; ++i) {
      int line = lx_.Line();
      uint32_t ix = lx_.Count("vertex index");
      if (ix >= indexLimit) lx_.Fail(line, "index " + std::to_string(ix) + " is past the last of " + std::to_string(indexLimit));
      f.push_back(ix);
    }
    return f;
  }

  // Vertices come first because their number bounds the face indexes, and faces come before the
  // child objects because those are checked against them. The child objects may follow in any
  // order, and types not handled here are skipped.
  XMesh ParseMesh(int line) {
    XMesh m;
    int openLine = OpenObject(&m.name);
    (void)line;
    uint32_t nv = lx_.ListCount("vertex count", 6);
    m.vertices.reserve(lx_.ReserveFor(nv));
    for (uint32_t i = 0; i < nv; ++i) m.vertices.push_back(Vector("vertex coordinate"));
    uint32_t nf = lx_.ListCount("face count", 6);
    m.faces.reserve(lx_.ReserveFor(nf));
    int faceLine = 0;
    for (uint32_t i = 0; i < nf; ++i) m.faces.push_back(Face(nv, "a face", &faceLine));

    bool haveNormals = false, haveCoords = false, haveMaterials = false;
    for (;;) {
      Token t = lx_.Next();
      if (t.kind == Tok::Close) break;
      if (t.kind == Tok::End) lx_.Fail(openLine, "the Mesh opened here is never closed");
      if (t.kind != Tok::Name) lx_.Fail(t.line, "expected a data object inside the Mesh" + Lexer::Found(t));
      if (NameIs(t.text, "MeshNormals")) {
        // The parse methods append to the mesh, so a second block would add its entries behind the
        // first one's and break the one-entry-per-face or per-vertex match. The same holds for the
        // two checks below.
        if (haveNormals) lx_.Fail(t.line, "a second MeshNormals");
        haveNormals = true;
        ParseNormals(m, OpenObject(nullptr));
      } else if (NameIs(t.text, "MeshTextureCoords")) {
        if (haveCoords) lx_.Fail(t.line, "a second MeshTextureCoords");
        haveCoords = true;
        ParseCoords(m, OpenObject(nullptr));
      } else if (NameIs(t.text, "MeshMaterialList")) {
        if (haveMaterials) lx_.Fail(t.line, "a second MeshMaterialList");
        haveMaterials = true;
        ParseMaterialList(m, OpenObject(nullptr));
      } else {
        SkipBody(OpenObject(nullptr));
      }
    }
    return m;
  }

  // Leaves no room for extra values or child objects, unlike the bodies of Mesh and Material,
  // which skip objects they do not know.
  void ExpectClose(int openLine, const char* object) {
    Token t = lx_.Next();
    if (t.kind != Tok::Close) lx_.Fail(t.line, std::string("expected the end of ") + object + Lexer::Found(t));
    (void)openLine;
  }

  // The number of normals is free, but the normal faces must match the mesh's faces one to one and
  // in size. Corner j of face i can then take its normal from normals[normalFaces[i][j]].
  void ParseNormals(XMesh& m, int openLine) {
    uint32_t nn = lx_.ListCount("normal count", 6);
    m.normals.reserve(lx_.ReserveFor(nn));
    for (uint32_t i = 0; i < nn; ++i) m.normals.push_back(Vector("normal coordinate"));
    int line = lx_.Line();
    // A plain Count is enough, since the comparison with the faces already held bounds the number
    // before it is used.
    uint32_t nf = lx_.Count("normal face count");
    if (nf != m.faces.size()) lx_.Fail(line, "MeshNormals has " + std::to_string(nf) + " faces, the Mesh " + std::to_string(m.faces.size()));
    m.normalFaces.reserve(lx_.ReserveFor(nf));
    for (uint32_t i = 0; i < nf; ++i) {
      int faceLine = 0;
      XFace f = Face(nn, "a normal face", &faceLine);
      if (f.size() != m.faces[i].size()) lx_.Fail(faceLine, "normal face " + std::to_string(i) + " has " + std::to_string(f.size()) + " vertices, its face " + std::to_string(m.faces[i].size()));
      m.normalFaces.push_back(std::move(f));
    }
    ExpectClose(openLine, "MeshNormals");
  }

  void ParseCoords(XMesh& m, int openLine) {
    int line = lx_.Line();
    uint32_t n = lx_.Count("texture coordinate count");
    if (n != m.vertices.size()) lx_.Fail(line, "MeshTextureCoords has " + std::to_string(n) + " entries, the Mesh " + std::to_string(m.vertices.size()) + " vertices");
    m.texCoords.reserve(lx_.ReserveFor(n));
    for (uint32_t i = 0; i < n; ++i) {
      XTexCoord c;
      c.u = lx_.Float("texture coordinate");
      c.v = lx_.Float("texture coordinate");
      m.texCoords.push_back(c);
    }
    ExpectClose(openLine, "MeshTextureCoords");
  }

  // The eleven leading numbers have no labels, so the order of these reads is the format itself:
  // face colour with alpha, power, specular, emissive. The last two carry no alpha and keep the
  // default of 1. The name is left empty for the caller to fill in, and a later TextureFilename
  // replaces an earlier one.
  XMaterial ParseMaterialBody(int openLine) {
    XMaterial mat;
    mat.faceColor.r = lx_.Float("colour");
    mat.faceColor.g = lx_.Float("colour");
    mat.faceColor.b = lx_.Float("colour");
    mat.faceColor.a = lx_.Float("colour");
    mat.power = lx_.Float("power");
    mat.specular.r = lx_.Float("colour");
    mat.specular.g = lx_.Float("colour");
    mat.specular.b = lx_.Float("colour");
    mat.emissive.r = lx_.Float("colour");
    mat.emissive.g = lx_.Float("colour");
    mat.emissive.b = lx_.Float("colour");
    for (;;) {
      Token t = lx_.Next();
      if (t.kind == Tok::Close) break;
      if (t.kind == Tok::End) lx_.Fail(openLine, "the Material opened here is never closed");
      if (t.kind != Tok::Name) lx_.Fail(t.line, "expected a data object inside the Material" + Lexer::Found(t));
      int inner = OpenObject(nullptr);
      if (NameIs(t.text, "TextureFilename")) {
        Token s = lx_.Next();
        if (s.kind != Tok::String) lx_.Fail(s.line, "expected a texture file name in quotes" + Lexer::Found(s));
        mat.textureFile = Unescape(s.text);
        ExpectClose(inner, "TextureFilename");
      } else {
        SkipBody(inner);
      }
    }
    return mat;
  }

  void ParseMaterialList(XMesh& m, int openLine) {
    int line = lx_.Line();
    uint32_t nm = lx_.ListCount("material count", 2);
    if (nm == 0) lx_.Fail(line, "a MeshMaterialList with no materials");
    line = lx_.Line();
    uint32_t ni = lx_.ListCount("material index count", 2);
    // Fewer indexes than faces are allowed and filled up below; more would belong to no face.
    if (ni > m.faces.size()) lx_.Fail(line, "MeshMaterialList has " + std::to_string(ni) + " face indexes, the Mesh " + std::to_string(m.faces.size()) + " faces");
    m.faceMaterials.reserve(m.faces.size());
    for (uint32_t i = 0; i < ni; ++i) {
      int l = lx_.Line();
      uint32_t ix = lx_.Count("material index");
      if (ix >= nm) lx_.Fail(l, "material index " + std::to_string(ix) + " is past the last of " + std::to_string(nm));
      m.faceMaterials.push_back(ix);
    }
    // Exporters write a single index for a mesh of one material; the last index goes on.
    if (!m.faces.empty()) {
      // With 4 faces, the indexes 0, 1 become 0, 1, 1, 1, and an empty list becomes all 0. Index 0
      // exists because a count of no materials was refused above.
      if (m.faceMaterials.empty()) m.faceMaterials.push_back(0);
      while (m.faceMaterials.size() < m.faces.size()) m.faceMaterials.push_back(m.faceMaterials.back());
    }
    for (;;) {
      Token t = lx_.Next();
      if (t.kind == Tok::Close) break;
      if (t.kind == Tok::End) lx_.Fail(openLine, "the MeshMaterialList opened here is never closed");
      if (t.kind == Tok::Open) {
        Token ref = lx_.Next();
        if (ref.kind != Tok::Name) lx_.Fail(ref.line, "expected the name of a Material" + Lexer::Found(ref));
        if (lx_.Peek().kind == Tok::Guid) lx_.Next();
        ExpectClose(t.line, "a Material reference");
        // Searches backwards, so of several Materials with the same name the latest one counts.
        // The match is copied into the mesh, which lets more than one reference use it.
        auto it = std::find_if(named_.rbegin(), named_.rend(), [&](const XMaterial& x) { return x.name == ref.text; });
        if (it == named_.rend()) lx_.Fail(ref.line, "no Material named \"" + std::string(ref.text) + "\" before this reference");
        m.materials.push_back(*it);
        continue;
      }
      if (t.kind != Tok::Name) lx_.Fail(t.line, "expected a Material" + Lexer::Found(t));
      std::string objName;
      int inner = OpenObject(&objName);
      if (NameIs(t.text, "Material")) {
        XMaterial mat = ParseMaterialBody(inner);
        mat.name = objName;
        m.materials.push_back(std::move(mat));
      } else {
        SkipBody(inner);
      }
    }
    // The face indexes were checked against the declared count before any Material was read. Only
    // this equality makes them valid for m.materials.
    if (m.materials.size() != nm) lx_.Fail(openLine, "MeshMaterialList declares " + std::to_string(nm) + " materials and holds " + std::to_string(m.materials.size()));
  }

  Lexer& lx_;
  std::vector<XMaterial> named_;
};

// The shortest text that reads back as the same float.
void AppendFloat(std::string& out, float v) {
  if (v == 0) v = 0;  // no "-0"
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, size_t(p - buf));
  out += s;
  // Whole numbers get a fraction, so 1 is written as "1.0"; "0.5" and "1e+20" stay as they are.
  if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void AppendUInt(std::string& out, uint64_t v) { out += std::to_string(v); }

// Runs before any output is built and throws at the first broken rule. It covers what the Parser
// insists on, so the index and size checks here need to stay in step with those there.
void CheckMesh(const XMesh& m) {
  auto bad = [](const std::string& what) { throw Error(kErrInvalidCall, "Mesh cannot be written: " + what); };
  for (size_t i = 0; i < m.faces.size(); ++i) {
    if (m.faces[i].size() < 3) bad("face " + std::to_string(i) + " has fewer than 3 vertices");
    for (uint32_t ix : m.faces[i])
      if (ix >= m.vertices.size()) bad("face " + std::to_string(i) + " names vertex " + std::to_string(ix));
  }
  // Either list being filled makes the writer emit MeshNormals, so either one triggers the checks.
  // Normals without normal faces pass only for a mesh that has no faces.
  if (!m.normals.empty() || !m.normalFaces.empty()) {
    if (m.normalFaces.size() != m.faces.size()) bad("normal faces and faces differ in number");
    for (size_t i = 0; i < m.normalFaces.size(); ++i) {
      if (m.normalFaces[i].size() != m.faces[i].size()) bad("normal face " + std::to_string(i) + " differs from its face in size");
      for (uint32_t ix : m.normalFaces[i])
        if (ix >= m.normals.size()) bad("normal face " + std::to_string(i) + " names normal " + std::to_string(ix));
    }
  }
  if (!m.texCoords.empty() && m.texCoords.size() != m.vertices.size()) bad("texture coordinates and vertices differ in number");
  if (!m.materials.empty()) {
    // Stricter than the reader, which accepts a short list; ParseMaterialList has already filled
    // it up, so a mesh that was read meets this.
    if (m.faceMaterials.size() != m.faces.size()) bad("material indexes and faces differ in number");
    for (uint32_t ix : m.faceMaterials)
      if (ix >= m.materials.size()) bad("material index " + std::to_string(ix) + " is out of range");
  } else if (!m.faceMaterials.empty()) {
    bad("material indexes without materials");
  }
  // A space or brace in a name would split it into other tokens, and a leading digit would make it
  // a Number. The reader takes more than this allows: a name with bytes from 0x80 up can be read
  // but is refused here. An empty name passes and is simply not written.
  auto checkName = [&](const std::string& s, const char* what) {
    for (char c : s)
      if (!(IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.')) bad(std::string(what) + " \"" + s + "\" is not a plain name");
    if (!s.empty() && !IsNameStart(s[0])) bad(std::string(what) + " \"" + s + "\" must start with a letter");
  };
  checkName(m.name, "mesh name");
  for (const XMaterial& mat : m.materials) {
    checkName(mat.name, "material name");
    for (char c : mat.textureFile)
      if (c == '\n' || c == '\r' || c == '\0') bad("texture file name with a line break");
  }
}

// The first ";" closes the entry's last number; "," then separates entries and a second ";" ends
// the list. Two vectors give "0.0;1.0;2.0;," and "3.0;4.0;5.0;;". An empty list never gets here,
// so the writer ends that one itself.
void AppendList(std::string& out, size_t n, size_t i) { out += (i + 1 == n) ? ";;\n" : ";,\n"; }

// A triangle comes out as " 3;0,1,2;,", or with ";;" when it is the last.
void AppendFace(std::string& out, const XFace& f, bool last) {
  out += ' ';
  AppendUInt(out, f.size());
  out += ';';
  for (size_t j = 0; j < f.size(); ++j) {
    if (j) out += ',';
    AppendUInt(out, f[j]);
  }
  out += last ? ";;\n" : ";,\n";
}

// Must keep the order in which ParseMaterialBody reads. Materials are written inline, so one that
// was referenced by name becomes a full copy. The alpha of specular and emissive is not written
// and reads back as 1.
void AppendMaterial(std::string& out, const XMaterial& mat) {
  out += "  Material";
  if (!mat.name.empty()) out += " " + mat.name;
  out += " {\n   ";
  for (float v : {mat.faceColor.r, mat.faceColor.g, mat.faceColor.b, mat.faceColor.a}) {
    AppendFloat(out, v);
    out += ';';
  }
  // The loop has ended the last channel with ";", and this one closes the colour as a whole,
  // giving "1.0;1.0;1.0;1.0;;".
  out += ";\n   ";
  AppendFloat(out, mat.power);
  out += ";\n   ";
  for (float v : {mat.specular.r, mat.specular.g, mat.specular.b}) {
    AppendFloat(out, v);
    out += ';';
  }
  out += ";\n   ";
  for (float v : {mat.emissive.r, mat.emissive.g, mat.emissive.b}) {
    AppendFloat(out, v);
    out += ';';
  }
  out += ";\n";
  if (!mat.textureFile.empty()) {
    out += "   TextureFilename {\n    \"";
    for (char c : mat.textureFile) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\";\n   }\n";
  }
  out += "  }\n";
}
}  // namespace

XMesh ParseXFile(std::string_view text, std::string_view sourceName) {
  std::string source(sourceName);
  auto fail = [&](const std::string& what) {
    throw Error(kErrBadFormat, (source.empty() ? std::string() : source + ": ") + "line 1: " + what);
  };
  // The header has fixed columns: "xof " at 0, version at 4, format at 8, float size at 12. The
  // length test comes first, so the substr calls below stay within the text.
  if (text.size() < 16 || text.substr(0, 4) != "xof ") fail("not a DirectX mesh file (it must begin with \"xof \")");
  std::string_view format = text.substr(8, 4);
  if (format == "bin ") fail("binary mesh files cannot be read; save the mesh as text");
  if (format == "tzip" || format == "bzip") fail("compressed mesh files cannot be read; save the mesh as uncompressed text");
  if (format != "txt ") fail("unknown mesh file format \"" + std::string(format) + "\"");
  std::string_view version = text.substr(4, 4);
  if (version != "0302" && version != "0303") fail("unknown mesh file version \"" + std::string(version) + "\"");
  std::string_view floatSize = text.substr(12, 4);
  // Both sizes are accepted and neither changes the parse, because the numbers are text and end up
  // as floats either way.
  if (floatSize != "0032" && floatSize != "0064") fail("unknown float size \"" + std::string(floatSize) + "\"");
  Lexer lx(text.substr(16), 1, source);
  Parser p(lx);
  return p.ParseFile();
}

XMesh ParseXFile(std::span<const uint8_t> bytes, std::string_view sourceName) {
  return ParseXFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), sourceName);
}

XMesh LoadXFile(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes = sys::ReadFileBytes(path);
  // Only the file name goes into error texts, not its directory.
  return ParseXFile(bytes, path.filename().string());
}

std::string WriteXFile(const XMesh& m) {
  CheckMesh(m);
  std::string out;
  // A rough estimate that saves reallocations; the string grows when it is too small.
  out.reserve(64 + m.vertices.size() * 40 + m.faces.size() * 24);
  out += "xof 0303txt 0032\n\nHeader {\n 1;\n 0;\n 1;\n}\n\nMesh";
  if (!m.name.empty()) out += " " + m.name;
  out += " {\n ";
  AppendUInt(out, m.vertices.size());
  out += ";\n";
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    out += ' ';
    AppendFloat(out, m.vertices[i].x);
    out += ';';
    AppendFloat(out, m.vertices[i].y);
    out += ';';
    AppendFloat(out, m.vertices[i].z);
    AppendList(out, m.vertices.size(), i);
  }
  // The loop wrote no ending for an empty list, so its separator is added here. The faces get the
  // same treatment below.
  if (m.vertices.empty()) out += " ;\n";
  out += " ";
  AppendUInt(out, m.faces.size());
  out += ";\n";
  for (size_t i = 0; i < m.faces.size(); ++i) AppendFace(out, m.faces[i], i + 1 == m.faces.size());
  if (m.faces.empty()) out += " ;\n";

  if (!m.normalFaces.empty() || !m.normals.empty()) {
    out += "\n MeshNormals {\n  ";
    AppendUInt(out, m.normals.size());
    out += ";\n";
    for (size_t i = 0; i < m.normals.size(); ++i) {
      out += "  ";
      AppendFloat(out, m.normals[i].x);
      out += ';';
      AppendFloat(out, m.normals[i].y);
      out += ';';
      AppendFloat(out, m.normals[i].z);
      AppendList(out, m.normals.size(), i);
    }
    out += "  ";
    AppendUInt(out, m.normalFaces.size());
    out += ";\n";
    for (size_t i = 0; i < m.normalFaces.size(); ++i) {
      out += ' ';
      AppendFace(out, m.normalFaces[i], i + 1 == m.normalFaces.size());
    }
    out += " }\n";
  }
  if (!m.texCoords.empty()) {
    out += "\n MeshTextureCoords {\n  ";
    AppendUInt(out, m.texCoords.size());
    out += ";\n";
    for (size_t i = 0; i < m.texCoords.size(); ++i) {
      out += "  ";
      AppendFloat(out, m.texCoords[i].u);
      out += ';';
      AppendFloat(out, m.texCoords[i].v);
      AppendList(out, m.texCoords.size(), i);
    }
    out += " }\n";
  }
  if (!m.materials.empty()) {
    out += "\n MeshMaterialList {\n  ";
    AppendUInt(out, m.materials.size());
    out += ";\n  ";
    AppendUInt(out, m.faceMaterials.size());
    out += ";\n";
    for (size_t i = 0; i < m.faceMaterials.size(); ++i) {
      out += "  ";
      AppendUInt(out, m.faceMaterials[i]);
      // Plain indexes have no closing ";" of their own, so they are separated by "," alone instead
      // of the ";," that AppendList writes.
      out += (i + 1 == m.faceMaterials.size()) ? ";;\n" : ",\n";
    }
    if (m.faceMaterials.empty()) out += "  ;\n";
    for (const XMaterial& mat : m.materials) AppendMaterial(out, mat);
    out += " }\n";
  }
  out += "}\n";
  return out;
}

void SaveXFile(const XMesh& mesh, const std::filesystem::path& path) {
  // The whole text is built first, so a mesh that CheckMesh rejects throws before the target file
  // is touched.
  std::string text = WriteXFile(mesh);
  sys::WriteFileAtomic(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The two early returns keep the product between 0 and 255, so the cast cannot wrap; infinity ends
// up as 255.
uint8_t ColorChannelByte(float channel) {
  if (!(channel > 0)) return 0;  // also NaN
  if (channel >= 1) return 255;
  // Rounding rather than cutting off is what brings k / 255 back as k even when the product lands
  // just below it. A channel of 0.5 gives 127.5 and so 128.
  return uint8_t(std::lround(channel * 255.0f));
}

// Alpha sits in the top byte, then red, green and blue: r = 1, g = 0.5, b = 0, a = 1 gives
// 0xFFFF8000.
uint32_t ColorWord(const XColor& c) {
  return (uint32_t(ColorChannelByte(c.a)) << 24) | (uint32_t(ColorChannelByte(c.r)) << 16) | (uint32_t(ColorChannelByte(c.g)) << 8) |
         uint32_t(ColorChannelByte(c.b));
}

}  // namespace qv::rm
