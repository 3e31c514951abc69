/*
 * Sends a message box to the first outlet that can take it: a replacement handler, then an
 * installed presenter, then a loop drawn here with ImGui, and with no window the standard error.
 * The loop registers an overlay drawer with the display, then polls SDL events and redraws until
 * the button or a key sets a flag. The ImGui context is set up on first need and remembered in a
 * ready flag, so EnsureImGui has to succeed before a frame is begun, and a begun frame has to be
 * ended.
 */
#include "platform/draw/message_box.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdio>

#include "platform/draw/display.h"
#include "platform/draw/font.h"
#include "platform/draw/imgui_host.h"

namespace qv::draw {

namespace {

MessageBoxHandler handler;
MessageBoxPresenter presenter;
std::function<void(int)> frame_hook;
bool imgui_ready = false;

// The game's texts are ANSI; ImGui draws UTF-8.
std::string Utf8(const std::string& ansi) {
  std::string out;
  for (char ch : ansi) {
    // The cast keeps bytes from 0x80 up in the range 128 to 255 where char is signed.
    uint32_t c = AnsiToUnicode(uint8_t(ch));
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // Two bytes carry 5 + 6 bits: U+00E9 becomes C3 A9.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void DrawIcon(MsgIcon icon) {
  if (icon == MsgIcon::kNone) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 p = ImGui::GetCursorScreenPos();
  const float r = 16;
  ImVec2 c(p.x + r, p.y + r);
  switch (icon) {
    case MsgIcon::kCritical:
      dl->AddCircleFilled(c, r, IM_COL32(200, 30, 30, 255));
      dl->AddLine(ImVec2(c.x - 7, c.y - 7), ImVec2(c.x + 7, c.y + 7), IM_COL32_WHITE, 3);
      dl->AddLine(ImVec2(c.x + 7, c.y - 7), ImVec2(c.x - 7, c.y + 7), IM_COL32_WHITE, 3);
      break;
    case MsgIcon::kWarning:
      dl->AddTriangleFilled(ImVec2(c.x, c.y - r), ImVec2(c.x + r, c.y + r), ImVec2(c.x - r, c.y + r),
                            IM_COL32(240, 200, 20, 255));
      dl->AddLine(ImVec2(c.x, c.y - 6), ImVec2(c.x, c.y + 6), IM_COL32_BLACK, 3);
      dl->AddCircleFilled(ImVec2(c.x, c.y + 11), 2, IM_COL32_BLACK);
      break;
    case MsgIcon::kInformation:
      dl->AddCircleFilled(c, r, IM_COL32(30, 90, 210, 255));
      dl->AddLine(ImVec2(c.x, c.y - 2), ImVec2(c.x, c.y + 9), IM_COL32_WHITE, 3);
      dl->AddCircleFilled(ImVec2(c.x, c.y - 8), 2.5f, IM_COL32_WHITE);
      break;
    case MsgIcon::kNone: break;
  }
  // Draw-list shapes take no layout space, so this reserves 40 x 32 pixels (the icon and an
  // 8-pixel gap), and SameLine puts the text to its right.
  ImGui::Dummy(ImVec2(2 * r + 8, 2 * r));
  ImGui::SameLine();
}

void ShowInWindow(const MessageBoxRequest& req) {
  Display& d = Display::Get();
  bool done = false;
  // The lambda refers to the locals done and req, so it must be unregistered before this function
  // returns.
  int id = d.AddOverlayDrawer([&](int w, int h) {
    ImGuiBeginFrame();
    // Centred by its pivot on each frame, because the auto-resized window can change size.
    ImGui::SetNextWindowPos(ImVec2(w * 0.5f, h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(260, 0), ImVec2(w * 0.9f, h * 0.9f));
    // ImGui takes the window's identity from the ### part alone, so boxes with different titles
    // share one window.
    std::string caption = (req.title.empty() ? std::string(" ") : Utf8(req.title)) + "###qv_message_box";
    ImGui::Begin(caption.c_str(), nullptr,
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetWindowFocus();
    DrawIcon(req.icon);
    std::string text = Utf8(req.text);
    ImGui::TextUnformatted(text.c_str());
    ImGui::Spacing();
    float bw = 90;
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - bw) * 0.5f);
    if (ImGui::Button("OK", ImVec2(bw, 0))) done = true;
    ImGui::End();
    ImGuiEndFrame();
  });
  d.Show();
  for (int frame = 0; !done; ++frame) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      // ImGui sees the event first; without this the mouse would never reach the OK button.
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_KEYDOWN) {
        SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE || k == SDLK_SPACE) done = true;
      }
      // A quit request also ends the wait, so closing the game does not leave this loop running.
      if (e.type == SDL_QUIT) done = true;
    }
    if (done) break;
    d.MakeCurrent();
    d.Redraw();
    // Runs after the redraw, so the hook finds the box already drawn, even on frame 0.
    if (frame_hook) frame_hook(frame);
    SDL_Delay(5);
  }
  d.RemoveOverlayDrawer(id);
  d.Redraw();
}

}  // namespace

bool EnsureImGui() {
  Display& d = Display::Get();
  // Tested before the ready flag, so a closed window gives false even after an earlier success.
  if (!d.is_open()) return false;
  if (imgui_ready) return true;
  d.MakeCurrent();
  IMGUI_CHECKVERSION();
  if (!ImGui::GetCurrentContext()) ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Stops ImGui from writing its settings file.
  io.IniFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForOpenGL(d.window(), d.gl_context());
  ImGui_ImplOpenGL3_Init("#version 330 core");
  imgui_ready = true;
  return true;
}

void ImGuiBeginFrame() {
  // The back ends go first: they supply the display size and input that NewFrame works from.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
}

void ImGuiEndFrame() {
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void MsgBox(const std::string& text, const std::string& title, MsgIcon icon) {
  MessageBoxRequest req{text, title, icon};
  if (handler) {
    handler(req);
    return;
  }
  if (presenter) {
    // Runs a copy, so the presenter can replace itself while it is executing.
    MessageBoxPresenter p = presenter;
    p(req);
    return;
  }
  if (EnsureImGui()) {
    ShowInWindow(req);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", req.title.c_str(), req.text.c_str());
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler h) {
  MessageBoxHandler old = std::move(handler);
  handler = std::move(h);
  return old;
}

void SetMessageBoxFrameHook(std::function<void(int)> hook) { frame_hook = std::move(hook); }

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter p) {
  MessageBoxPresenter old = std::move(presenter);
  presenter = std::move(p);
  return old;
}

void CallMessageBoxFrameHook(int frame) {
  if (frame_hook) {
    // Copied for the same reason as the presenter: the hook may install another hook.
    std::function<void(int)> hook = frame_hook;
    hook(frame);
  }
}

}  // namespace qv::draw
