// The OpenGL 3.3 core backend. It draws into the current context's render target; meshes and
// textures are copied into GL buffers on first use and again when they change.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/rm/device.h"
#include "platform/rm/render_backend.h"

namespace qv::rm {

// ---------------------------------------------------------------------------------------------
// Offscreen target

std::shared_ptr<OffscreenTarget> OffscreenTarget::Create(int width, int height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) throw Error(kErrInvalidCall, "Bad offscreen target size");
  if (!glGetString(GL_VERSION)) throw Error(kErrInvalidCall, "No GL context is current");
  std::shared_ptr<OffscreenTarget> t(new OffscreenTarget(width, height));
  glGenFramebuffers(1, &t->fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, t->fbo_);
  glGenTextures(1, &t->color_);
  glBindTexture(GL_TEXTURE_2D, t->color_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->color_, 0);
  glGenRenderbuffers(1, &t->depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, t->depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depth_);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) throw Error(kErrInvalidCall, "The offscreen framebuffer is incomplete");
  return t;
}

OffscreenTarget::~OffscreenTarget() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (color_) glDeleteTextures(1, &color_);
  if (depth_) glDeleteRenderbuffers(1, &depth_);
}

void OffscreenTarget::Bind() { glBindFramebuffer(GL_FRAMEBUFFER, fbo_); }

draw::Image OffscreenTarget::ReadPixels(int x, int y, int w, int h) {
  int x0 = std::clamp(x, 0, w_), y0 = std::clamp(y, 0, h_);
  int x1 = std::clamp(x + std::max(w, 0), 0, w_), y1 = std::clamp(y + std::max(h, 0), 0, h_);
  draw::Image img(x1 - x0, y1 - y0);
  if (img.Empty()) return img;
  std::vector<uint8_t> rgba(size_t(img.width) * size_t(img.height) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x0, h_ - y1, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (int row = 0; row < img.height; ++row) {
    const uint8_t* src = rgba.data() + size_t(img.height - 1 - row) * size_t(img.width) * 4;
    for (int col = 0; col < img.width; ++col, src += 4)
      img.At(col, row) = 0xFF000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | uint32_t(src[2]);
  }
  return img;
}

// ---------------------------------------------------------------------------------------------
// Backend

namespace {

constexpr int kMaxLights = 8;

// The lighting equation, per vertex in world space (Gouraud), for a face of colour C (or the
// texel, on a textured face) with material specular S, power p and emissive E:
//
//   diffuse  = A + sum over lights of  Lc * att * max(0, N.L)
//   specular = sum over lights of      Lc * att * S * max(0, N.H)^p      (only when p > 0, N.L > 0)
//   colour   = clamp(clamp(E + diffuse * C, 0, 1) + specular, 0, 1)
//
// A is the sum of the ambient lights. L points from the vertex to the light (against the light
// frame's Z axis for a directional light); H = normalize(L + V) with V the camera's backward
// axis (specular is not view dependent). A point light's att = 1 / (c + l d + q d^2), 0 beyond
// its range; a directional light's att is 1. E may be negative: it darkens. Lighting off
// (a quality without the light flag) gives diffuse 1, no specular, no emissive.
// Fog (linear on the eye depth z): f = clamp((end - z) / (end - start), 0, 1), and the final
// colour = f * colour + (1 - f) * fog colour.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aColor;

uniform mat4 uModel;
uniform mat3 uNormal;
uniform mat4 uView;
uniform vec4 uProj;          // x scale, y scale, z scale, z offset; w = camera z
uniform bool uLighting;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform int uLightType[8];   // 0 point, 1 directional
uniform vec3 uLightColor[8];
uniform vec3 uLightPos[8];
uniform vec3 uLightDir[8];
uniform vec4 uLightAtt[8];   // constant, linear, quadratic, range
uniform vec3 uViewBack;      // unit vector from the scene toward the camera
uniform vec4 uSpecular;      // the material's: rgb, power
uniform vec3 uEmissive;

out vec3 vDiffuse;
out vec3 vSpecular;
out vec3 vEmissive;
out vec4 vColor;
out vec2 vUV;
out float vEyeZ;

void main() {
  vec4 world = uModel * vec4(aPos, 1.0);
  vec4 eye = uView * world;
  gl_Position = vec4(eye.x * uProj.x, eye.y * uProj.y, eye.z * uProj.z + uProj.w, eye.z);
  vEyeZ = eye.z;
  vUV = aUV;
  vColor = aColor;
  if (!uLighting) {
    vDiffuse = vec3(1.0);
    vSpecular = vec3(0.0);
    vEmissive = vec3(0.0);
    return;
  }
  vec3 n = normalize(uNormal * aNormal);
  vec3 diffuse = uAmbient;
  vec3 spec = vec3(0.0);
  for (int i = 0; i < uLightCount; ++i) {
    vec3 l;
    float att = 1.0;
    if (uLightType[i] == 1) {
      l = -uLightDir[i];
    } else {
      vec3 d = uLightPos[i] - world.xyz;
      float dist = length(d);
      l = dist > 0.0 ? d / dist : vec3(0.0, 1.0, 0.0);
      float den = uLightAtt[i].x + uLightAtt[i].y * dist + uLightAtt[i].z * dist * dist;
      att = (dist > uLightAtt[i].w || den <= 0.0) ? 0.0 : 1.0 / den;
    }
    float ndl = max(dot(n, l), 0.0);
    diffuse += uLightColor[i] * att * ndl;
    if (uSpecular.w > 0.0 && ndl > 0.0) {
      vec3 h = normalize(l + uViewBack);
      spec += uLightColor[i] * att * uSpecular.rgb * pow(max(dot(n, h), 0.0), uSpecular.w);
    }
  }
  vDiffuse = diffuse;
  vSpecular = spec;
  vEmissive = uEmissive;
}
)";

const char* kFragmentShader = R"(#version 330 core
in vec3 vDiffuse;
in vec3 vSpecular;
in vec3 vEmissive;
in vec4 vColor;
in vec2 vUV;
in float vEyeZ;

uniform bool uTextured;
uniform sampler2D uTexture;
uniform bool uDecal;
uniform vec3 uDecalColor;
uniform bool uFlat;          // shadows: one colour, no lighting
uniform vec4 uFlatColor;
uniform bool uBlend;
uniform bool uFog;
uniform vec3 uFogColor;
uniform vec2 uFogRange;      // start, end

out vec4 fragColor;

void main() {
  vec4 c;
  if (uFlat) {
    c = uFlatColor;
  } else {
    vec4 base = vColor;
    if (uTextured) {
      // Transparency is decided on the unfiltered texel under the sample point.
      ivec2 size = textureSize(uTexture, 0);
      ivec2 texel = ivec2(floor(fract(vUV) * vec2(size)));
      texel = clamp(texel, ivec2(0), size - 1);
      vec3 raw = texelFetch(uTexture, texel, 0).rgb;
      if (uDecal && all(lessThan(abs(raw - uDecalColor), vec3(0.5 / 255.0)))) discard;
      vec4 t = texture(uTexture, vUV);
      base = vec4(t.rgb, vColor.a * t.a);
    }
    vec3 lit = clamp(vEmissive + vDiffuse * base.rgb, 0.0, 1.0);
    c = vec4(clamp(lit + vSpecular, 0.0, 1.0), base.a);
  }
  if (uFog) {
    float f = clamp((uFogRange.y - vEyeZ) / max(uFogRange.y - uFogRange.x, 1e-6), 0.0, 1.0);
    c.rgb = mix(uFogColor, c.rgb, f);
  }
  fragColor = vec4(c.rgb, uBlend ? c.a : 1.0);
}
)";

// The background picture: a quad over the viewport, texture v 0 at the top.
const char* kBackgroundVS = R"(#version 330 core
layout(location = 0) in vec2 aPos;
out vec2 vUV;
void main() {
  vUV = vec2(aPos.x * 0.5 + 0.5, 0.5 - aPos.y * 0.5);
  gl_Position = vec4(aPos, 0.0, 1.0);
}
)";
const char* kBackgroundFS = R"(#version 330 core
in vec2 vUV;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = vec4(texture(uTexture, vUV).rgb, 1.0); }
)";

struct GLVertex {
  float pos[3];
  float normal[3];
  float uv[2];
  uint8_t color[4];
};

struct CornerKey {
  uint32_t vertex;
  Vec3 normal;  // by value: coplanar neighbours with normals made here share corners too
  float u, v;
  uint32_t color;
  const Material* material;
  uint32_t run;
  bool operator==(const CornerKey& o) const {
    return vertex == o.vertex && std::memcmp(&normal, &o.normal, sizeof normal) == 0 && std::memcmp(&u, &o.u, sizeof u) == 0 && std::memcmp(&v, &o.v, sizeof v) == 0 &&
           color == o.color && material == o.material && run == o.run;
  }
};
struct CornerHash {
  size_t operator()(const CornerKey& k) const {
    uint32_t ub, vb, n[3];
    std::memcpy(&ub, &k.u, 4);
    std::memcpy(&vb, &k.v, 4);
    std::memcpy(n, &k.normal, 12);
    uint64_t h = k.vertex * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(n[0] ^ n[1] * 31u ^ n[2] * 961u) << 32 | k.run) * 0xC2B2AE3D27D4EB4Full;
    h ^= (uint64_t(ub) << 32 | vb) * 0x165667B19E3779F9ull;
    h ^= (uint64_t(k.color) ^ uint64_t(reinterpret_cast<uintptr_t>(k.material))) * 0x27D4EB2F165667C5ull;
    return size_t(h ^ (h >> 29));
  }
};

struct MeshGL {
  GLuint vao = 0, vbo = 0, ibo = 0;
  uint64_t geometry = 0, appearance = 0;
  // A run of faces with one texture, spatially close, with its box in mesh coordinates, so
  // that runs out of view are skipped.
  struct Range {
    const Texture* texture;
    const Material* material;
    GLsizei first, count;  // in indices
    Vec3 lo, hi;
    float specular[4];  // rgb, power
    float emissive[3];
  };
  std::vector<Range> ranges;
  std::vector<std::shared_ptr<Texture>> textures;  // kept alive while cached
  uint64_t lastUsed = 0;
};

struct TextureGL {
  GLuint id = 0;
  uint64_t version = 0;
  GLint filter = 0;
  uint64_t lastUsed = 0;
  std::weak_ptr<Texture> owner;
};

GLuint Compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    throw Error(kErrInvalidCall, std::string("GL shader: ") + log);
  }
  return s;
}

GLuint Link(const char* vs, const char* fs) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    glDeleteProgram(p);
    throw Error(kErrInvalidCall, std::string("GL program: ") + log);
  }
  return p;
}

void SetRGB(float* out, uint32_t c) {
  out[0] = ColorRed(c), out[1] = ColorGreen(c), out[2] = ColorBlue(c);
}

class GLBackend : public RenderBackend {
 public:
  ~GLBackend() override { Release(); }

  void Clear(const Device& device, const Viewport& vp, uint32_t flags, const SceneProperties& scene) override {
    if (!Ready(device, vp)) return;
    device.Target()->Touch();
    GLbitfield mask = 0;
    if (flags & kClearTarget) mask |= GL_COLOR_BUFFER_BIT;
    if (flags & kClearZBuffer) mask |= GL_DEPTH_BUFFER_BIT;
    float rgb[3];
    SetRGB(rgb, scene.background);
    glClearColor(rgb[0], rgb[1], rgb[2], 1.0f);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (mask) glClear(mask);
    if ((flags & kClearTarget) && scene.backgroundImage && !scene.backgroundImage->Image().Empty()) {
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_CULL_FACE);
      glDisable(GL_BLEND);
      glUseProgram(bgProgram_);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, TextureId(*scene.backgroundImage, scene.backgroundImage, GL_LINEAR));
      // Stretched once over the viewport: its edges do not wrap around.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glUniform1i(glGetUniformLocation(bgProgram_, "uTexture"), 0);
      glBindVertexArray(quadVao_);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glDisable(GL_SCISSOR_TEST);
  }

  void Draw(const Device& device, const Viewport& vp, const DrawList& list) override {
    if (!Ready(device, vp)) return;
    device.Target()->Touch();
    ++frame_;
    glUseProgram(program_);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glFrontFace(GL_CW);  // clockwise fronts, as seen on screen with y up
    switch (device.GetCullMode()) {
      case CullMode::None: glDisable(GL_CULL_FACE); break;
      case CullMode::Clockwise: glEnable(GL_CULL_FACE), glCullFace(GL_FRONT); break;
      case CullMode::CounterClockwise: glEnable(GL_CULL_FACE), glCullFace(GL_BACK); break;
    }
    GLint filter = device.GetTextureQuality() == kTextureNearest ? GL_NEAREST : GL_LINEAR;

    // Camera and projection.
    float scale = vp.PixelScale();
    float f = vp.GetFront(), b = vp.GetBack();
    glUniform4f(U("uProj"), scale / (float(vp.GetWidth()) * 0.5f), scale / (float(vp.GetHeight()) * 0.5f), (b + f) / (b - f),
                -2.0f * b * f / (b - f));
    glUniformMatrix4fv(U("uView"), 1, GL_FALSE, &list.view.m[0][0]);
    view_ = list.view;
    front_ = f, back_ = b;
    tanX_ = float(vp.GetWidth()) * 0.5f / scale * 1.01f;
    tanY_ = float(vp.GetHeight()) * 0.5f / scale * 1.01f;
    Vec3 back = -list.cameraForward;
    glUniform3f(U("uViewBack"), back.x, back.y, back.z);

    // Lights.
    int n = 0;
    int types[kMaxLights];
    float colors[kMaxLights * 3], pos[kMaxLights * 3], dirs[kMaxLights * 3], att[kMaxLights * 4];
    for (const DrawLight& l : list.lights) {
      if (n == kMaxLights) break;
      types[n] = (l.type == LightType::Directional || l.type == LightType::ParallelPoint) ? 1 : 0;
      colors[n * 3] = l.color.x, colors[n * 3 + 1] = l.color.y, colors[n * 3 + 2] = l.color.z;
      pos[n * 3] = l.position.x, pos[n * 3 + 1] = l.position.y, pos[n * 3 + 2] = l.position.z;
      dirs[n * 3] = l.direction.x, dirs[n * 3 + 1] = l.direction.y, dirs[n * 3 + 2] = l.direction.z;
      att[n * 4] = l.constant, att[n * 4 + 1] = l.linear, att[n * 4 + 2] = l.quadratic, att[n * 4 + 3] = l.range;
      ++n;
    }
    glUniform1i(U("uLightCount"), n);
    if (n > 0) {
      glUniform1iv(U("uLightType"), n, types);
      glUniform3fv(U("uLightColor"), n, colors);
      glUniform3fv(U("uLightPos"), n, pos);
      glUniform3fv(U("uLightDir"), n, dirs);
      glUniform4fv(U("uLightAtt"), n, att);
    }
    glUniform3f(U("uAmbient"), list.ambient.x, list.ambient.y, list.ambient.z);

    // Fog.
    bool fog = list.scene.fogEnable;
    glUniform1i(U("uFog"), fog);
    float fc[3];
    SetRGB(fc, list.scene.fogColor);
    glUniform3fv(U("uFogColor"), 1, fc);
    glUniform2f(U("uFogRange"), list.scene.fogStart, list.scene.fogEnd);
    glUniform1i(U("uTexture"), 0);
    glUniform1i(U("uFlat"), 0);

    // Opaque meshes, then shadows, then blended meshes far to near.
    std::vector<const DrawMesh*> blended;
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glUniform1i(U("uBlend"), 0);
    for (const DrawMesh& dm : list.meshes) {
      if (dm.mesh->GetRenderMode() & kRenderModeBlendedTransparency) {
        blended.push_back(&dm);
        continue;
      }
      DrawOne(dm, filter);
    }
    if (!list.shadows.empty()) DrawShadows(list);
    if (!blended.empty()) {
      std::vector<std::pair<float, const DrawMesh*>> order;
      for (const DrawMesh* dm : blended) {
        Vec3 lo, hi;
        dm->mesh->GetBox(&lo, &hi);
        Vec3 c = TransformPoint((lo + hi) * 0.5f, dm->world);
        order.emplace_back(Dot(c - list.cameraPosition, list.cameraForward), dm);
      }
      std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glDepthMask(GL_FALSE);
      glUniform1i(U("uBlend"), 1);
      for (auto& [d, dm] : order) DrawOne(*dm, filter);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
      glUniform1i(U("uBlend"), 0);
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    if (frame_ % 256 == 0) Evict();
  }

  void Update(const Device& device) override {
    if (program_) glFlush();
  }

  void Release() override {
    if (!program_) return;
    for (auto& [k, m] : meshes_) FreeMesh(m);
    meshes_.clear();
    for (auto& [k, t] : textures_) glDeleteTextures(1, &t.id);
    textures_.clear();
    glDeleteProgram(program_);
    glDeleteProgram(bgProgram_);
    glDeleteVertexArrays(1, &quadVao_);
    glDeleteBuffers(1, &quadVbo_);
    glDeleteVertexArrays(1, &shadowVao_);
    glDeleteBuffers(1, &shadowVbo_);
    program_ = bgProgram_ = 0;
  }

 private:
  bool Ready(const Device& device, const Viewport& vp) {
    if (!device.Target()) return false;
    if (!program_) Init();
    device.Target()->Bind();
    int th = device.Target()->Height();
    glViewport(vp.GetX(), th - vp.GetY() - vp.GetHeight(), vp.GetWidth(), vp.GetHeight());
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp.GetX(), th - vp.GetY() - vp.GetHeight(), vp.GetWidth(), vp.GetHeight());
    return true;
  }

  void Init() {
    if (!glGetString(GL_VERSION)) throw Error(kErrInvalidCall, "No GL context is current");
    program_ = Link(kVertexShader, kFragmentShader);
    bgProgram_ = Link(kBackgroundVS, kBackgroundFS);
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &quadVao_);
    glBindVertexArray(quadVao_);
    glGenBuffers(1, &quadVbo_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glGenVertexArrays(1, &shadowVao_);
    glBindVertexArray(shadowVao_);
    glGenBuffers(1, &shadowVbo_);
    glBindBuffer(GL_ARRAY_BUFFER, shadowVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
  }

  GLint U(const char* name) {
    auto it = uniforms_.find(name);
    if (it != uniforms_.end()) return it->second;
    GLint loc = glGetUniformLocation(program_, name);
    uniforms_.emplace(name, loc);
    return loc;
  }

  GLuint TextureId(const Texture& t, const std::shared_ptr<Texture>& keep, GLint filter) {
    TextureGL& e = textures_[&t];
    e.lastUsed = frame_;
    if (e.owner.expired() && keep) e.owner = keep;
    if (e.id && e.version == t.Version() && e.filter == filter) return e.id;
    if (!e.id) glGenTextures(1, &e.id);
    glBindTexture(GL_TEXTURE_2D, e.id);
    if (e.version != t.Version()) {
      const draw::Image& img = t.Image();
      std::vector<uint8_t> rgba(size_t(img.width) * size_t(img.height) * 4);
      for (size_t i = 0; i < img.pixels.size(); ++i) {
        uint32_t p = img.pixels[i];
        rgba[i * 4] = uint8_t(p >> 16), rgba[i * 4 + 1] = uint8_t(p >> 8), rgba[i * 4 + 2] = uint8_t(p), rgba[i * 4 + 3] = uint8_t(p >> 24);
      }
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // Row 0 of the picture is texture v 0: the top of the bitmap at v 0, as the game's
      // texture coordinates expect.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      e.version = t.Version();
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    e.filter = filter;
    return e.id;
  }

  MeshGL& Upload(const MeshBuilder& m) {
    MeshGL& g = meshes_[&m];
    g.lastUsed = frame_;
    if (g.vao && g.geometry == m.GeometryVersion() && g.appearance == m.AppearanceVersion()) return g;
    if (!g.vao) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
      glGenBuffers(1, &g.ibo);
      glBindVertexArray(g.vao);
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
      auto attr = [](GLuint loc, GLint n, GLenum type, GLboolean norm, size_t off) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, n, type, norm, sizeof(GLVertex), reinterpret_cast<const void*>(off));
      };
      attr(0, 3, GL_FLOAT, GL_FALSE, offsetof(GLVertex, pos));
      attr(1, 3, GL_FLOAT, GL_FALSE, offsetof(GLVertex, normal));
      attr(2, 2, GL_FLOAT, GL_FALSE, offsetof(GLVertex, uv));
      attr(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(GLVertex, color));
    }
    // Each face corner is its own GL vertex: faces keep their own colour, normal and texture
    // coordinates, and the mesh's own vertices stay untouched.
    const auto& faces = m.Faces();
    const auto& P = m.Positions();
    const auto& N = m.Normals();
    // Faces by texture and material, then along a Morton curve of their centres, cut into runs.
    Vec3 mlo, mhi;
    m.GetBox(&mlo, &mhi);
    Vec3 ext = mhi - mlo;
    auto quant = [](float v, float lo, float e) { return e > 0 ? uint32_t(std::clamp((v - lo) / e, 0.0f, 1.0f) * 1023.0f) : 0u; };
    auto spread = [](uint32_t x) {
      x &= 0x3FF;
      x = (x | (x << 16)) & 0x030000FF;
      x = (x | (x << 8)) & 0x0300F00F;
      x = (x | (x << 4)) & 0x030C30C3;
      x = (x | (x << 2)) & 0x09249249;
      return x;
    };
    std::vector<uint32_t> morton(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
      Vec3 c{};
      for (uint32_t vi : faces[i].vertex) c = c + P[vi];
      if (!faces[i].vertex.empty()) c = c * (1.0f / float(faces[i].vertex.size()));
      morton[i] = spread(quant(c.x, mlo.x, ext.x)) | spread(quant(c.y, mlo.y, ext.y)) << 1 | spread(quant(c.z, mlo.z, ext.z)) << 2;
    }
    std::vector<size_t> order(faces.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (faces[a].texture.get() != faces[b].texture.get()) return faces[a].texture.get() < faces[b].texture.get();
      if (faces[a].material.get() != faces[b].material.get()) return faces[a].material.get() < faces[b].material.get();
      return morton[a] < morton[b];
    });
    constexpr GLsizei kRunIndices = 3 * 256;
    std::vector<GLVertex> verts;
    std::vector<uint32_t> idx;
    std::unordered_map<CornerKey, uint32_t, CornerHash> shared;
    shared.reserve(faces.size() * 2);
    std::vector<uint32_t> corner;
    g.ranges.clear();
    g.textures.clear();
    for (size_t oi : order) {
      const auto& f = faces[oi];
      if (f.vertex.size() < 3) continue;
      bool newTexture = g.ranges.empty() || g.ranges.back().texture != f.texture.get();
      bool newMaterial = g.ranges.empty() || g.ranges.back().material != f.material.get();
      if (newTexture && f.texture) g.textures.push_back(f.texture);
      if (newTexture || newMaterial || g.ranges.back().count >= kRunIndices) {
        MeshGL::Range r{f.texture.get(), f.material.get(), GLsizei(idx.size()), 0, {INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}, {}, {}};
        if (f.material) {
          Vec3 sp = f.material->Specular(), e = f.material->Emissive();
          r.specular[0] = sp.x, r.specular[1] = sp.y, r.specular[2] = sp.z, r.specular[3] = f.material->Power();
          r.emissive[0] = e.x, r.emissive[1] = e.y, r.emissive[2] = e.z;
        }
        g.ranges.push_back(r);
      }
      MeshGL::Range& run = g.ranges.back();
      corner.clear();
      for (size_t j = 0; j < f.vertex.size(); ++j) {
        Vec3 p = P[f.vertex[j]];
        run.lo = {std::min(run.lo.x, p.x), std::min(run.lo.y, p.y), std::min(run.lo.z, p.z)};
        run.hi = {std::max(run.hi.x, p.x), std::max(run.hi.y, p.y), std::max(run.hi.z, p.z)};
        Vec3 n = j < f.normal.size() && f.normal[j] < N.size() ? N[f.normal[j]] : Vec3{0, 1, 0};
        // Corners that agree in everything share one GL vertex (within a run, so that runs
        // stay compact).
        CornerKey key{f.vertex[j], n, f.uv[j * 2], f.uv[j * 2 + 1], f.color, f.material.get(), uint32_t(g.ranges.size())};
        auto [it, fresh] = shared.try_emplace(key, uint32_t(verts.size()));
        if (fresh) {
          GLVertex v{};
          v.pos[0] = p.x, v.pos[1] = p.y, v.pos[2] = p.z;
          v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
          v.uv[0] = f.uv[j * 2], v.uv[1] = f.uv[j * 2 + 1];
          v.color[0] = uint8_t(f.color >> 16), v.color[1] = uint8_t(f.color >> 8), v.color[2] = uint8_t(f.color), v.color[3] = uint8_t(f.color >> 24);
          verts.push_back(v);
        }
        corner.push_back(it->second);
      }
      for (size_t k = 1; k + 1 < f.vertex.size(); ++k) idx.insert(idx.end(), {corner[0], corner[k], corner[k + 1]});
      run.count = GLsizei(idx.size()) - run.first;
    }
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(GLVertex)), verts.data(), GL_STATIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(), GL_STATIC_DRAW);
    g.geometry = m.GeometryVersion();
    g.appearance = m.AppearanceVersion();
    return g;
  }

  // False when the box (mesh coordinates) lies wholly outside the view: beyond a side of the
  // view pyramid or beyond a clipping plane.
  bool Visible(const Vec3& lo, const Vec3& hi, const Mat4& toCamera) const {
    Vec3 c[8];
    for (int i = 0; i < 8; ++i) c[i] = TransformPoint({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z}, toCamera);
    auto allOut = [&](auto out) {
      for (const Vec3& p : c)
        if (!out(p)) return false;
      return true;
    };
    if (allOut([&](Vec3 p) { return p.z < front_; }) || allOut([&](Vec3 p) { return p.z > back_; })) return false;
    if (allOut([&](Vec3 p) { return p.x > p.z * tanX_; }) || allOut([&](Vec3 p) { return -p.x > p.z * tanX_; })) return false;
    if (allOut([&](Vec3 p) { return p.y > p.z * tanY_; }) || allOut([&](Vec3 p) { return -p.y > p.z * tanY_; })) return false;
    return true;
  }

  void DrawOne(const DrawMesh& dm, GLint filter) {
    MeshGL& g = Upload(*dm.mesh);
    Mat4 toCamera = dm.world * view_;
    glUniformMatrix4fv(U("uModel"), 1, GL_FALSE, &dm.world.m[0][0]);
    Mat4 inv = AffineInverse(dm.world);
    // Normals go through the inverse transpose; in column-vector terms that is inv itself.
    float nm[9];
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) nm[c * 3 + r] = inv.m[r][c];
    glUniformMatrix3fv(U("uNormal"), 1, GL_FALSE, nm);
    glUniform1i(U("uLighting"), (dm.mesh->GetQuality() & kRenderLightOn) != 0);
    glBindVertexArray(g.vao);
    for (const MeshGL::Range& r : g.ranges) {
      if (r.count == 0 || !Visible(r.lo, r.hi, toCamera)) continue;
      glUniform4fv(U("uSpecular"), 1, r.specular);
      glUniform3fv(U("uEmissive"), 1, r.emissive);
      if (r.texture) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, TextureId(*r.texture, nullptr, filter));
        glUniform1i(U("uTextured"), 1);
        glUniform1i(U("uDecal"), r.texture->DecalTransparency());
        float dc[3];
        SetRGB(dc, r.texture->DecalTransparentColor());
        glUniform3fv(U("uDecalColor"), 1, dc);
      } else {
        glUniform1i(U("uTextured"), 0);
        glUniform1i(U("uDecal"), 0);
      }
      glDrawElements(GL_TRIANGLES, r.count, GL_UNSIGNED_INT, reinterpret_cast<const void*>(size_t(r.first) * sizeof(uint32_t)));
    }
  }

  void DrawShadows(const DrawList& list) {
    std::vector<float> pts;
    for (const DrawShadow& s : list.shadows)
      for (Vec3 p : s.triangles) pts.insert(pts.end(), {p.x, p.y, p.z});
    if (pts.empty()) return;
    glBindVertexArray(shadowVao_);
    glBindBuffer(GL_ARRAY_BUFFER, shadowVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(pts.size() * sizeof(float)), pts.data(), GL_STREAM_DRAW);
    glDisableVertexAttribArray(1);
    glVertexAttrib3f(1, 0, 1, 0);
    Mat4 id;
    glUniformMatrix4fv(U("uModel"), 1, GL_FALSE, &id.m[0][0]);
    glUniform1i(U("uLighting"), 0);
    glUniform1i(U("uTextured"), 0);
    glUniform1i(U("uFlat"), 1);
    glUniform4f(U("uFlatColor"), 0, 0, 0, 1);
    // Flat on the ground: drawn over it, both windings (the projection may flip a face), without
    // writing depth so overlapping faces do not fight.
    GLboolean cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1, -4);
    glDepthMask(GL_FALSE);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(pts.size() / 3));
    glDepthMask(GL_TRUE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (cull) glEnable(GL_CULL_FACE);
    glUniform1i(U("uFlat"), 0);
  }

  void FreeMesh(MeshGL& m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }

  // Meshes and textures not drawn for a while (released ones among them) give their GL copies
  // back; a mesh drawn again is simply uploaded again.
  void Evict() {
    for (auto it = meshes_.begin(); it != meshes_.end();) {
      if (frame_ - it->second.lastUsed > 256) {
        FreeMesh(it->second);
        it = meshes_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = textures_.begin(); it != textures_.end();) {
      if (frame_ - it->second.lastUsed > 256) {
        glDeleteTextures(1, &it->second.id);
        it = textures_.erase(it);
      } else {
        ++it;
      }
    }
  }

  GLuint program_ = 0, bgProgram_ = 0;
  GLuint quadVao_ = 0, quadVbo_ = 0, shadowVao_ = 0, shadowVbo_ = 0;
  std::unordered_map<const char*, GLint> uniforms_;  // names are literals
  std::unordered_map<const MeshBuilder*, MeshGL> meshes_;
  std::unordered_map<const Texture*, TextureGL> textures_;
  uint64_t frame_ = 0;
  Mat4 view_;
  float front_ = 1, back_ = 100, tanX_ = 1, tanY_ = 1;
};

}  // namespace

std::unique_ptr<RenderBackend> MakeGLBackend() { return std::make_unique<GLBackend>(); }

}  // namespace qv::rm
