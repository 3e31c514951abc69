#pragma once
// One copy of the program playing on line against another copy, for the program's test build.
#include <string>

namespace qv::test {

struct OnlineCopyOptions {
  std::string folder;    // shared with the other copy: its markers and this copy's dumps
  std::string name;      // this copy's name in the folder ("a")
  std::string other;     // the other copy's name ("b")
  std::string nick;      // typed into the login window; empty: the stored nick and password
  std::string password;  // typed with the nick
  std::string pictures;  // where the pictures of the other's vehicle go
  std::string say;       // chat line sent once both are connected; empty: none
  std::string hear;      // log line to wait for before racing; empty: none
};

// Runs the whole program with the control layer's test driver taking the player's steps and the
// scripted driver at the wheel: logs in, connects from the connection page, chats, races with
// the other copy (waiting for it on the grid), takes a picture of the other's vehicle with and
// without it, goes on once the race server is gone, finishes the race; then connects to the
// next race server, disconnects, starts a further race and leaves it, and ends the program.
// Steps that wait for the other copy or for the test watch marker files in `folder`:
//   NAME.connected, NAME.chatted, NAME.race1, NAME.pictured, NAME.drove, NAME.idle1 (written
//   here), and "killed" and "server2" (written by the test when the race server has been killed
//   and when the next one serves).
// Dumps in `folder`: NAME.sent (each state message sent, 168 bytes), NAME.received (each new
// state of the other's pilot as stored, 162 bytes), NAME.log1 and NAME.log2 (the connection log
// after the first race and after the disconnect), NAME.probe (the picture's probe point). Prints
// one line per stage ("stage NAME ok" or "stage NAME FAILED: why") and one per race. Returns the
// program's exit status, or 2 when a stage failed.
int RunOnlineCopy(const OnlineCopyOptions& options);

}  // namespace qv::test
