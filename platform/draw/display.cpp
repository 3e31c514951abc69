/*
 * Owns the game's window and its OpenGL 3.3 context, and shows a 3D frame with a 2D overlay over
 * it, scaled to the window with its proportions kept. Open has to succeed before anything can be
 * drawn. Compose records the frame, brings the overlay texture up to date and draws both into the
 * back buffer; Swap then presents it. Redraw repeats the last composition without new input, using
 * the state held in Gl. The logical size ties it together: the same fit that places the picture
 * also turns mouse positions back into picture coordinates.
 */
#include "platform/draw/display.h"

// Has to stand before the GL headers: glext.h declares the newer functions' prototypes only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <map>

#include "platform/draw/screen.h"
#include "platform/sys/cursor.h"
#include "platform/sys/events.h"

namespace qv::draw {

namespace {
// Columns x0 up to, but not including, x1. The default is an empty range, which DrawLast skips.
struct OverlayBand {
  int x0 = 0, x1 = 0;
};
}  // namespace

// All state tied to the GL context, made in InitGl and deleted in Close. A null gl_ therefore
// means there is nothing to draw with, and the drawing methods test for it.
struct Display::Gl {
  GLuint program = 0;
  GLuint vao = 0;
  GLuint overlay_tex = 0;
  GLuint frame_tex = 0;  // upload of a frame given as a picture
  GLint u_rect = -1, u_uv = -1, u_opaque = -1, u_tex = -1;
  // The overlay as the texture holds it, and per band of rows the columns that are not wholly
  // see-through (x0 >= x1: none): only what changed is uploaded, and only what shows is blended.
  Image uploaded;
  std::vector<OverlayBand> bands;
  // What the last Compose drew, so that Redraw can draw it again.
  GLuint last_frame = 0;
  // Set when the frame came as a picture, whose first row is the top one. A frame given as a
  // texture has its bottom row first, as GL renders it.
  bool last_frame_flipped = false;
  bool have_overlay = false;
  // Ordered by id, and ids rise, so drawers run in the order they were added.
  std::map<int, OverlayDrawer> drawers;
};

namespace {

// The corners come from gl_VertexID alone: vertices 0 to 3 give (0,0), (1,0), (0,1) and (1,1), a
// triangle strip covering rect. No vertex buffer is needed, though the core profile still wants a
// vertex array bound.
const char* kVertex = R"(#version 330 core
uniform vec4 rect;
uniform vec4 uvrect;
out vec2 uv;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  gl_Position = vec4(mix(rect.xy, rect.zw, c), 0.0, 1.0);
  uv = mix(uvrect.xy, uvrect.zw, c);
}
)";
// With opaque set to 1 the texture's alpha is ignored, so whatever a frame left in its alpha
// channel has no effect.
const char* kFragment = R"(#version 330 core
uniform sampler2D tex;
uniform int opaque;
in vec2 uv;
out vec4 colour;
void main() {
  vec4 c = texture(tex, uv);
  colour = opaque == 1 ? vec4(c.rgb, 1.0) : c;
}
)";

// A shader name is returned even after a failure; success is judged by error staying empty. If
// both shaders fail, the later message replaces the earlier one.
GLuint Compile(GLenum type, const char* text, std::string& error) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string("shader: ") + log;
  }
  return s;
}

GLuint NewTexture() {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // GL's default minifying filter expects mipmaps, and a texture with only its base level would
  // then count as incomplete. Nearest filtering also keeps the overlay's pixels from smearing into
  // see-through neighbours.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

// UploadChanges and DrawLast both derive a band's rows from this value. An overlay of 600 rows has
// 38 bands, the last one with 8 rows.
constexpr int kBandRows = 16;

// The columns of rows [y0, y1) holding a pixel that is not wholly see-through.
void ShownColumns(const Image& img, int y0, int y1, int& x0, int& x1) {
  // Starts as an inverted, empty range that each row can only widen. The scans stop at the limits
  // found so far, so if one row gave 5 to 10, a later row is examined only left of 5 and from 10
  // on.
  x0 = img.width;
  x1 = 0;
  for (int y = y0; y < y1; ++y) {
    const uint32_t* row = img.pixels.data() + size_t(y) * img.width;
    int a = 0;
    while (a < x0 && (row[a] >> 24) == 0) ++a;
    if (a == img.width) continue;
    int b = img.width;
    while (b > x1 && (row[b - 1] >> 24) == 0) --b;
    x0 = std::min(x0, a);
    x1 = std::max(x1, b);
  }
}

// Uploads what differs between the overlay and the texture's copy of it, band by band.
void UploadChanges(GLuint tex, const Image& img, Image& uploaded, std::vector<OverlayBand>& bands);

// Defines the texture's storage afresh, so the picture may differ in size from the one before.
void Upload(GLuint tex, const Image& img) {
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // 0xAARRGGBB words are B, G, R, A bytes in memory.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, img.pixels.data());
}

}  // namespace

Display& Display::Get() {
  static Display d;
  return d;
}

bool Display::Open(const std::string& title, int width, int height) {
  // A second call while the window is open changes nothing, and its title and size are ignored.
  if (window_) return true;
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error_ = SDL_GetError();
    return false;
  }
  // SDL reads these attributes when the window and context are created, so they have to be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!window_) {
    error_ = SDL_GetError();
    return false;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    error_ = SDL_GetError();
    // With window_ null again, a later Open starts from the beginning instead of reporting
    // success.
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return false;
  }
  SDL_GL_MakeCurrent(window_, context_);
  // Interval 0 makes a swap return without waiting for the display's vertical retrace.
  SDL_GL_SetSwapInterval(0);
  logical_w_ = width;
  logical_h_ = height;
  if (!InitGl()) {
    // Close copes with a half-built Gl, as GL ignores deletion of the name 0. It leaves error_
    // alone, so the reason for the failure survives.
    Close();
    return false;
  }
  sys::SetMouseMapper([](int& x, int& y) { Display::Get().WindowToLogical(x, y); });
  // Outside a race "the screen" is the desktop the window lives on.
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) SetScreen({desktop.w, desktop.h});
  return true;
}

bool Display::InitGl() {
  gl_ = new Gl();
  std::string err;
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertex, err);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragment, err);
  gl_->program = glCreateProgram();
  glAttachShader(gl_->program, vs);
  glAttachShader(gl_->program, fs);
  glLinkProgram(gl_->program);
  // The shaders are still attached, so GL only marks them here and frees them together with the
  // program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(gl_->program, GL_LINK_STATUS, &ok);
  if (!ok || !err.empty()) {
    error_ = err.empty() ? "shader link failed" : err;
    return false;
  }
  gl_->u_rect = glGetUniformLocation(gl_->program, "rect");
  gl_->u_uv = glGetUniformLocation(gl_->program, "uvrect");
  gl_->u_opaque = glGetUniformLocation(gl_->program, "opaque");
  gl_->u_tex = glGetUniformLocation(gl_->program, "tex");
  glGenVertexArrays(1, &gl_->vao);
  gl_->overlay_tex = NewTexture();
  gl_->frame_tex = NewTexture();
  return true;
}

// The order matters: GL objects go while their context is current, then the context, then the
// window. Every handle is set to null, so a second call finds nothing to release. Deleting gl_
// also drops the registered drawers; a frame texture passed in by a caller is not deleted here.
void Display::Close() {
  if (gl_ && context_) {
    MakeCurrent();
    glDeleteTextures(1, &gl_->overlay_tex);
    glDeleteTextures(1, &gl_->frame_tex);
    glDeleteVertexArrays(1, &gl_->vao);
    glDeleteProgram(gl_->program);
  }
  delete gl_;
  gl_ = nullptr;
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  context_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  full_screen_ = false;
  sys::SetMouseMapper(nullptr);
}

// GL calls act on whatever context is current in the thread, and other code may have switched it
// since the last frame.
void Display::MakeCurrent() {
  if (window_ && context_) SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
}

void Display::Show() {
  if (window_) SDL_ShowWindow(window_);
}

void Display::EnterFullScreen(int w, int h) {
  // The logical size is recorded even without a window, since it describes the picture and not the
  // screen.
  logical_w_ = w;
  logical_h_ = h;
  if (!window_) return;
  SDL_ShowWindow(window_);
  // This mode keeps the desktop's resolution; a smaller picture is scaled up by FitInto when
  // drawn.
  SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_RaiseWindow(window_);
  full_screen_ = true;
  // The window system answers with the new size a little later; the first frame of the race
  // must already fill the screen.
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(window_), &desktop) == 0) {
    // The wait ends after a second at the latest, in case the window never reaches the desktop's
    // size.
    uint32_t until = SDL_GetTicks() + 1000;
    int ww = 0, wh = 0;
    for (;;) {
      // SDL learns the new size from window events, so without pumping the loop would read the old
      // size until the time ran out.
      SDL_PumpEvents();
      SDL_GetWindowSize(window_, &ww, &wh);
      if ((ww == desktop.w && wh == desktop.h) || SDL_TICKS_PASSED(SDL_GetTicks(), until)) break;
      SDL_Delay(2);
    }
  }
}

void Display::LeaveFullScreen() {
  if (window_ && full_screen_) {
    SDL_SetWindowFullscreen(window_, 0);
    SDL_PumpEvents();
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // From here the logical size is the window's own, as read after one pump of events.
    logical_w_ = w;
    logical_h_ = h;
  }
  full_screen_ = false;
  sys::EnsureCursorShown();
}

namespace {
struct Fit {
  int x, y, w, h;
};
// The largest rectangle of the logical proportions that fits, centred. A 640x480 picture in
// 1920x1080 scales by min(3, 2.25) = 2.25 to 1440x1080, with 240 columns left free on either side.
// Without a usable logical size the whole area is taken.
Fit FitInto(int dw, int dh, int lw, int lh) {
  if (lw <= 0 || lh <= 0) return {0, 0, dw, dh};
  double s = std::min(double(dw) / lw, double(dh) / lh);
  int w = int(lw * s + 0.5), h = int(lh * s + 0.5);
  return {(dw - w) / 2, (dh - h) / 2, w, h};
}
}  // namespace

void Display::WindowToLogical(int& x, int& y) const {
  if (!window_) return;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  Fit f = FitInto(ww, wh, logical_w_, logical_h_);
  if (f.w <= 0 || f.h <= 0) return;
  // The inverse of the fit: in that 1920-wide window x = 960 becomes (960 - 240) * 640 / 1440 =
  // 320. Positions over the bars are clamped to the picture's edge, so x = 100 gives 0.
  x = std::clamp(int((x - f.x) * double(logical_w_) / f.w), 0, std::max(0, logical_w_ - 1));
  y = std::clamp(int((y - f.y) * double(logical_h_) / f.h), 0, std::max(0, logical_h_ - 1));
}

// Draws into the back buffer only; Swap makes it visible. A texture takes precedence over a
// picture, and with neither the background is black. The texture is remembered by name and not
// copied, so Redraw shows whatever it holds by then.
void Display::Compose(unsigned frame_texture, const Image* frame_image, const Image& overlay) {
  if (!gl_) return;
  MakeCurrent();
  gl_->last_frame = 0;
  if (frame_texture) {
    gl_->last_frame = frame_texture;
    gl_->last_frame_flipped = false;
  } else if (frame_image && !frame_image->Empty()) {
    Upload(gl_->frame_tex, *frame_image);
    gl_->last_frame = gl_->frame_tex;
    gl_->last_frame_flipped = true;
  }
  gl_->have_overlay = !overlay.Empty();
  if (gl_->have_overlay) UploadChanges(gl_->overlay_tex, overlay, gl_->uploaded, gl_->bands);
  DrawLast();
}

void Display::DrawLast() {
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  // Rendering of the 3D frame may have left another framebuffer, viewport or test switched on, so
  // what this drawing depends on is set again here.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, dw, dh);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  Fit f = FitInto(dw, dh, logical_w_, logical_h_);
  // GL reports a deleted name as no texture, and the frame is then replaced by the black clear.
  const bool frame = gl_->last_frame && glIsTexture(gl_->last_frame);
  // A frame that fills the window covers every pixel the clear would set.
  if (!frame || f.x > 0 || f.y > 0 || f.w < dw || f.h < dh) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The picture's rectangle in normalised device coordinates (y up).
  float x0 = 2.0f * f.x / dw - 1, x1 = 2.0f * (f.x + f.w) / dw - 1;
  // Window rows count downwards and device coordinates upwards, so y1 is the top edge and y0 the
  // bottom one.
  float y1 = 1 - 2.0f * f.y / dh, y0 = 1 - 2.0f * (f.y + f.h) / dh;
  glUseProgram(gl_->program);
  glBindVertexArray(gl_->vao);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(gl_->u_tex, 0);
  glUniform4f(gl_->u_rect, x0, y0, x1, y1);
  // A frame's texture may be gone by now (the race released its renderer before a message box).
  if (frame) {
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, gl_->last_frame);
    if (gl_->last_frame_flipped)
      glUniform4f(gl_->u_uv, 0, 1, 1, 0);
    else
      glUniform4f(gl_->u_uv, 0, 0, 1, 1);
    glUniform1i(gl_->u_opaque, 1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  if (gl_->have_overlay && gl_->uploaded.width > 0 && gl_->uploaded.height > 0) {
    glEnable(GL_BLEND);
    // Suits colours not premultiplied by alpha, which is how Canvas stores partly covered pixels.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, gl_->overlay_tex);
    glUniform1i(gl_->u_opaque, 0);
    // Each band's shown columns as their own quad, mapped as the whole picture would map them,
    // so that every window pixel samples the texel it would sample in one quad over all.
    const float ow = float(gl_->uploaded.width), oh = float(gl_->uploaded.height);
    for (size_t b = 0; b < gl_->bands.size(); ++b) {
      const OverlayBand& band = gl_->bands[b];
      if (band.x0 >= band.x1) continue;
      const int ry0 = int(b) * kBandRows, ry1 = std::min(gl_->uploaded.height, ry0 + kBandRows);
      const float u0 = float(band.x0) / ow, u1 = float(band.x1) / ow;
      const float vt = float(ry0) / oh, vb = float(ry1) / oh;
      // Positions and texture coordinates use the same fractions. In a 640-wide overlay a band
      // showing columns 160 to 320 covers 0.25 to 0.5 of the picture's width on screen and in the
      // texture. The v coordinate grows downwards, hence the subtraction from y1.
      glUniform4f(gl_->u_rect, x0 + (x1 - x0) * u0, y1 - (y1 - y0) * vb, x0 + (x1 - x0) * u1, y1 - (y1 - y0) * vt);
      glUniform4f(gl_->u_uv, u0, vb, u1, vt);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glDisable(GL_BLEND);
  }
  glBindVertexArray(0);
  glUseProgram(0);
  // The drawers come last, over frame and overlay, with blending off and no program or vertex
  // array bound. They get the drawable size in pixels, and run on every Redraw too.
  for (auto& [id, drawer] : gl_->drawers) drawer(dw, dh);
}

namespace {

void UploadChanges(GLuint tex, const Image& img, Image& uploaded, std::vector<OverlayBand>& bands) {
  glBindTexture(GL_TEXTURE_2D, tex);
  const int w = img.width, h = img.height;
  // Rounded up, so that a last, shorter band is counted.
  const int nbands = (h + kBandRows - 1) / kBandRows;
  // A new size needs new texture storage, and the old copy cannot be compared row by row, so
  // everything is uploaded and every band measured again.
  if (uploaded.width != w || uploaded.height != h) {
    Upload(tex, img);
    uploaded = img;
    bands.assign(size_t(nbands), {});
    for (int b = 0; b < nbands; ++b)
      ShownColumns(img, b * kBandRows, std::min(h, (b + 1) * kBandRows), bands[size_t(b)].x0, bands[size_t(b)].x1);
    return;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The rows of a partial upload lie a whole picture width apart in memory, which GL has to be
  // told.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
  for (int b = 0; b < nbands; ++b) {
    const int y0 = b * kBandRows, y1 = std::min(h, y0 + kBandRows);
    // Collects one column range covering all changes in the band. If only row 20 changed, in
    // columns 100 to 149, the upload is 50 columns by rows 16 to 31.
    int cx0 = w, cx1 = 0;
    for (int y = y0; y < y1; ++y) {
      const uint32_t* now = img.pixels.data() + size_t(y) * w;
      const uint32_t* was = uploaded.pixels.data() + size_t(y) * w;
      if (std::equal(now, now + w, was)) continue;
      int a = 0;
      while (a < cx0 && now[a] == was[a]) ++a;
      int e = w;
      while (e > cx1 && now[e - 1] == was[e - 1]) --e;
      cx0 = std::min(cx0, a);
      cx1 = std::max(cx1, e);
    }
    if (cx0 >= cx1) continue;
    // The copy has to follow the texture exactly, since the next call compares against it. A pixel
    // missed here could stay stale on screen.
    for (int y = y0; y < y1; ++y)
      std::copy_n(img.pixels.begin() + size_t(y) * w + cx0, cx1 - cx0, uploaded.pixels.begin() + size_t(y) * w + cx0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, cx0, y0, cx1 - cx0, y1 - y0, GL_BGRA, GL_UNSIGNED_BYTE,
                    img.pixels.data() + size_t(y0) * w + cx0);
    // Measured over the full width, not just the changed columns: clearing pixels can shrink the
    // shown range as well as drawing can widen it.
    ShownColumns(img, y0, y1, bands[size_t(b)].x0, bands[size_t(b)].x1);
  }
  // Back to GL's default, so that other uploads do not inherit this overlay's row length.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace

void Display::Swap() {
  if (!window_) return;
  // Read before the swap, because the back buffer's contents are undefined after it.
  if (capture_) captured_ = ReadBack();
  SDL_GL_SwapWindow(window_);
}

// Presents the last composition again, for instance after the window was uncovered. Nothing is
// uploaded, so changes made to the overlay since the last Compose do not show.
void Display::Redraw() {
  if (!gl_) return;
  MakeCurrent();
  DrawLast();
  Swap();
}

Image Display::ReadBack() const {
  if (!gl_) return {};
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  Image out(dw, dh);
  std::vector<uint32_t> rows(size_t(dw) * dh);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, dw, dh, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  // GL delivers the bottom row first and an Image starts with the top one: at 480 rows, row 0 is
  // taken from row 479.
  for (int y = 0; y < dh; ++y)
    std::copy_n(rows.begin() + size_t(dh - 1 - y) * dw, dw, out.pixels.begin() + size_t(y) * dw);
  return out;
}

// Returns 0 when no display is open, and the drawer is then not kept. Drawers live in gl_, so they
// have to be added again after a Close and a new Open.
int Display::AddOverlayDrawer(OverlayDrawer drawer) {
  if (!gl_) return 0;
  // The counter is not reset by Close, so an id from before cannot remove a drawer added later.
  int id = next_drawer_++;
  gl_->drawers.emplace(id, std::move(drawer));
  return id;
}

void Display::RemoveOverlayDrawer(int id) {
  // An unknown id, or a call after Close, does nothing.
  if (gl_) gl_->drawers.erase(id);
}

}  // namespace qv::draw
