// The substitute race server, for playing and testing on one machine.
//   qv_raceserver [--host 127.0.0.1] [--port N] [--port-file FILE] [--max-pilots N]
//                 [--max-cameras N] [--refuse]
// It serves until it is stopped (SIGINT or SIGTERM).
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/sys/binary_io.h"
#include "tools/raceserver/race_server.h"

// Parses the options, binds a race server and runs it until SIGINT or SIGTERM arrives. The stop
// signals are blocked before the server's thread is made, and the bound port is published only
// after Bind has succeeded. The main thread then sleeps in sigwait while the server works. The
// exit code is 0 after a normal stop, 1 on an exception and 2 on an unknown option.
int main(int argc, char** argv) {
  try {
    qv::racesvc::ServerOptions options;
    std::string host = "127.0.0.1", port_file;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
        return argv[++i];
      };
      if (a == "--host") host = next();
      else if (a == "--port") port = std::stoi(next());
      else if (a == "--port-file") port_file = next();
      else if (a == "--max-pilots") options.max_pilots = std::stoi(next());
      else if (a == "--max-cameras") options.max_cameras = std::stoi(next());
      else if (a == "--refuse") options.refuse = true;
      else {
        std::cerr << "usage: qv_raceserver [--host H] [--port N] [--port-file F] [--max-pilots N]\n"
                     "                     [--max-cameras N] [--refuse]\n";
        return 2;
      }
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Threads inherit this mask, so the signal stays pending for sigwait instead of killing the
    // process before the port file is removed.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    qv::racesvc::RaceServer server(options);
    const int bound = server.Bind(host, port);
    if (!port_file.empty()) {
      const std::string text = std::to_string(bound) + "\n";
      // With --port 0 the system picks the port, so a script learns it here; the socket is already
      // listening by now.
      qv::sys::WriteFileAtomic(port_file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    std::cout << "Race server on " << host << ":" << bound << std::endl;
    server.Start();
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server.Stop();
    if (!port_file.empty()) {
      // The error_code overload does not throw if the file is already gone.
      std::error_code ec;
      std::filesystem::remove(port_file, ec);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "qv_raceserver: " << e.what() << "\n";
    return 1;
  }
}
