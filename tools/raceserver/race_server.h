#pragma once
// The substitute race server, a faithful peer of the game's client for playing and testing on
// one machine. On accept it gives the lowest free pilot number ("cn=k"), reads the role
// ("typ=Pilot;" or "typ=Camera;"), and answers "ac=on", or "mx=pl" / "mx=cm" when the places
// of that role are taken, or "ac=of" in its refusal mode, closing after a refusal. It frames
// each client's stream itself, relays every "var=" record whose pilot field is the sender's own
// number to the other active clients (a record that fails is dropped and counted), and relays
// chat unchanged to the others. It serves on a thread of its own; the test controls may be
// called from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv::racesvc {

struct ServerOptions {
  int max_pilots = 3;
  int max_cameras = 3;
  bool refuse = false;  // answer every client "ac=of"
};

class RaceServer {
 public:
  explicit RaceServer(ServerOptions options = {});
  ~RaceServer();
  RaceServer(const RaceServer&) = delete;
  RaceServer& operator=(const RaceServer&) = delete;

  // Binds and listens; returns the port. Throws std::runtime_error.
  int Bind(const std::string& host = "127.0.0.1", int port = 0);
  int Port() const;
  void Start();
  void Stop();

  void SetRefuse(bool on);
  // Writes bytes as they are to the client with that pilot number (one write).
  bool SendRaw(int pilot, const std::string& bytes);
  // Asks the client to connect again ("rp=on").
  bool SendRepeat(int pilot) { return SendRaw(pilot, "rp=on"); }
  // Closes the client's connection (with a reset when `reset`).
  bool CloseClient(int pilot, bool reset = false);
  // Stops (or starts again) reading from every client.
  void StallReading(bool on);

  // What the server has seen: every byte from a client, by pilot number (of its connection
  // now, or the last one that had that number).
  std::string Received(int pilot) const;
  std::vector<int> ActivePilots() const;
  int Connections() const;
  long RelayedRecords() const;
  long DroppedRecords() const;  // a pilot field that was not the sender's
  std::vector<std::string> Chat() const;  // relayed chat lines, oldest first

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace qv::racesvc
