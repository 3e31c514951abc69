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
//
// The shaders are built per combination of what a draw needs (lights and their kinds, texture,
// decal test, fog, blending), so that the software rasteriser runs no dead branches: a shader
// without a discard lets it test depth before shading. A face whose corners share one normal
// under directional lights only has one colour all over, so such meshes can also be drawn with
// that colour taken from one corner (flat varyings), which lets neighbouring faces share corners.
const char* kVertexShader = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aColor;

uniform mat4 uModel;
uniform mat3 uNormal;
uniform mat4 uView;
uniform vec4 uProj;          // x scale, y scale, z scale, z offset; w = camera z
uniform vec3 uAmbient;
uniform vec3 uLightColor[8];
uniform vec3 uLightPos[8];
uniform vec3 uLightDir[8];
uniform vec4 uLightAtt[8];   // constant, linear, quadratic, range
uniform vec3 uViewBack;      // unit vector from the scene toward the camera
uniform vec4 uSpecular;      // the material's: rgb, power

// Few varyings: the face colour is folded into the diffuse term unless a texel replaces it.
SHADE out vec3 vDiffuse;   // diffuse light times the face colour (times 1 on a textured face)
SHADE out float vAlpha;
SHADE out vec3 vSpecular;
out vec2 vUV;
out float vEyeZ;

void Add(vec3 color, float att, vec3 l, vec3 n, inout vec3 diffuse, inout vec3 spec) {
  float ndl = max(dot(n, l), 0.0);
  diffuse += color * att * ndl;
  if (uSpecular.w > 0.0 && ndl > 0.0) {
    vec3 h = normalize(l + uViewBack);
    spec += color * att * uSpecular.rgb * pow(max(dot(n, h), 0.0), uSpecular.w);
  }
}
void Directional(int i, vec3 n, inout vec3 diffuse, inout vec3 spec) { Add(uLightColor[i], 1.0, -uLightDir[i], n, diffuse, spec); }
void Point(int i, vec3 world, vec3 n, inout vec3 diffuse, inout vec3 spec) {
  vec3 d = uLightPos[i] - world;
  float dist = length(d);
  vec3 l = dist > 0.0 ? d / dist : vec3(0.0, 1.0, 0.0);
  float den = uLightAtt[i].x + uLightAtt[i].y * dist + uLightAtt[i].z * dist * dist;
  float att = (dist > uLightAtt[i].w || den <= 0.0) ? 0.0 : 1.0 / den;
  Add(uLightColor[i], att, l, n, diffuse, spec);
}

void main() {
  vec4 world = uModel * vec4(aPos, 1.0);
  vec4 eye = uView * world;
  gl_Position = vec4(eye.x * uProj.x, eye.y * uProj.y, eye.z * uProj.z + uProj.w, eye.z);
  vEyeZ = eye.z;
  vUV = aUV;
  vAlpha = aColor.a;
#if TEXTURED
  vec3 c = vec3(1.0);
#else
  vec3 c = aColor.rgb;
#endif
#if LIGHTING
  vec3 n = normalize(uNormal * aNormal);
  vec3 diffuse = uAmbient;
  vec3 spec = vec3(0.0);
  LIGHTS
  vDiffuse = diffuse * c;
  vSpecular = spec;
#else
  vDiffuse = c;
  vSpecular = vec3(0.0);
#endif
}
)";

const char* kFragmentShader = R"(
SHADE in vec3 vDiffuse;
SHADE in float vAlpha;
SHADE in vec3 vSpecular;
in vec2 vUV;
in float vEyeZ;

uniform vec3 uEmissive;
uniform sampler2D uTexture;
uniform vec3 uDecalColor;
uniform vec4 uFlatColor;     // shadows: one colour, no lighting
uniform vec3 uFogColor;
uniform vec2 uFogRange;      // start, end

out vec4 fragColor;

void main() {
  vec4 c;
#if SHADOW
  c = uFlatColor;
#else
  vec3 diffuse = vDiffuse;
  float alpha = vAlpha;
#if TEXTURED
#if DECAL
  // Transparency is decided on the unfiltered texel under the sample point.
  ivec2 size = textureSize(uTexture, 0);
  ivec2 texel = ivec2(floor(fract(vUV) * vec2(size)));
  texel = clamp(texel, ivec2(0), size - 1);
  vec3 raw = texelFetch(uTexture, texel, 0).rgb;
  if (all(lessThan(abs(raw - uDecalColor), vec3(0.5 / 255.0)))) discard;
#endif
  vec4 t = texture(uTexture, vUV);
  diffuse *= t.rgb;
  alpha *= t.a;
#endif
#if LIGHTING
  vec3 lit = clamp(uEmissive + diffuse, 0.0, 1.0);
#else
  vec3 lit = clamp(diffuse, 0.0, 1.0);
#endif
  c = vec4(clamp(lit + vSpecular, 0.0, 1.0), alpha);
#endif
#if FOG
  float f = clamp((uFogRange.y - vEyeZ) / max(uFogRange.y - uFogRange.x, 1e-6), 0.0, 1.0);
  c.rgb = mix(uFogColor, c.rgb, f);
#endif
#if BLEND
  fragColor = c;
#else
  fragColor = vec4(c.rgb, 1.0);
#endif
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

// What a shader variant is built for.
constexpr uint32_t kKeyLighting = 1u << 0;
constexpr uint32_t kKeyTextured = 1u << 1;
constexpr uint32_t kKeyDecal = 1u << 2;
constexpr uint32_t kKeyFog = 1u << 3;
constexpr uint32_t kKeyBlend = 1u << 4;
constexpr uint32_t kKeyShadow = 1u << 5;
constexpr uint32_t kKeyFlatFaces = 1u << 6;
constexpr int kKeyLightShift = 8;  // then 4 bits of light count and 8 bits, one per light, set for a point light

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

// One GL copy of a mesh's faces.
struct MeshLayout {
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
    // The fronts of its faces (by their winding) lie within `sinCone` of `axis`; a sinCone of
    // 1 or more says they spread too wide to be judged together.
    Vec3 axis;
    float sinCone;
  };
  std::vector<Range> ranges;
  std::vector<std::shared_ptr<Texture>> textures;  // kept alive while cached
};

struct MeshGL {
  // Every corner with its own normal, colour and texture coordinates (faces sharing a corner
  // only where all of them agree): right under any lights.
  MeshLayout corners;
  // Each face's normal and colour on one corner that is its own, the last of each of its
  // triangles: for meshes whose faces are flat (one normal per face) under directional lights.
  MeshLayout faces;
  uint64_t flatChecked = 0;  // the geometry version `flat` was found for
  bool flat = false;
  uint64_t lastUsed = 0;
};

struct TextureGL {
  GLuint id = 0;
  uint64_t version = 0;
  GLint filter = 0;
  uint64_t lastUsed = 0;
  std::weak_ptr<Texture> owner;
};

// A shader variant with its uniform locations; `drawStamp` says which Draw its per-draw
// uniforms were last set for, `meshStamp` which mesh its per-mesh ones.
struct Program {
  GLuint id = 0;
  std::unordered_map<const char*, GLint> uniforms;  // names are literals
  uint64_t drawStamp = 0, meshStamp = 0;
  GLint U(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    GLint loc = glGetUniformLocation(id, name);
    uniforms.emplace(name, loc);
    return loc;
  }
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

GLuint LinkVariant(uint32_t key) {
  std::string head = "#version 330 core\n";
  auto def = [&](const char* name, uint32_t bit) { head += std::string("#define ") + name + ((key & bit) ? " 1\n" : " 0\n"); };
  def("LIGHTING", kKeyLighting);
  def("TEXTURED", kKeyTextured);
  def("DECAL", kKeyDecal);
  def("FOG", kKeyFog);
  def("BLEND", kKeyBlend);
  def("SHADOW", kKeyShadow);
  head += (key & kKeyFlatFaces) ? "#define SHADE flat\n" : "#define SHADE\n";
  int count = int(key >> kKeyLightShift) & 15;
  uint32_t points = key >> (kKeyLightShift + 4);
  std::string lights;
  for (int i = 0; i < count; ++i)
    lights += (points >> i & 1) ? "Point(" + std::to_string(i) + ", world.xyz, n, diffuse, spec); "
                                : "Directional(" + std::to_string(i) + ", n, diffuse, spec); ";
  head += "#define LIGHTS " + lights + "\n";
  std::string vs = head + kVertexShader, fs = head + kFragmentShader;
  return Link(vs.c_str(), fs.c_str());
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
      current_ = nullptr;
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
    ++drawStamp_;
    current_ = nullptr;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glFrontFace(GL_CW);  // clockwise fronts, as seen on screen with y up
    glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
    switch (device.GetCullMode()) {
      case CullMode::None: glDisable(GL_CULL_FACE); break;
      case CullMode::Clockwise: glEnable(GL_CULL_FACE), glCullFace(GL_FRONT); break;
      case CullMode::CounterClockwise: glEnable(GL_CULL_FACE), glCullFace(GL_BACK); break;
    }
    GLint filter = device.GetTextureQuality() == kTextureNearest ? GL_NEAREST : GL_LINEAR;

    // Camera and projection.
    DrawUniforms& u = draw_;
    float scale = vp.PixelScale();
    float f = vp.GetFront(), b = vp.GetBack();
    u.proj[0] = scale / (float(vp.GetWidth()) * 0.5f), u.proj[1] = scale / (float(vp.GetHeight()) * 0.5f);
    u.proj[2] = (b + f) / (b - f), u.proj[3] = -2.0f * b * f / (b - f);
    view_ = list.view;
    camPos_ = list.cameraPosition;
    cull_ = device.GetCullMode();
    front_ = f, back_ = b;
    tanX_ = float(vp.GetWidth()) * 0.5f / scale * 1.01f;
    tanY_ = float(vp.GetHeight()) * 0.5f / scale * 1.01f;
    Vec3 back = -list.cameraForward;
    u.viewBack[0] = back.x, u.viewBack[1] = back.y, u.viewBack[2] = back.z;

    // Lights: the first eight. A black one adds nothing to either term, so it is left out.
    int n = 0;
    uint32_t points = 0;
    for (size_t li = 0; li < list.lights.size() && li < size_t(kMaxLights); ++li) {
      const DrawLight& l = list.lights[li];
      if (l.color.x == 0 && l.color.y == 0 && l.color.z == 0) continue;
      bool directional = l.type == LightType::Directional || l.type == LightType::ParallelPoint;
      if (!directional) points |= 1u << n;
      u.colors[n * 3] = l.color.x, u.colors[n * 3 + 1] = l.color.y, u.colors[n * 3 + 2] = l.color.z;
      u.pos[n * 3] = l.position.x, u.pos[n * 3 + 1] = l.position.y, u.pos[n * 3 + 2] = l.position.z;
      u.dirs[n * 3] = l.direction.x, u.dirs[n * 3 + 1] = l.direction.y, u.dirs[n * 3 + 2] = l.direction.z;
      u.att[n * 4] = l.constant, u.att[n * 4 + 1] = l.linear, u.att[n * 4 + 2] = l.quadratic, u.att[n * 4 + 3] = l.range;
      ++n;
    }
    u.lightCount = n;
    lightKey_ = uint32_t(n) << kKeyLightShift | points << (kKeyLightShift + 4);
    pointLights_ = points != 0;
    u.ambient[0] = list.ambient.x, u.ambient[1] = list.ambient.y, u.ambient[2] = list.ambient.z;

    // Fog.
    fog_ = list.scene.fogEnable;
    SetRGB(u.fogColor, list.scene.fogColor);
    u.fogRange[0] = list.scene.fogStart, u.fogRange[1] = list.scene.fogEnd;

    // Opaque meshes, then shadows, then blended meshes far to near.
    std::vector<const DrawMesh*> blended;
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    for (const DrawMesh& dm : list.meshes) {
      if (dm.mesh->GetRenderMode() & kRenderModeBlendedTransparency) {
        blended.push_back(&dm);
        continue;
      }
      DrawOne(dm, filter, false);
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
      for (auto& [d, dm] : order) DrawOne(*dm, filter, true);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    if (frame_ % 256 == 0) Evict();
  }

  void Update(const Device& device) override {
    if (bgProgram_) glFlush();
  }

  void Release() override {
    if (!bgProgram_) return;
    for (auto& [k, m] : meshes_) FreeMesh(m);
    meshes_.clear();
    for (auto& [k, t] : textures_) glDeleteTextures(1, &t.id);
    textures_.clear();
    for (auto& [k, p] : programs_) glDeleteProgram(p.id);
    programs_.clear();
    current_ = nullptr;
    glDeleteProgram(bgProgram_);
    glDeleteVertexArrays(1, &quadVao_);
    glDeleteBuffers(1, &quadVbo_);
    glDeleteVertexArrays(1, &shadowVao_);
    glDeleteBuffers(1, &shadowVbo_);
    bgProgram_ = 0;
  }

 private:
  // What every variant gets once per Draw.
  struct DrawUniforms {
    float proj[4];
    float viewBack[3];
    float ambient[3];
    int lightCount = 0;
    float colors[kMaxLights * 3], pos[kMaxLights * 3], dirs[kMaxLights * 3], att[kMaxLights * 4];
    float fogColor[3];
    float fogRange[2];
  };

  bool Ready(const Device& device, const Viewport& vp) {
    if (!device.Target()) return false;
    if (!bgProgram_) Init();
    device.Target()->Bind();
    int th = device.Target()->Height();
    glViewport(vp.GetX(), th - vp.GetY() - vp.GetHeight(), vp.GetWidth(), vp.GetHeight());
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp.GetX(), th - vp.GetY() - vp.GetHeight(), vp.GetWidth(), vp.GetHeight());
    return true;
  }

  void Init() {
    if (!glGetString(GL_VERSION)) throw Error(kErrInvalidCall, "No GL context is current");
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
    glVertexAttrib3f(1, 0, 1, 0);
    glBindVertexArray(0);
  }

  // Makes the variant for `key` current, with this Draw's uniforms set.
  Program& Use(uint32_t key) {
    if (!(key & kKeyLighting)) key &= (1u << kKeyLightShift) - 1;  // unlit: the lights do not matter
    Program& p = programs_[key];
    if (!p.id) p.id = LinkVariant(key);
    if (current_ != &p) {
      glUseProgram(p.id);
      current_ = &p;
    }
    if (p.drawStamp != drawStamp_) {
      p.drawStamp = drawStamp_;
      const DrawUniforms& u = draw_;
      glUniform4fv(p.U("uProj"), 1, u.proj);
      glUniformMatrix4fv(p.U("uView"), 1, GL_FALSE, &view_.m[0][0]);
      glUniform3fv(p.U("uViewBack"), 1, u.viewBack);
      glUniform3fv(p.U("uAmbient"), 1, u.ambient);
      if (u.lightCount > 0 && (key & kKeyLighting)) {
        glUniform3fv(p.U("uLightColor"), u.lightCount, u.colors);
        glUniform3fv(p.U("uLightPos"), u.lightCount, u.pos);
        glUniform3fv(p.U("uLightDir"), u.lightCount, u.dirs);
        glUniform4fv(p.U("uLightAtt"), u.lightCount, u.att);
      }
      glUniform3fv(p.U("uFogColor"), 1, u.fogColor);
      glUniform2fv(p.U("uFogRange"), 1, u.fogRange);
      glUniform1i(p.U("uTexture"), 0);
    }
    return p;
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

  // True when every face has one normal on all its corners.
  static bool FlatFaces(const MeshBuilder& m) {
    for (const auto& f : m.Faces()) {
      if (f.vertex.size() < 3) continue;
      if (f.normal.size() != f.vertex.size()) return false;
      for (uint32_t ni : f.normal)
        if (ni != f.normal[0]) return false;
    }
    return true;
  }

  MeshGL& Lookup(const MeshBuilder& m) {
    MeshGL& g = meshes_[&m];
    g.lastUsed = frame_;
    if (g.flatChecked != m.GeometryVersion()) {
      g.flat = FlatFaces(m);
      g.flatChecked = m.GeometryVersion();
    }
    return g;
  }

  MeshLayout& Upload(const MeshBuilder& m, MeshLayout& g, bool faces) {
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
    // The mesh's own vertices stay untouched; GL gets copies of the face corners.
    const auto& fs = m.Faces();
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
    std::vector<uint32_t> morton(fs.size());
    // Faces also go by the main axis their front faces, so that a run turned away from the
    // camera can be skipped whole.
    std::vector<Vec3> front(fs.size());
    std::vector<uint8_t> facing(fs.size());
    for (size_t i = 0; i < fs.size(); ++i) {
      Vec3 n{};
      for (size_t k = 1; k + 1 < fs[i].vertex.size(); ++k) {
        Vec3 p0 = P[fs[i].vertex[0]];
        n = n + Cross(P[fs[i].vertex[k]] - p0, P[fs[i].vertex[k + 1]] - p0);
      }
      float len = Length(n);
      front[i] = len > 0 ? n * (1.0f / len) : Vec3{};
      Vec3 a{std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
      facing[i] = len == 0 ? 6 : a.x >= a.y && a.x >= a.z ? (n.x > 0 ? 0 : 1) : a.y >= a.z ? (n.y > 0 ? 2 : 3) : (n.z > 0 ? 4 : 5);
      Vec3 c{};
      for (uint32_t vi : fs[i].vertex) c = c + P[vi];
      if (!fs[i].vertex.empty()) c = c * (1.0f / float(fs[i].vertex.size()));
      morton[i] = spread(quant(c.x, mlo.x, ext.x)) | spread(quant(c.y, mlo.y, ext.y)) << 1 | spread(quant(c.z, mlo.z, ext.z)) << 2;
    }
    std::vector<size_t> order(fs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (fs[a].texture.get() != fs[b].texture.get()) return fs[a].texture.get() < fs[b].texture.get();
      if (fs[a].material.get() != fs[b].material.get()) return fs[a].material.get() < fs[b].material.get();
      if (facing[a] != facing[b]) return facing[a] < facing[b];
      return morton[a] < morton[b];
    });
    constexpr GLsizei kRunIndices = 3 * 256;
    std::vector<GLVertex> verts;
    std::vector<uint32_t> idx;
    std::unordered_map<CornerKey, uint32_t, CornerHash> shared;
    shared.reserve(fs.size() * 2);
    std::vector<bool> owned;  // faces layout: the GL vertex already carries a face's normal and colour
    std::vector<uint32_t> corner;
    std::vector<std::pair<size_t, size_t>> placed;  // face, run
    g.ranges.clear();
    g.textures.clear();
    auto makeVertex = [&](Vec3 p, Vec3 n, float u, float v, uint32_t color) {
      GLVertex gv{};
      gv.pos[0] = p.x, gv.pos[1] = p.y, gv.pos[2] = p.z;
      gv.normal[0] = n.x, gv.normal[1] = n.y, gv.normal[2] = n.z;
      gv.uv[0] = u, gv.uv[1] = v;
      gv.color[0] = uint8_t(color >> 16), gv.color[1] = uint8_t(color >> 8), gv.color[2] = uint8_t(color), gv.color[3] = uint8_t(color >> 24);
      return gv;
    };
    for (size_t oi : order) {
      const auto& f = fs[oi];
      if (f.vertex.size() < 3) continue;
      bool newTexture = g.ranges.empty() || g.ranges.back().texture != f.texture.get();
      bool newMaterial = g.ranges.empty() || g.ranges.back().material != f.material.get();
      bool newFacing = placed.empty() || facing[placed.back().first] != facing[oi];
      if (newTexture && f.texture) g.textures.push_back(f.texture);
      if (newTexture || newMaterial || newFacing || g.ranges.back().count >= kRunIndices) {
        MeshLayout::Range r{f.texture.get(), f.material.get(), GLsizei(idx.size()), 0, {INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}, {}, {}, {}, 2};
        if (f.material) {
          Vec3 sp = f.material->Specular(), e = f.material->Emissive();
          r.specular[0] = sp.x, r.specular[1] = sp.y, r.specular[2] = sp.z, r.specular[3] = f.material->Power();
          r.emissive[0] = e.x, r.emissive[1] = e.y, r.emissive[2] = e.z;
        }
        g.ranges.push_back(r);
      }
      MeshLayout::Range& run = g.ranges.back();
      placed.emplace_back(oi, g.ranges.size() - 1);
      run.axis = run.axis + front[oi];
      corner.clear();
      for (size_t j = 0; j < f.vertex.size(); ++j) {
        Vec3 p = P[f.vertex[j]];
        run.lo = {std::min(run.lo.x, p.x), std::min(run.lo.y, p.y), std::min(run.lo.z, p.z)};
        run.hi = {std::max(run.hi.x, p.x), std::max(run.hi.y, p.y), std::max(run.hi.z, p.z)};
      }
      const size_t nv = f.vertex.size();
      if (!faces) {
        for (size_t j = 0; j < nv; ++j) {
          Vec3 n = j < f.normal.size() && f.normal[j] < N.size() ? N[f.normal[j]] : Vec3{0, 1, 0};
          // Corners that agree in everything share one GL vertex (within a run, so that runs
          // stay compact).
          CornerKey key{f.vertex[j], n, f.uv[j * 2], f.uv[j * 2 + 1], f.color, f.material.get(), uint32_t(g.ranges.size())};
          auto [it, fresh] = shared.try_emplace(key, uint32_t(verts.size()));
          if (fresh) verts.push_back(makeVertex(P[f.vertex[j]], n, f.uv[j * 2], f.uv[j * 2 + 1], f.color));
          corner.push_back(it->second);
        }
        for (size_t k = 1; k + 1 < nv; ++k) idx.insert(idx.end(), {corner[0], corner[k], corner[k + 1]});
      } else {
        // Corners share by position and texture coordinates; one corner that every triangle of
        // the fan touches (any of a triangle's, the first or third of a quad's, else the first)
        // carries the face's normal and colour, and goes last in each triangle.
        Vec3 n = f.normal[0] < N.size() ? N[f.normal[0]] : Vec3{0, 1, 0};
        for (size_t j = 0; j < nv; ++j) {
          CornerKey key{f.vertex[j], Vec3{}, f.uv[j * 2], f.uv[j * 2 + 1], 0, nullptr, uint32_t(g.ranges.size())};
          auto [it, fresh] = shared.try_emplace(key, uint32_t(verts.size()));
          if (fresh) {
            verts.push_back(makeVertex(P[f.vertex[j]], Vec3{}, f.uv[j * 2], f.uv[j * 2 + 1], 0));
            owned.push_back(false);
          }
          corner.push_back(it->second);
        }
        const size_t eligible[3] = {0, 2, 1};
        size_t count = nv == 3 ? 3 : nv == 4 ? 2 : 1;
        size_t pj = nv;
        for (size_t e = 0; e < count && pj == nv; ++e)
          if (!owned[corner[eligible[e]]]) pj = eligible[e];
        if (pj == nv) {
          pj = 0;
          corner[0] = uint32_t(verts.size());
          verts.push_back(verts[shared[CornerKey{f.vertex[0], Vec3{}, f.uv[0], f.uv[1], 0, nullptr, uint32_t(g.ranges.size())}]]);
          owned.push_back(false);
        }
        owned[corner[pj]] = true;
        GLVertex& pv = verts[corner[pj]];
        pv = makeVertex(P[f.vertex[pj]], n, f.uv[pj * 2], f.uv[pj * 2 + 1], f.color);
        for (size_t k = 1; k + 1 < nv; ++k) {
          uint32_t t[3] = {corner[0], corner[k], corner[k + 1]};
          size_t at = pj == 0 ? 0 : pj == k ? 1 : 2;
          // Turning a triangle's corners round keeps its winding.
          idx.insert(idx.end(), {t[(at + 1) % 3], t[(at + 2) % 3], t[at]});
        }
      }
      run.count = GLsizei(idx.size()) - run.first;
    }
    // Each run's cone of fronts, widened a little for rounding.
    std::vector<float> cosCone(g.ranges.size(), 1.0f);
    for (MeshLayout::Range& r : g.ranges) r.axis = Length(r.axis) > 0 ? Normalize(r.axis) : Vec3{};
    // Every triangle counts (the fan of a bent polygon turns its triangles differently); one
    // with no area draws nothing either way.
    for (auto [fi, ri] : placed) {
      const auto& v = fs[fi].vertex;
      for (size_t k = 1; k + 1 < v.size(); ++k) {
        Vec3 n = Cross(P[v[k]] - P[v[0]], P[v[k + 1]] - P[v[0]]);
        float len = Length(n);
        if (len > 0) cosCone[ri] = std::min(cosCone[ri], Dot(n, g.ranges[ri].axis) / len);
      }
    }
    for (size_t ri = 0; ri < g.ranges.size(); ++ri) {
      float c = std::min(cosCone[ri], 1.0f) - 1e-6f;
      g.ranges[ri].sinCone = c > 0.05f ? std::sqrt(std::max(0.0f, 1 - c * c)) + 1e-4f : 2.0f;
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
  // `nearZ` gets the least camera depth of its corners.
  bool Visible(const Vec3& lo, const Vec3& hi, const Mat4& toCamera, float* nearZ) const {
    Vec3 c[8];
    float z = INFINITY;
    for (int i = 0; i < 8; ++i) {
      c[i] = TransformPoint({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z}, toCamera);
      z = std::min(z, c[i].z);
    }
    *nearZ = z;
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

  // True when every face of the run shows the camera at `eye` (mesh coordinates) its back
  // (side 1) or its front (side -1): for every point p of the run's box, the direction from the
  // eye to p lies within 90 degrees less the cone's angle of the fronts' axis (times side).
  static bool TurnedAway(const MeshLayout::Range& r, Vec3 eye, float side) {
    if (r.sinCone >= 1) return false;
    Vec3 a = r.axis * side;
    float least = (a.x > 0 ? r.lo.x : r.hi.x) * a.x + (a.y > 0 ? r.lo.y : r.hi.y) * a.y + (a.z > 0 ? r.lo.z : r.hi.z) * a.z - Dot(eye, a);
    float far = 0;
    for (int i = 0; i < 8; ++i) {
      Vec3 c{(i & 1) ? r.hi.x : r.lo.x, (i & 2) ? r.hi.y : r.lo.y, (i & 4) ? r.hi.z : r.lo.z};
      far = std::max(far, Length(c - eye));
    }
    return least > far * r.sinCone + 1e-4f * (far + Length(eye));
  }

  void DrawOne(const DrawMesh& dm, GLint filter, bool blend) {
    MeshGL& mg = Lookup(*dm.mesh);
    const bool lighting = (dm.mesh->GetQuality() & kRenderLightOn) != 0;
    // Under a point light a flat face's corners differ: only the corner copy is right then.
    const bool flat = mg.flat && !(lighting && pointLights_);
    MeshLayout& g = Upload(*dm.mesh, flat ? mg.faces : mg.corners, flat);
    const uint32_t base = (lighting ? kKeyLighting | lightKey_ : 0) | (fog_ ? kKeyFog : 0) | (blend ? kKeyBlend : 0) | (flat ? kKeyFlatFaces : 0);
    ++meshStamp_;
    Mat4 toCamera = dm.world * view_;
    Mat4 inv = AffineInverse(dm.world);
    // Normals go through the inverse transpose; in column-vector terms that is inv itself.
    float nm[9];
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) nm[c * 3 + r] = inv.m[r][c];
    glBindVertexArray(g.vao);
    // Visible runs of one texture and material go out in one call.
    std::vector<GLsizei>& counts = batchCounts_;
    std::vector<const void*>& offsets = batchOffsets_;
    const MeshLayout::Range* state = nullptr;
    auto flush = [&] {
      if (!counts.empty()) glMultiDrawElements(GL_TRIANGLES, counts.data(), GL_UNSIGNED_INT, offsets.data(), GLsizei(counts.size()));
      counts.clear();
      offsets.clear();
    };
    // Visible runs, nearest first within each texture and material, so that the depth test
    // spares the shading of what lies behind.
    std::vector<std::pair<float, const MeshLayout::Range*>>& visible = visible_;
    visible.clear();
    // Runs whose faces all turn their culled side to the camera are left out. Which side is
    // culled follows the cull mode; a mirroring transform swaps the sides.
    const Vec3 eye = TransformPoint(camPos_, inv);
    float side = cull_ == CullMode::CounterClockwise ? 1.0f : cull_ == CullMode::Clockwise ? -1.0f : 0.0f;
    const Mat4& w = dm.world;
    float det = w.m[0][0] * (w.m[1][1] * w.m[2][2] - w.m[1][2] * w.m[2][1]) - w.m[0][1] * (w.m[1][0] * w.m[2][2] - w.m[1][2] * w.m[2][0]) +
                w.m[0][2] * (w.m[1][0] * w.m[2][1] - w.m[1][1] * w.m[2][0]);
    if (det < 0) side = -side;
    for (const MeshLayout::Range& r : g.ranges) {
      float z;
      if (r.count == 0 || (side != 0 && TurnedAway(r, eye, side)) || !Visible(r.lo, r.hi, toCamera, &z)) continue;
      visible.emplace_back(z, &r);
    }
    auto sameState = [](const MeshLayout::Range* a, const MeshLayout::Range* b) { return a->texture == b->texture && a->material == b->material; };
    for (size_t i = 0; i < visible.size();) {
      size_t j = i + 1;
      while (j < visible.size() && sameState(visible[i].second, visible[j].second)) ++j;
      std::stable_sort(visible.begin() + std::ptrdiff_t(i), visible.begin() + std::ptrdiff_t(j), [](auto& a, auto& b) { return a.first < b.first; });
      i = j;
    }
    for (auto [z, rp] : visible) {
      const MeshLayout::Range& r = *rp;
      if (!state || state->texture != r.texture || state->material != r.material) {
        flush();
        state = &r;
        uint32_t key = base;
        if (r.texture) key |= kKeyTextured | (r.texture->DecalTransparency() ? kKeyDecal : 0);
        Program& p = Use(key);
        if (p.meshStamp != meshStamp_) {
          p.meshStamp = meshStamp_;
          glUniformMatrix4fv(p.U("uModel"), 1, GL_FALSE, &dm.world.m[0][0]);
          glUniformMatrix3fv(p.U("uNormal"), 1, GL_FALSE, nm);
        }
        glUniform4fv(p.U("uSpecular"), 1, r.specular);
        glUniform3fv(p.U("uEmissive"), 1, r.emissive);
        if (r.texture) {
          glActiveTexture(GL_TEXTURE0);
          glBindTexture(GL_TEXTURE_2D, TextureId(*r.texture, nullptr, filter));
          if (r.texture->DecalTransparency()) {
            float dc[3];
            SetRGB(dc, r.texture->DecalTransparentColor());
            glUniform3fv(p.U("uDecalColor"), 1, dc);
          }
        }
      }
      // Runs that follow each other in the index buffer join into one.
      if (!counts.empty() && static_cast<const char*>(offsets.back()) + size_t(counts.back()) * sizeof(uint32_t) ==
                                 reinterpret_cast<const char*>(size_t(r.first) * sizeof(uint32_t))) {
        counts.back() += r.count;
      } else {
        counts.push_back(r.count);
        offsets.push_back(reinterpret_cast<const void*>(size_t(r.first) * sizeof(uint32_t)));
      }
    }
    flush();
  }

  void DrawShadows(const DrawList& list) {
    std::vector<float> pts;
    for (const DrawShadow& s : list.shadows)
      for (Vec3 p : s.triangles) pts.insert(pts.end(), {p.x, p.y, p.z});
    if (pts.empty()) return;
    glBindVertexArray(shadowVao_);
    glBindBuffer(GL_ARRAY_BUFFER, shadowVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(pts.size() * sizeof(float)), pts.data(), GL_STREAM_DRAW);
    Program& p = Use(kKeyShadow | (fog_ ? kKeyFog : 0));
    ++meshStamp_;
    p.meshStamp = meshStamp_;
    Mat4 id;
    glUniformMatrix4fv(p.U("uModel"), 1, GL_FALSE, &id.m[0][0]);
    glUniform4f(p.U("uFlatColor"), 0, 0, 0, 1);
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
  }

  static void FreeLayout(MeshLayout& l) {
    if (!l.vao) return;
    glDeleteVertexArrays(1, &l.vao);
    glDeleteBuffers(1, &l.vbo);
    glDeleteBuffers(1, &l.ibo);
    l.vao = l.vbo = l.ibo = 0;
  }
  static void FreeMesh(MeshGL& m) {
    FreeLayout(m.corners);
    FreeLayout(m.faces);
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

  GLuint bgProgram_ = 0;
  GLuint quadVao_ = 0, quadVbo_ = 0, shadowVao_ = 0, shadowVbo_ = 0;
  std::unordered_map<uint32_t, Program> programs_;  // by variant key; nodes stay put
  Program* current_ = nullptr;
  std::unordered_map<const MeshBuilder*, MeshGL> meshes_;
  std::unordered_map<const Texture*, TextureGL> textures_;
  uint64_t frame_ = 0, drawStamp_ = 0, meshStamp_ = 0;
  DrawUniforms draw_;
  uint32_t lightKey_ = 0;
  bool pointLights_ = false, fog_ = false;
  Mat4 view_;
  Vec3 camPos_{};
  CullMode cull_ = CullMode::None;
  std::vector<GLsizei> batchCounts_;
  std::vector<const void*> batchOffsets_;
  std::vector<std::pair<float, const MeshLayout::Range*>> visible_;
  float front_ = 1, back_ = 100, tanX_ = 1, tanY_ = 1;
};

}  // namespace

std::unique_ptr<RenderBackend> MakeGLBackend() { return std::make_unique<GLBackend>(); }

}  // namespace qv::rm
