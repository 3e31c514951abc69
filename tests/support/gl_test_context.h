#pragma once
// A GL 3.3 core context for tests that draw: SDL's offscreen video driver (EGL on Mesa, no X
// server needed) unless SDL_VIDEODRIVER says otherwise, one hidden window, made current once
// per test program and kept to its end. When no context can be made, tests skip, or fail under
// CI (QV_SKIP_OR_FAIL, support/skip_or_fail.h).
#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>

namespace qv::test {

class GLTestContext {
 public:
  // The process's context, made current; nullptr when none could be made (see Error()).
  static GLTestContext* Get() {
    // Kept to the end of the program and never torn down: the GL driver then stays loaded, so
    // the leak checker of sanitized builds can name (and skip) what the driver keeps for good.
    static GLTestContext* ctx = new GLTestContext();
    if (!ctx->context_) return nullptr;
    SDL_GL_MakeCurrent(ctx->window_, ctx->context_);
    return ctx;
  }
  static const std::string& Error() { return ErrorText(); }
  SDL_Window* Window() const { return window_; }

 private:
  GLTestContext() {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      ErrorText() = SDL_GetError();
      return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window_ = SDL_CreateWindow("test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) {
      ErrorText() = SDL_GetError();
      return;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
      ErrorText() = SDL_GetError();
      return;
    }
    SDL_GL_MakeCurrent(window_, context_);
    SDL_GL_SetSwapInterval(0);
  }
  static std::string& ErrorText() {
    static std::string e;
    return e;
  }
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
};

}  // namespace qv::test
