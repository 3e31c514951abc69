/*
 * Sends message boxes and event pumping to hooks that callers can swap at run time under one
 * mutex. Without a hook, a message goes to stderr and is answered OK, and pumping does nothing.
 */
#include <cstdio>
#include <mutex>

#include "platform/com/dispatch.h"

namespace qv::com {

namespace {
std::mutex g_hook_mutex;
MessageBoxHook g_message_box;
PumpHook g_pump;
}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(g_hook_mutex);
  std::swap(g_message_box, hook);
  return hook;
}

PumpHook SetPumpHook(PumpHook hook) {
  std::lock_guard lock(g_hook_mutex);
  std::swap(g_pump, hook);
  return hook;
}

int ShowMessageBox(const MessageBoxRequest& request) {
  // The hook is copied under the lock but called after it is released, so it may itself show a
  // message or replace a hook without deadlocking.
  MessageBoxHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_message_box;
  }
  if (hook) return hook(request);
  std::fprintf(stderr, "[%s] %s\n", request.title.c_str(), request.text.c_str());
  return kMsgAnswerOk;
}

void PumpEvents() {
  PumpHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_pump;
  }
  if (hook) hook();
}

int Site::MessageBox(const std::string& text, int style, const std::string& title) {
  return ShowMessageBox({text, style, title});
}

void Site::DoEvents() { PumpEvents(); }

}  // namespace qv::com
