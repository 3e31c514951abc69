#pragma once
// Message boxes with an OK button: a title, a text and an icon, drawn with Dear ImGui in the
// game's window over whatever it shows (the full-screen race included). The call returns when
// the player closes the box (OK, Enter, Space or Esc). Tests capture the boxes instead of
// showing them.
#include <functional>
#include <string>

namespace qv::draw {

enum class MsgIcon { kNone, kCritical, kWarning, kInformation };

struct MessageBoxRequest {
  std::string text;
  std::string title;
  MsgIcon icon = MsgIcon::kNone;
};

// The title a box gets when the caller names none.
inline constexpr const char* kDefaultMessageTitle = "Quarvex";

void MsgBox(const std::string& text, const std::string& title = kDefaultMessageTitle,
            MsgIcon icon = MsgIcon::kNone);

// Replaces how boxes are shown (nullptr: drawn in the window, or written to the standard error
// when there is no window); returns the handler before.
using MessageBoxHandler = std::function<void(const MessageBoxRequest&)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Runs once per drawn frame of a box shown in the window, with the frame number (tests look at
// the window there and close the box).
void SetMessageBoxFrameHook(std::function<void(int frame)> hook);

// How boxes are shown when no handler is set: the window layer installs its own modal loop here
// (nullptr: the box is drawn here, as above). The presenter calls CallMessageBoxFrameHook once
// per frame it draws.
using MessageBoxPresenter = std::function<void(const MessageBoxRequest&)>;
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
void CallMessageBoxFrameHook(int frame);

}  // namespace qv::draw
