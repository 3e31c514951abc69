// The substitute web service, for playing and testing on one machine.
//   qv_webservice [--host 127.0.0.1] [--port N] [--port-file FILE] [--db FILE]
//                 [--game-dir DIR | --default-password TEXT] [--race-server PORT:ADDRESS]
//                 [--mode MODE] [--redirect-to BASE]
//   qv_webservice add-player --db FILE NICK      (the password is read from standard input)
// It serves until it is stopped (SIGINT or SIGTERM).
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "game/online/online_settings.h"
#include "platform/sys/binary_io.h"
#include "tools/webservice/web_service.h"

namespace {

int Usage() {
  std::cerr << "usage: qv_webservice [--host H] [--port N] [--port-file F] [--db F] [--game-dir D]\n"
               "                     [--default-password P] [--race-server PORT:ADDRESS] [--mode M]\n"
               "                     [--redirect-to BASE]\n"
               "       qv_webservice add-player --db F NICK   (password on standard input)\n";
  return 2;
}

}  // namespace

// Chooses between the two commands by the first argument. Missing values, unknown modes, store
// errors and a failed Bind arrive as exceptions at the catch below and give exit code 1; a command
// line of the wrong form gives 2.
int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::strcmp(argv[1], "add-player") == 0) {
      std::string db, nick;
      // The nick is the first argument that is not part of a --db pair, so the two may come in
      // either order; a second free word gives the usage text.
      for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) db = argv[++i];
        else if (nick.empty()) nick = argv[i];
        else return Usage();
      }
      if (db.empty() || nick.empty()) return Usage();
      std::string password;
      std::getline(std::cin, password);
      // getline removes the line feed only, so input with CR LF line ends would otherwise leave a
      // carriage return in the stored password.
      if (!password.empty() && password.back() == '\r') password.pop_back();
      qv::websvc::AddPlayerToStore(db, nick, password);
      std::cout << "Player " << nick << " stored.\n";
      return 0;
    }

    qv::websvc::ServiceOptions options;
    std::string host = "127.0.0.1", port_file;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      // Moves the loop's own index, so the value is consumed here and not read as the next option;
      // an option in last place that needs a value throws.
      auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
        return argv[++i];
      };
      if (a == "--host") host = next();
      else if (a == "--port") port = std::stoi(next());
      else if (a == "--port-file") port_file = next();
      else if (a == "--db") options.db_path = next();
      else if (a == "--default-password") options.default_password = next();
      else if (a == "--game-dir") {
        qv::online::OnlineSettings s = qv::online::ReadOnlineSettings(next());
        // An explicit --default-password wins in either order: given earlier it is kept here,
        // given later it overwrites the value from the game's settings.
        if (!options.default_password) options.default_password = s.DefaultPassword;
      } else if (a == "--race-server") options.race_server = next();
      else if (a == "--redirect-to") options.redirect_base = next();
      else if (a == "--mode") {
        std::string m = next();
        auto mode = qv::websvc::ParseMode(m);
        if (!mode) throw std::runtime_error("unknown mode " + m);
        options.mode = *mode;
      } else return Usage();
    }
    if (!options.default_password)
      std::cerr << "qv_webservice: no DefaultPassword given: the player Anonimo is not seeded\n";

    // The signals are taken by sigwait below, so every thread must leave them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // New threads inherit the mask of the thread that creates them, so this must come before
    // Start.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    qv::websvc::WebService service(options);
    int bound = service.Bind(host, port);
    if (!port_file.empty()) {
      // Bind's result is written, not the requested port: with --port 0 the system picks a free
      // one.
      std::string text = std::to_string(bound) + "\n";
      qv::sys::WriteFileAtomic(port_file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    std::cout << "Serving " << service.Base() << std::endl;
    service.Start();
    int sig = 0;
    // Blocks the main thread until a stop signal; Stop then runs as ordinary code, free to take
    // locks and join threads, which a signal handler must not do.
    sigwait(&stop_signals, &sig);
    service.Stop();
    if (!port_file.empty()) {
      std::error_code ec;
      std::filesystem::remove(port_file, ec);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "qv_webservice: " << e.what() << "\n";
    return 1;
  }
}
