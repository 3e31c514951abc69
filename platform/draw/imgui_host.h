#pragma once
// The one Dear ImGui context of the game, on the game's window and GL context.
namespace qv::draw {

// Creates the context and its SDL2 and OpenGL 3 back ends once; false without a window.
bool EnsureImGui();
// Starts and finishes one ImGui frame drawn into the current GL framebuffer.
void ImGuiBeginFrame();
void ImGuiEndFrame();

}  // namespace qv::draw
