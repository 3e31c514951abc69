// Drawing the windows: each window is composed on the CPU from its surface and its controls (the
// texts by the canvas text of platform/draw, in the controls' own faces), uploaded as a GL
// texture when it changed, and shown through Dear ImGui, which also does the hit testing: one
// invisible item per control, topmost first, turns the pointer into the layer's queued input.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include "platform/draw/canvas.h"
#include "platform/draw/display.h"
#include "platform/draw/imgui_host.h"
#include "platform/ui/layer.h"

namespace qv::ui {

using draw::Canvas;
using draw::Image;
using draw::RGB;

namespace {

// The menu theme: dark steel frames, a blue caption, light text.
constexpr ColorRef kFrameColour = RGB(38, 42, 56);
constexpr ColorRef kCaptionActive = RGB(28, 70, 140);
constexpr ColorRef kCaptionInactive = RGB(70, 76, 92);
constexpr ColorRef kCaptionText = RGB(255, 255, 255);
constexpr ColorRef kLight = RGB(255, 255, 255);
constexpr ColorRef kShadow = RGB(128, 128, 128);
constexpr ColorRef kDark = RGB(64, 64, 64);
constexpr ColorRef kGreyText = RGB(141, 141, 141);
constexpr ColorRef kSelect = RGB(10, 36, 106);
// Width in pixels of the frame on each side of a bordered window. OuterSize, Place, RenderWindow
// and DrawWindowItems all build on it, so picture and hit areas shift together when it changes.
constexpr int kBorder = 2;

// Keeps one font per face, pixel height, weight and slant. The key holds the height in pixels, so
// two point sizes that convert to the same pixel count share a font. If Create throws, nothing has
// been stored yet and the next call tries again; callers must be ready for that exception.
std::shared_ptr<draw::Font> FontFor(const std::string& face, float size, bool bold, bool italic) {
  static std::map<std::tuple<std::string, int, bool, bool>, std::shared_ptr<draw::Font>> cache;
  auto key = std::make_tuple(face, draw::PointsToPixels(size), bold, italic);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  draw::FontSpec spec;
  spec.face = face;
  spec.height = -draw::PointsToPixels(size);
  spec.weight = bold ? 700 : 400;
  spec.italic = italic;
  auto f = draw::Font::Create(spec);
  cache.emplace(key, f);
  return f;
}

void UseFont(Canvas& dc, const Control& c, ColorRef colour) {
  dc.SelectFont(FontFor(c.FontName, c.FontSize, c.FontBold, c.FontItalic));
  dc.SetTextColor(colour);
  dc.SetBkMode(draw::BkMode::kTransparent);
}

// Draws a one-pixel bevel lit from the upper left; r and b are exclusive. The lower and right
// strips come last, so they own the corner pixels they share with the light strips.
void Edge(Canvas& dc, int l, int t, int r, int b, bool raised) {
  ColorRef tl = raised ? kLight : kShadow, br = raised ? kDark : kLight;
  dc.FillRect(l, t, r, t + 1, tl);
  dc.FillRect(l, t, l + 1, b, tl);
  dc.FillRect(l, b - 1, r, b, br);
  dc.FillRect(r - 1, t, r, b, br);
}

void Box(Canvas& dc, int l, int t, int r, int b, ColorRef colour) {
  dc.FillRect(l, t, r, t + 1, colour);
  dc.FillRect(l, b - 1, r, b, colour);
  dc.FillRect(l, t, l + 1, b, colour);
  dc.FillRect(r - 1, t, r, b, colour);
}

ColorRef TextColour(const Control& c) { return c.EffectivelyEnabled() ? c.ForeColor : kGreyText; }

// Draws text lines (split at line breaks, wrapped at words when asked) inside a rectangle.
void TextIn(Canvas& dc, const std::string& text, int l, int t, int w, int align, bool wrap, int valign_h = -1) {
  // An align of 1 sets lines to the right, 2 centres them, and other values start them at l. A
  // negative valign_h starts the text at t; otherwise the block is centred in that height.
  std::vector<std::string> lines;
  std::string cur;
  auto flush = [&] {
    lines.push_back(cur);
    cur.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '\r') continue;
    if (ch == '\n') {
      flush();
      continue;
    }
    cur += ch;
    // Once the line grows too wide it breaks at its last space, which is dropped, and the rest
    // begins the next line. A single word wider than w has no space to break at, so it stays whole
    // and runs over.
    if (wrap && dc.TextWidth(cur) > w && cur.find(' ') != std::string::npos) {
      size_t sp = cur.rfind(' ');
      std::string rest = cur.substr(sp + 1);
      cur.resize(sp);
      flush();
      cur = rest;
    }
  }
  // The last line is pushed even when empty, so text ending in a line break has a blank line that
  // counts in the vertical centring.
  flush();
  const int lh = dc.TextHeight();
  int y = t;
  // Two lines of 13 pixels in a height of 30 start at t + (30 - 26) / 2 = t + 2. Text taller than
  // the height gives a negative offset and spills over above and below.
  if (valign_h >= 0) y = t + (valign_h - lh * int(lines.size())) / 2;
  for (auto& line : lines) {
    int tw = dc.TextWidth(line);
    int x = align == 1 ? l + w - tw : align == 2 ? l + (w - tw) / 2 : l;
    dc.TextOut(x, y, line);
    y += lh;
  }
}

// Builds a triangle from four strips 1, 3, 5 and 7 pixels long. For direction 0, k = 0 paints the
// single pixel cx in row cy - 2, and k = 3 paints cx - 3 to cx + 3 in row cy + 1.
void Arrow(Canvas& dc, int cx, int cy, int dir, ColorRef colour) {
  // dir: 0 up, 1 down, 2 left, 3 right
  for (int k = 0; k < 4; ++k) {
    switch (dir) {
      case 0: dc.FillRect(cx - k, cy - 2 + k, cx + k + 1, cy - 1 + k, colour); break;
      case 1: dc.FillRect(cx - 3 + k, cy - 1 + k, cx + 4 - k, cy + k, colour); break;
      case 2: dc.FillRect(cx - 2 + k, cy - k, cx - 1 + k, cy + k + 1, colour); break;
      case 3: dc.FillRect(cx - 1 + k, cy - 3 + k, cx + k, cy + 4 - k, colour); break;
    }
  }
}

void BlitImage(Canvas& dc, const Image& img, int dx, int dy, int dw, int dh) {
  if (img.Empty()) return;
  // The canvas gets its own copy of the image, so each call pays for a full copy and leaves img
  // untouched.
  Canvas src{Image(img)};
  if (dw == img.width && dh == img.height)
    dc.BitBlt(dx, dy, dw, dh, src, 0, 0);
  else
    dc.StretchBlt(dx, dy, dw, dh, src, 0, 0, img.width, img.height);
}

void DrawScrollBar(Canvas& dc, const ScrollBar& s) {
  const int w = s.Width, h = s.Height;
  dc.FillRect(0, 0, w, h, RGB(200, 200, 208));
  int arrow = 0, tpos = 0, tsize = 0;
  // The thumb and arrow sizes come from ScrollGeometry, measured along the bar's length, so the
  // vertical branch uses them as y values and the horizontal one as x values.
  ScrollGeometry(s, arrow, tpos, tsize);
  const ColorRef face = RGB(212, 208, 200);
  const ColorRef ink = s.EffectivelyEnabled() ? RGB(0, 0, 0) : kGreyText;
  if (s.vertical()) {
    dc.FillRect(0, 0, w, arrow, face);
    Edge(dc, 0, 0, w, arrow, true);
    Arrow(dc, w / 2, arrow / 2, 0, ink);
    dc.FillRect(0, h - arrow, w, h, face);
    Edge(dc, 0, h - arrow, w, h, true);
    Arrow(dc, w / 2, h - arrow / 2, 1, ink);
    dc.FillRect(0, tpos, w, tpos + tsize, face);
    Edge(dc, 0, tpos, w, tpos + tsize, true);
  } else {
    dc.FillRect(0, 0, arrow, h, face);
    Edge(dc, 0, 0, arrow, h, true);
    Arrow(dc, arrow / 2, h / 2, 2, ink);
    dc.FillRect(w - arrow, 0, w, h, face);
    Edge(dc, w - arrow, 0, w, h, true);
    Arrow(dc, w - arrow / 2, h / 2, 3, ink);
    dc.FillRect(tpos, 0, tpos + tsize, h, face);
    Edge(dc, tpos, 0, tpos + tsize, h, true);
  }
}

// Shared by the list box and the dropped list of a combo box. The value of rows is an upper limit,
// since the loop stops at the end of the list; top must not be negative, because only the far end
// is checked.
void DrawListRows(Canvas& dc, const ListControl& l, int top, int rows, int y0, int width) {
  const int rh = ListRowHeight(l);
  for (int r = 0; r < rows; ++r) {
    int i = top + r;
    if (i >= l.ListCount()) break;
    int y = y0 + r * rh;
    bool sel = i == l.ListIndex();
    // The bar leaves one pixel free at the left and right for the border.
    if (sel) dc.FillRect(1, y, width - 1, y + rh, kSelect);
    UseFont(dc, l, sel ? kLight : TextColour(l));
    dc.TextOut(3, y, l.List(i));
  }
}

// One control at its own size, on a canvas that holds what lies under it.
void DrawControl(Canvas& dc, Control& c) {
  const int w = c.Width, h = c.Height;
  switch (c.kind()) {
    case Kind::kLabel: {
      auto& l = static_cast<Label&>(c);
      if (!l.BackTransparent) dc.FillRect(0, 0, w, h, l.BackColor);
      UseFont(dc, l, TextColour(l));
      TextIn(dc, l.Caption, 0, 0, w, l.Alignment, l.WordWrap);
      if (l.BorderStyle) Box(dc, 0, 0, w, h, kDark);
      break;
    }
    case Kind::kButton: {
      auto& b = static_cast<Button&>(c);
      if (!b.Picture.Empty()) {
        // A picture larger than the button is squeezed to fit, each axis on its own, while a
        // smaller one keeps its size in the upper left corner. The caption is still drawn over it.
        BlitImage(dc, b.Picture, 0, 0, std::min(w, b.Picture.width), std::min(h, b.Picture.height));
      } else {
        dc.FillRect(0, 0, w, h, b.BackColor);
        Edge(dc, 0, 0, w, h, true);
        if (b.Default) Box(dc, 0, 0, w, h, RGB(0, 0, 0));
      }
      UseFont(dc, b, TextColour(b));
      TextIn(dc, b.Caption, 2, 0, w - 4, 2, true, h);
      break;
    }
    case Kind::kCheckBox:
    case Kind::kOptionButton: {
      if (!c.BackTransparent) dc.FillRect(0, 0, w, h, c.BackColor);
      const int s = 13, y = (h - s) / 2;
      if (c.kind() == Kind::kCheckBox) {
        auto& k = static_cast<CheckBox&>(c);
        // A value of 2 is shown as a grey box with a grey tick even when the control is enabled.
        dc.FillRect(0, y, s, y + s, c.EffectivelyEnabled() && k.Value() != 2 ? kLight : RGB(212, 208, 200));
        Edge(dc, 0, y, s, y + s, false);
        if (k.Value()) {
          ColorRef ink = k.Value() == 2 || !c.EffectivelyEnabled() ? kGreyText : RGB(0, 0, 0);
          // The tick is made of three-pixel-high columns: x = 3 to 5 step down, x = 6 to 8 step up
          // again, and the last column at x = 9 ends the long stroke.
          for (int i = 0; i < 3; ++i) {
            dc.FillRect(3 + i, y + 5 + i, 4 + i, y + 8 + i, ink);
            dc.FillRect(6 + i, y + 7 - i, 7 + i, y + 10 - i, ink);
          }
          dc.FillRect(9, y + 4, 10, y + 7, ink);
        }
      } else {
        auto& o = static_cast<OptionButton&>(c);
        const int cx = s / 2, cy = y + s / 2;
        for (int py = 0; py < s; ++py)
          for (int px = 0; px < s; ++px) {
            // The distance from the centre picks the pixel's part: up to 2.3 the dot, up to 5.2
            // the fill, up to 6.3 the ring. In the middle row px = 0 has distance 6 and is ring,
            // px = 1 has 5 and is fill, px = 4 has 2 and is dot. The corners lie farther out and
            // keep what was underneath.
            double d = std::hypot(px - cx, py + y - cy);
            if (d <= 6.3) dc.SetPixel(px, py + y, d > 5.2 ? kShadow : c.EffectivelyEnabled() ? kLight : RGB(212, 208, 200));
            if (o.Value() && d <= 2.3) dc.SetPixel(px, py + y, c.EffectivelyEnabled() ? RGB(0, 0, 0) : kGreyText);
          }
      }
      UseFont(dc, c, TextColour(c));
      TextIn(dc, c.Caption, s + 5, 0, w - s - 5, 0, false, h);
      break;
    }
    case Kind::kComboBox: {
      auto& l = static_cast<ComboBox&>(c);
      dc.FillRect(0, 0, w, h, c.EffectivelyEnabled() ? kLight : RGB(212, 208, 200));
      Edge(dc, 0, 0, w, h, false);
      UseFont(dc, l, TextColour(l));
      dc.TextOut(4, (h - dc.TextHeight()) / 2, l.Text());
      const int bw = std::min(17, w);
      // Painted after the text, so a long entry disappears behind the drop button instead of
      // running across it.
      dc.FillRect(w - bw - 1, 1, w - 1, h - 1, RGB(212, 208, 200));
      Edge(dc, w - bw - 1, 1, w - 1, h - 1, true);
      Arrow(dc, w - bw / 2 - 1, h / 2, 1, c.EffectivelyEnabled() ? RGB(0, 0, 0) : kGreyText);
      break;
    }
    case Kind::kListBox: {
      auto& l = static_cast<ListBox&>(c);
      dc.FillRect(0, 0, w, h, kLight);
      Edge(dc, 0, 0, w, h, false);
      // The extra row fills the strip left at the bottom when the height is no multiple of the row
      // height; the canvas cuts it off.
      DrawListRows(dc, l, l.TopIndex, h / ListRowHeight(l) + 1, 1, w);
      break;
    }
    case Kind::kHScrollBar:
    case Kind::kVScrollBar: DrawScrollBar(dc, static_cast<ScrollBar&>(c)); break;
    case Kind::kFrame: {
      if (!c.BackTransparent) dc.FillRect(0, 0, w, h, c.BackColor);
      UseFont(dc, c, TextColour(c));
      const int th = dc.TextHeight();
      const int line = th / 2;
      // A sunken edge and a raised one set a pixel further in together look like a groove. It
      // starts at half the text height, so with 14-pixel text the top line runs at y = 7, through
      // the middle of the caption.
      Edge(dc, 0, line, w, h, false);
      Edge(dc, 1, line + 1, w - 1, h - 1, true);
      if (!c.Caption.empty()) {
        const int tw = dc.TextWidth(c.Caption);
        // Interrupts the groove behind the caption. This patch takes the back colour even when the
        // frame itself is transparent.
        dc.FillRect(6, 0, 10 + tw, th, c.BackColor);
        dc.TextOut(8, 0, c.Caption);
      }
      break;
    }
    case Kind::kPictureBox: {
      auto& p = static_cast<PictureBox&>(c);
      Image shown = p.surface().Shown();
      // Drawn at the surface's own size: a larger surface is cut off by the control, a smaller one
      // leaves the rest as it was.
      BlitImage(dc, shown, 0, 0, shown.width, shown.height);
      if (p.BorderStyle) Edge(dc, 0, 0, w, h, false);
      break;
    }
    case Kind::kImage: {
      auto& im = static_cast<ImageControl&>(c);
      if (im.Stretch)
        BlitImage(dc, im.Picture, 0, 0, w, h);
      else
        BlitImage(dc, im.Picture, 0, 0, im.Picture.width, im.Picture.height);
      if (im.BorderStyle) Box(dc, 0, 0, w, h, RGB(0, 0, 0));
      break;
    }
    case Kind::kTextBox: {
      auto& t = static_cast<TextBox&>(c);
      dc.FillRect(0, 0, w, h, t.BackColor);
      Edge(dc, 0, 0, w, h, false);
      UseFont(dc, t, TextColour(t));
      // One mask character per byte of the text, so SelStart counts the same positions in the
      // masked string.
      std::string shown = t.PasswordChar ? std::string(t.Text().size(), t.PasswordChar) : t.Text();
      const int sb = t.VerticalScrollBar ? 16 : 0;
      if (t.MultiLine) {
        // The end of a long text stays in view (a log fills from the bottom up) unless scrolled back.
        std::vector<std::string> lines = TextBoxLines(t);
        const int lh = dc.TextHeight(), rows = std::max(1, (h - 4) / lh);
        const int n = int(lines.size());
        const int back = std::min(t.ScrollBack(), std::max(0, n - rows));
        const int last = n - back, first = std::max(0, last - rows);
        for (int i = first; i < last; ++i) dc.TextOut(3, 2 + (i - first) * lh, lines[size_t(i)]);
      } else {
        dc.TextOut(3, (h - dc.TextHeight()) / 2, shown);
        if (t.HasFocus() && t.EffectivelyEnabled() && !t.Locked) {
          // The caret is placed by measuring the shown string, so it also fits a masked password.
          // SelStart must not exceed the text length, because substr throws beyond it.
          int x = 3 + dc.TextWidth(shown.substr(0, size_t(t.SelStart())));
          dc.FillRect(x, 3, x + 1, h - 3, t.ForeColor);
        }
      }
      if (sb) {
        dc.FillRect(w - sb - 1, 1, w - 1, h - 1, RGB(200, 200, 208));
        Edge(dc, w - sb - 1, 1, w - 1, 1 + sb, true);
        Edge(dc, w - sb - 1, h - 1 - sb, w - 1, h - 1, true);
        Arrow(dc, w - sb / 2 - 1, 1 + sb / 2, 0, RGB(0, 0, 0));
        Arrow(dc, w - sb / 2 - 1, h - 1 - sb / 2, 1, RGB(0, 0, 0));
      }
      break;
    }
    case Kind::kHostArea: {
      auto& a = static_cast<HostArea&>(c);
      if (a.Picture) {
        // A null image leaves the background as it is. An area that supplies a texture instead is
        // drawn later, by DrawWindowItems.
        if (const Image* img = a.Picture()) BlitImage(dc, *img, 0, 0, img->width, img->height);
      }
      break;
    }
    case Kind::kTimer:
    case Kind::kWindow: break;
  }
}

// The right and bottom edges are exclusive. Intersecting two rectangles that do not touch gives
// reversed edges, which Empty reports as well.
struct Rect {
  int l, t, r, b;
  bool Empty() const { return r <= l || b <= t; }
};
Rect Intersect(Rect a, Rect b) { return {std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)}; }

// The part of the client area where a control may show: inside each of its containers.
Rect VisibleRect(const Control& c) {
  int x = 0, y = 0;
  c.ClientRect(x, y);
  Rect r{x, y, x + c.Width, y + c.Height};
  // Each container on the way up cuts the rectangle further. A control at x = 90, 40 wide, in a
  // frame that spans 0 to 100 shows from 90 to 100. The window ends the walk, as its own size is
  // applied below.
  for (const Control* p = c.container(); p && p->kind() != Kind::kWindow; p = p->container()) {
    int px = 0, py = 0;
    p->ClientRect(px, py);
    r = Intersect(r, {px, py, px + p->Width, py + p->Height});
  }
  return Intersect(r, {0, 0, c.window().Width, c.window().Height});
}

// What is kept per window between frames. The uploaded image is a copy of what the texture holds,
// for Upload to compare with; placed and title serve the main window alone.
struct WindowGl {
  GLuint tex = 0;
  Image uploaded;
  bool placed = false;
  std::string title;
};
// Keyed by window id rather than by pointer. DrawFrame drops the entries whose id no longer
// resolves and deletes their textures first.
std::map<uint64_t, WindowGl> gl_windows;

ImGuiMouseCursor CursorOf(MousePointer p) {
  switch (p) {
    case MousePointer::kIBeam: return ImGuiMouseCursor_TextInput;
    case MousePointer::kSizeNS: return ImGuiMouseCursor_ResizeNS;
    case MousePointer::kSizeWE: return ImGuiMouseCursor_ResizeEW;
    case MousePointer::kHand: return ImGuiMouseCursor_Hand;
    // ImGui has no crosshair among its cursors, so the four-way arrow stands in.
    case MousePointer::kCross: return ImGuiMouseCursor_ResizeAll;
    default: return ImGuiMouseCursor_Arrow;
  }
}

// Combines the held buttons into one mask, as move events report them; press and release events
// name a single button.
int HeldMask(const ImGuiIO& io) {
  return (io.MouseDown[0] ? sys::kLeftButton : 0) | (io.MouseDown[1] ? sys::kRightButton : 0) |
         (io.MouseDown[2] ? sys::kMiddleButton : 0);
}

// Lays one invisible item and posts at most one event for it per frame. Positions are relative to
// min, and since ImGui keeps a pressed item active until release, a drag can report negative
// positions or ones beyond the size. It has to run between ImGui::Begin and End.
void PointerItem(Control& c, const char* id, ImVec2 min, ImVec2 size) {
  ImGui::SetCursorScreenPos(min);
  ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                       ImGuiButtonFlags_MouseButtonMiddle);
  ImGuiIO& io = ImGui::GetIO();
  UiEvent e;
  e.control = c.id();
  e.x = io.MousePos.x - min.x;
  e.y = io.MousePos.y - min.y;
  // ImGui is given no keys, so the modifiers come from the window system.
  const SDL_Keymod mod = SDL_GetModState();
  e.shift = (mod & KMOD_SHIFT ? sys::kShiftMask : 0) | (mod & KMOD_CTRL ? sys::kCtrlMask : 0) |
            (mod & KMOD_ALT ? sys::kAltMask : 0);
  const bool moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
  // The tests run in order of weight: a press in a frame where the pointer also moved is sent as a
  // press alone, with the new position.
  if (ImGui::IsItemActivated()) {
    e.type = UiEvent::Type::kMouseDown;
    // If several buttons go down in the same frame, right wins over middle and middle over left.
    e.button = io.MouseClicked[1] ? sys::kRightButton : io.MouseClicked[2] ? sys::kMiddleButton : sys::kLeftButton;
    PostInput(e);
  } else if (ImGui::IsItemActive() && moved) {
    e.type = UiEvent::Type::kMouseMove;
    e.button = HeldMask(io);
    PostInput(e);
  } else if (ImGui::IsItemDeactivated()) {
    e.type = UiEvent::Type::kMouseUp;
    e.button = io.MouseReleased[1] ? sys::kRightButton : io.MouseReleased[2] ? sys::kMiddleButton : sys::kLeftButton;
    PostInput(e);
  } else if (ImGui::IsItemHovered() && moved && !ImGui::IsAnyItemActive()) {
    e.type = UiEvent::Type::kMouseMove;
    e.button = 0;
    PostInput(e);
  }
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(CursorOf(c.Pointer));
}

// Fixes where the window's client area lies on screen. The main window takes on the display's size
// at the origin; the others keep their size and are placed by their outer corner.
void Place(Window& w, int dw, int dh) {
  WindowGl& g = gl_windows[w.id()];
  draw::Display& d = draw::Display::Get();
  if (w.IsMain) {
    // Done on the first frame alone, so the user can move or resize the window afterwards.
    if (!g.placed && w.State == WindowState::kMaximized && !d.full_screen()) {
      SDL_Rect r;
      int index = SDL_GetWindowDisplayIndex(d.window());
      // Usable bounds leave out task bars and docks; the full display bounds are the fallback. SDL
      // gives a negative index on failure, hence the clamp to display 0.
      if (SDL_GetDisplayUsableBounds(std::max(0, index), &r) != 0 || r.w <= 0)
        SDL_GetDisplayBounds(std::max(0, index), &r);
      if (r.w > 0 && r.h > 0) {
        SDL_SetWindowPosition(d.window(), r.x, r.y);
        SDL_SetWindowSize(d.window(), r.w, r.h);
      }
    }
    g.placed = true;
    // Compared first, so the window system is not asked to set the same title each frame.
    if (g.title != w.Caption) {
      g.title = w.Caption;
      SDL_SetWindowTitle(d.window(), AnsiToUtf8(w.Caption).c_str());
    }
    w.Width = dw;
    w.Height = dh;
    w.PlaceOnScreen(0, 0);
    return;
  }
  int ow = 0, oh = 0;
  OuterSize(w, ow, oh);
  const int b = w.Border == WindowBorder::kNone ? 0 : kBorder;
  int x0 = w.Left, y0 = w.Top;
  // Worked out anew on each call, so Left and Top have no effect while this is set. A window with
  // an outer width of 404 on a 1024-pixel display starts at 310, and its client area at 312 with a
  // border.
  if (w.CentreOnScreen) {
    x0 = (dw - ow) / 2;
    y0 = (dh - oh) / 2;
  }
  // PlaceOnScreen receives the client corner, so border and caption are added here and taken off
  // again in DrawWindowItems.
  w.PlaceOnScreen(x0 + b, y0 + b + w.CaptionHeight());
}

// Brings the window's texture up to date with img. The GL context must be current.
void Upload(WindowGl& g, const Image& img) {
  if (!g.tex) {
    glGenTextures(1, &g.tex);
    glBindTexture(GL_TEXTURE_2D, g.tex);
    // Nearest sampling keeps text and one-pixel edges sharp.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A new texture has no content, so the remembered image is emptied to make the comparison
    // below fail and force an upload.
    g.uploaded = Image();
  }
  // Comparing the pixels costs a pass over the image, but spares the transfer to the GPU for a
  // window that did not change.
  if (g.uploaded.width == img.width && g.uploaded.height == img.height && g.uploaded.pixels == img.pixels) return;
  glBindTexture(GL_TEXTURE_2D, g.tex);
  // Unpack settings are global GL state that other drawing may have altered; a row length of 0
  // means the rows follow each other without a gap.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, img.pixels.data());
  g.uploaded = img;
}

// Place must come first, because it sets the main window's size, which RenderWindow draws at, and
// the screen origin used below. The picture is then laid down, host textures over it, and the hit
// items last.
void DrawWindowItems(Window& w, int dw, int dh) {
  Place(w, dw, dh);
  Image img = RenderWindow(w);
  WindowGl& g = gl_windows[w.id()];
  Upload(g, img);
  int ow = img.width, oh = img.height;
  const int b = w.IsMain || w.Border == WindowBorder::kNone ? 0 : kBorder;
  const int cap = w.IsMain ? 0 : w.CaptionHeight();
  // Takes off the border and caption that Place added, giving the outer corner where the composed
  // image begins.
  const float x0 = float(w.ScreenLeft() - b), y0 = float(w.ScreenTop() - b - cap);
  const int shadow = w.DropShadow ? 8 : 0;
  ImGui::SetNextWindowPos(ImVec2(x0, y0));
  // ImGui clips drawing to its window, so the window is enlarged to hold the shadow.
  ImGui::SetNextWindowSize(ImVec2(float(ow + shadow), float(oh + shadow)));
  // Focus brings an ImGui window to the front, so the order of the list becomes the stacking order
  // and the last window ends on top.
  ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const std::string wid = "##qvw" + std::to_string(w.id());
  ImGui::Begin(wid.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (shadow) {
    // Only beyond the right and lower edges: a see-through window shows no shadow through it.
    for (int k = 1; k <= shadow; ++k) {
      // The shadow fades outward: with 8 steps the alpha is 110 at k = 1 and 110 * 1 / 8 = 13 at k
      // = 8.
      const ImU32 col = IM_COL32(0, 0, 0, 110 * (shadow - k + 1) / shadow);
      dl->AddRectFilled(ImVec2(x0 + ow + k - 1, y0 + k + 3), ImVec2(x0 + ow + k, y0 + oh + k), col);
      dl->AddRectFilled(ImVec2(x0 + k + 3, y0 + oh + k - 1), ImVec2(x0 + ow + k - 1, y0 + oh + k), col);
    }
  }
  // Opacity counts for borderless windows alone; a value of 128 gives an alpha of about 0.5.
  const float alpha = w.Border == WindowBorder::kNone ? std::clamp(w.Opacity, 0, 255) / 255.0f : 1.0f;
  dl->AddImage(ImTextureID(intptr_t(g.tex)), ImVec2(x0, y0), ImVec2(x0 + ow, y0 + oh), ImVec2(0, 0), ImVec2(1, 1),
               ImGui::GetColorU32(ImVec4(1, 1, 1, alpha)));
  const float cx = float(w.ScreenLeft()), cy = float(w.ScreenTop());
  // Views rendered by another layer, straight from their textures.
  for (auto& up : w.controls()) {
    Control& c = *up;
    // These textures go over the finished window image, so they cover whatever was composed in the
    // same place.
    if (c.kind() != Kind::kHostArea || !c.EffectivelyVisible()) continue;
    auto& a = static_cast<HostArea&>(c);
    if (!a.Texture) continue;
    unsigned tex = a.Texture();
    if (!tex) continue;
    Rect r = VisibleRect(c);
    if (r.Empty()) continue;
    int ax = 0, ay = 0;
    c.ClientRect(ax, ay);
    // Only the visible part of the texture is used. The v axis is turned over because GL puts the
    // first row at the bottom: with a height of 100 and the top 25 rows hidden, v runs from 0.75
    // down to 0.
    float u0 = float(r.l - ax) / c.Width, u1 = float(r.r - ax) / c.Width;
    float v0 = 1 - float(r.t - ay) / c.Height, v1 = 1 - float(r.b - ay) / c.Height;
    dl->AddImage(ImTextureID(intptr_t(tex)), ImVec2(cx + r.l, cy + r.t), ImVec2(cx + r.r, cy + r.b), ImVec2(u0, v0),
                 ImVec2(u1, v1));
  }
  // Hit items, topmost first: the first item under the pointer takes it.
  const auto& cs = w.controls();
  // Dropped lists are painted over the other controls, so their items have to come before those of
  // the controls beneath.
  for (auto& up : cs) {
    if (up->kind() != Kind::kComboBox || !up->EffectivelyVisible()) continue;
    auto& combo = static_cast<ComboBox&>(*up);
    if (!combo.dropped()) continue;
    int ax = 0, ay = 0;
    combo.ClientRect(ax, ay);
    // The same row count as in RenderWindow, so that the hit area matches the picture. An empty
    // list still gets one row.
    const int rows = std::min(combo.DropRows, std::max(1, combo.ListCount()));
    std::string id = "##d" + std::to_string(combo.id());
    // One item covers the box and its list together, so an event with y at or past the combo's
    // Height belongs to the list. Like the painted list, it is not clipped to the containers.
    PointerItem(combo, id.c_str(), ImVec2(cx + ax, cy + ay),
                ImVec2(float(combo.Width), float(combo.Height + rows * ListRowHeight(combo) + 2)));
  }
  // Later controls are painted over earlier ones, so the walk goes backwards to offer the topmost
  // first.
  for (auto it = cs.rbegin(); it != cs.rend(); ++it) {
    Control& c = **it;
    if (c.kind() == Kind::kTimer || !c.EffectivelyVisible()) continue;
    Rect r = VisibleRect(c);
    if (r.Empty()) continue;
    int ax = 0, ay = 0;
    c.ClientRect(ax, ay);
    std::string id = "##c" + std::to_string(c.id());
    // The item covers the visible part; positions stay the control's own.
    ImGui::SetCursorScreenPos(ImVec2(cx + r.l, cy + r.t));
    // ImGui tests the pointer against the clip rectangle too, so the part hidden by a container
    // does not react although the item has the control's full size.
    ImGui::PushClipRect(ImVec2(cx + r.l, cy + r.t), ImVec2(cx + r.r, cy + r.b), true);
    PointerItem(c, id.c_str(), ImVec2(cx + ax, cy + ay), ImVec2(float(c.Width), float(c.Height)));
    ImGui::PopClipRect();
  }
  if (!w.IsMain && w.ControlBox && w.Border != WindowBorder::kNone) {
    const float bs = float(cap - 6);
    // The same size and position as the cross that RenderWindow paints; the two must change
    // together.
    ImVec2 p(x0 + ow - b - bs - 3, y0 + b + 3);
    ImGui::SetCursorScreenPos(p);
    std::string id = "##x" + std::to_string(w.id());
    ImGui::InvisibleButton(id.c_str(), ImVec2(bs, bs));
    // Closes on release while the pointer is still over the button, so dragging off it before
    // letting go cancels.
    if (ImGui::IsItemDeactivated() && ImGui::IsItemHovered()) {
      UiEvent e;
      e.type = UiEvent::Type::kClose;
      e.control = w.id();
      PostInput(e);
    }
  }
  // The window's own item comes last and takes the pointer wherever no control did.
  PointerItem(w, ("##b" + std::to_string(w.id())).c_str(), ImVec2(cx, cy), ImVec2(float(w.Width), float(w.Height)));
  ImGui::End();
  ImGui::PopStyleVar(4);
}

// Runs one complete ImGui frame, with the list given from bottom to top. The pointer is written
// after the backends' NewFrame, which set their own values, and before ImGui::NewFrame, which
// reads them.
void ImGuiWindows(const std::vector<Window*>& list, int dw, int dh) {
  Layer& l = Layer::Get();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
  // The layer's pointer, not the backend's reading of the system pointer.
  PointerState& p = l.pointer;
  // ImGui takes -FLT_MAX as having no mouse, so nothing is hovered while the layer's position is
  // negative.
  io.MousePos = p.x >= 0 ? ImVec2(p.x, p.y) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int b = 0; b < 3; ++b) {
    // A latched button counts as down for one frame, so a click pressed and released between two
    // frames is still seen. Clearing it lets the next frame see the release.
    io.MouseDown[b] = p.down[b] || p.latched[b];
    p.latched[b] = false;
  }
  ImGui::NewFrame();
  for (Window* w : list) DrawWindowItems(*w, dw, dh);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

// Splits the text the way DrawControl shows it, masked if need be, and TextBoxMaxScrollBack counts
// the same lines. Without a usable font, lines break at line breaks alone.
std::vector<std::string> TextBoxLines(const TextBox& t) {
  std::string shown = t.PasswordChar ? std::string(t.Text().size(), t.PasswordChar) : t.Text();
  // Six pixels go to the margins and 16 to the scroll bar when there is one, the same width
  // DrawControl gives it.
  const int width = t.Width - 6 - (t.VerticalScrollBar ? 16 : 0);
  std::shared_ptr<draw::Font> font;
  try {
    font = FontFor(t.FontName, t.FontSize, t.FontBold, t.FontItalic);
  } catch (const std::exception&) {
  }
  std::vector<std::string> lines;
  std::string cur;
  for (char ch : shown) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      lines.push_back(cur);
      cur.clear();
      continue;
    }
    cur += ch;
    // Unlike TextIn, this also breaks inside a word: if "abcdef" becomes too wide at the f, the
    // lines are "abcde" and "f". The size test leaves at least one character per line however
    // narrow the box is.
    if (font && font->TextWidth(cur) > width && cur.size() > 1) {
      size_t sp = cur.rfind(' ');
      std::string rest = sp == std::string::npos ? cur.substr(cur.size() - 1) : cur.substr(sp + 1);
      cur.resize(sp == std::string::npos ? cur.size() - 1 : sp);
      lines.push_back(cur);
      cur = rest;
    }
  }
  // Pushed even when empty, so the result has at least one line.
  lines.push_back(cur);
  return lines;
}

int TextBoxMaxScrollBack(const TextBox& t) {
  int lh = 14;
  try {
    lh = std::max(1, FontFor(t.FontName, t.FontSize, t.FontBold, t.FontItalic)->cell_height());
  } catch (const std::exception&) {
  }
  // The same sum as in DrawControl, with 4 pixels for the edges. If 40 lines meet 10 rows, the
  // text can go back by 30; if it fits, by 0.
  const int rows = std::max(1, (t.Height - 4) / lh);
  return std::max(0, int(TextBoxLines(t).size()) - rows);
}

// One pixel of spacing is added to the font's cell. The result is never below 1, since DrawControl
// divides by it, and 14 serves when the font cannot be opened.
int ListRowHeight(const ListControl& l) {
  try {
    return std::max(1, FontFor(l.FontName, l.FontSize, l.FontBold, l.FontItalic)->cell_height() + 1);
  } catch (const std::exception&) {
    return 14;
  }
}

// Results run along the bar's length. A horizontal bar 200 long and 16 high has arrows of 16, a
// track of 168 and a thumb of 16; halfway through its range the thumb starts at 16 + 0.5 * 152 =
// 92.
void ScrollGeometry(const ScrollBar& s, int& arrow, int& thumb_pos, int& thumb_size) {
  const int len = s.vertical() ? s.Height : s.Width;
  const int across = s.vertical() ? s.Width : s.Height;
  // Limiting the arrows to a third leaves a track on short bars: a length of 30 with 16 across
  // gives arrows of 10, a track of 10 and a thumb that fills it.
  arrow = std::max(0, std::min(across, len / 3));
  const int track = std::max(0, len - 2 * arrow);
  thumb_size = std::min(track, std::max(8, across));
  const int lo = std::min(s.Min(), s.Max()), hi = std::max(s.Min(), s.Max());
  // A range without extent puts the thumb at the start instead of dividing by zero. The value is
  // not clamped here, so it must lie within the range to keep the thumb on the track.
  double f = hi == lo ? 0 : double(s.Value() - lo) / (hi - lo);
  // With Max below Min the direction turns, so Min stays at the top or left: for Min 10, Max 0 and
  // Value 10, f goes from 1 to 0.
  if (s.Max() < s.Min()) f = 1 - f;
  thumb_pos = arrow + int(std::lround(f * (track - thumb_size)));
}

// Size including the frame. A bordered window of 300 by 200 with a caption of 20 measures 304 by
// 224; the main window and borderless ones have no frame to add.
void OuterSize(const Window& w, int& width, int& height) {
  if (w.IsMain || w.Border == WindowBorder::kNone) {
    width = w.Width;
    height = w.Height;
    return;
  }
  width = w.Width + 2 * kBorder;
  height = w.Height + 2 * kBorder + w.CaptionHeight();
}

// Composes back to front: frame colour, caption, the window's surface, the controls in list order,
// then the dropped lists. Where the surface is empty or too small, the frame colour shows.
Image RenderWindow(Window& w) {
  int ow = 0, oh = 0;
  OuterSize(w, ow, oh);
  Canvas out(std::max(0, ow), std::max(0, oh), draw::PixelOf(kFrameColour));
  const bool chrome = !w.IsMain && w.Border != WindowBorder::kNone;
  const int b = chrome ? kBorder : 0, cap = chrome ? w.CaptionHeight() : 0;
  if (chrome) {
    const bool active = ActiveWindow() == &w;
    out.FillRect(b, b, ow - b, b + cap, active ? kCaptionActive : kCaptionInactive);
    out.FillRect(b, b + cap - 1, ow - b, b + cap, RGB(10, 20, 40));
    out.SelectFont(FontFor("Tahoma", w.Border == WindowBorder::kFixedToolWindow ? 8.0f : 8.25f, true, false));
    out.SetTextColor(kCaptionText);
    out.SetBkMode(draw::BkMode::kTransparent);
    out.TextOut(b + 6, b + (cap - out.TextHeight()) / 2, w.Caption);
    if (w.ControlBox) {
      const int bs = cap - 6, x = ow - b - bs - 3, y = b + 3;
      out.FillRect(x, y, x + bs, y + bs, RGB(180, 50, 40));
      // Each pass adds one row to both strokes of the cross, one moving right and the other left,
      // each two pixels wide.
      for (int k = 3; k < bs - 3; ++k) {
        out.FillRect(x + k, y + k, x + k + 2, y + k + 1, kLight);
        out.FillRect(x + bs - k - 2, y + k, x + bs - k, y + k + 1, kLight);
      }
    }
  }
  const int ox = b, oy = b + cap;
  Image client = w.surface().Shown();
  if (!client.Empty()) {
    Canvas src{std::move(client)};
    out.BitBlt(ox, oy, src.width(), src.height(), src, 0, 0);
  }
  // Dropped lists are gathered and painted after the loop, as controls later in the order would
  // otherwise cover them.
  std::vector<ComboBox*> dropped;
  for (auto& up : w.controls()) {
    Control& c = *up;
    if (c.kind() == Kind::kTimer || !c.EffectivelyVisible() || c.Width <= 0 || c.Height <= 0) continue;
    Rect r = VisibleRect(c);
    if (r.Empty()) continue;
    int ax = 0, ay = 0;
    c.ClientRect(ax, ay);
    // What lies under the control first, so see-through parts show it.
    Canvas dc(c.Width, c.Height);
    dc.BitBlt(0, 0, c.Width, c.Height, out, ox + ax, oy + ay);
    try {
      DrawControl(dc, c);
    } catch (const std::exception&) {
      // A face that cannot be opened leaves the control without its text.
    }
    // Copies back the visible part alone. For a control at ax = -10 the visible part starts at 0,
    // so reading begins at column 10 of its canvas.
    out.BitBlt(ox + r.l, oy + r.t, r.r - r.l, r.b - r.t, dc, r.l - ax, r.t - ay);
    if (c.kind() == Kind::kComboBox && static_cast<ComboBox&>(c).dropped()) dropped.push_back(static_cast<ComboBox*>(&c));
  }
  for (ComboBox* combo : dropped) {
    int ax = 0, ay = 0;
    combo->ClientRect(ax, ay);
    const int rh = ListRowHeight(*combo);
    const int rows = std::min(combo->DropRows, std::max(1, combo->ListCount()));
    // The two extra pixels are the border above and below, which is why the rows start at y = 1.
    Canvas dc(combo->Width, rows * rh + 2, draw::PixelOf(kLight));
    Box(dc, 0, 0, dc.width(), dc.height(), RGB(0, 0, 0));
    DrawListRows(dc, *combo, combo->TopIndex, rows, 1, combo->Width);
    // Placed right below the box without clipping to its containers; the edge of the window image
    // still cuts it off.
    out.BitBlt(ox + ax, oy + ay + combo->Height, dc.width(), dc.height(), dc, 0, 0);
  }
  return out.image();
}

// The order counts: ImGui is set up only once the layer is installed and the display is open.
bool CanDraw() {
  Layer& l = Layer::Get();
  return l.installed && draw::Display::Get().is_open() && draw::EnsureImGui();
}

// Draws one frame: clears out old textures, builds the list from bottom to top, then has the
// display call ImGuiWindows through an overlay drawer.
void DrawFrame() {
  if (!CanDraw()) return;
  Layer& l = Layer::Get();
  draw::Display& d = draw::Display::Get();
  // Deleting textures below needs the GL context to be current.
  d.MakeCurrent();
  // Textures of windows that are gone.
  for (auto it = gl_windows.begin(); it != gl_windows.end();) {
    if (!l.Resolve(it->first)) {
      if (it->second.tex) glDeleteTextures(1, &it->second.tex);
      it = gl_windows.erase(it);
    } else {
      ++it;
    }
  }
  // In full screen the modal windows alone are laid over the display's own picture through Redraw.
  // Otherwise an empty picture is composed as the base and swapped in here.
  const bool over_owner = d.full_screen();
  std::vector<Window*> list;
  if (over_owner) {
    list = l.modal_stack;
  } else {
    for (Window* w : l.shown)
      if (std::find(l.modal_stack.begin(), l.modal_stack.end(), w) == l.modal_stack.end()) list.push_back(w);
    // The main window lies under every other window.
    std::stable_partition(list.begin(), list.end(), [](Window* w) { return w->IsMain; });
    // Modal windows were left out above and are added last, so they lie on top in stack order.
    for (Window* w : l.modal_stack)
      if (w->Shown()) list.push_back(w);
  }
  if (!over_owner) d.Show();
  // The drawer refers to the local list, so it must be removed before this function returns.
  int id = d.AddOverlayDrawer([&](int dw, int dh) { ImGuiWindows(list, dw, dh); });
  if (over_owner) {
    d.Redraw();
  } else {
    d.Compose(0, nullptr, Image());
    d.Swap();
  }
  d.RemoveOverlayDrawer(id);
  ++l.frames;
}

// Forgets held buttons and keys. The layer's pointer is reset along with ImGui's state, because
// ImGuiWindows copies it over on each frame and would bring the old buttons back.
void ClearImGuiInput() {
  Layer& l = Layer::Get();
  l.pointer = PointerState{};
  // The layer's part is reset even before ImGui has a context; GetIO needs one.
  if (!ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  for (bool& b : io.MouseDown) b = false;
  for (bool& k : io.KeysDown) k = false;
  io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
  // Releases the item that was held, so it does not go on capturing the pointer.
  ImGui::ClearActiveID();
}

}  // namespace qv::ui
