// Upload and download of a large file (1 GiB unless QV_FTP_BENCH_MIB says otherwise) on
// loopback to vsftpd, whose files lie on tmpfs, against `curl -T` and `curl -o` on the same
// server. Wall time per transfer is the benchmark's time; cpu_s is the client's CPU time (ours:
// this process; curl's: its child process). Run by hand:
//   build-bench/bench/ftpctl/bench_ftpctl --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
// Needs vsftpd (Debian package vsftpd) and curl; runs as root to take port 21 of 127.0.0.x.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ftpctl/kelfinctr.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Server {
  std::string address;
  fs::path base;  // on tmpfs
  fs::path file;  // the local file to send
  size_t bytes = 0;
  pid_t pid = -1;
  std::string error;
};

double CpuSeconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string FreeLoopbackAddress() {
  for (int last = 240; last > 200; --last) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(21);
    sa.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(last));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    if (ok) return "127.0.0." + std::to_string(last);
  }
  return {};
}

Server& TheServer() {
  static Server s = [] {
    Server s;
    if (::access("/usr/sbin/vsftpd", X_OK) != 0) {
      s.error = "vsftpd is not installed (Debian package vsftpd)";
      return s;
    }
    s.address = FreeLoopbackAddress();
    if (s.address.empty()) {
      s.error = "port 21 of no loopback address can be bound here";
      return s;
    }
    const char* mib = std::getenv("QV_FTP_BENCH_MIB");
    s.bytes = size_t(mib ? std::atoi(mib) : 1024) << 20;
    s.base = fs::path("/dev/shm") / ("qv-ftp-bench-" + std::to_string(::getpid()));
    fs::create_directories(s.base / "root" / "up");
    fs::create_directories(s.base / "empty");
    fs::create_directories(s.base / "local");
    ::chmod((s.base / "root").c_str(), 0555);
    ::chmod((s.base / "root" / "up").c_str(), 0777);
    s.file = s.base / "local" / "send.bin";
    {
      std::ofstream out(s.file, std::ios::binary);
      std::vector<char> block(1 << 20);
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
      for (size_t done = 0; done < s.bytes; done += block.size()) out.write(block.data(), block.size());
    }
    fs::path conf = s.base / "vsftpd.conf";
    std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=" << s.address
                        << "\nlisten_port=21\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\n"
                           "local_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
                           "anon_other_write_enable=YES\nanon_umask=022\nanon_root="
                        << (s.base / "root").string() << "\nsecure_chroot_dir=" << (s.base / "empty").string()
                        << "\npasv_enable=YES\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                           "xferlog_enable=NO\nuse_localtime=NO\nmax_clients=10\nftp_username=ftp\n";
    std::string conf_text = conf.string();
    pid_t parent = ::getpid();
    s.pid = ::fork();
    if (s.pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      ::execl("/usr/sbin/vsftpd", "vsftpd", conf_text.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::atexit([] {
      Server& s = TheServer();
      if (s.pid > 0) {
        ::kill(s.pid, SIGKILL);
        ::waitpid(s.pid, nullptr, 0);
      }
      std::error_code ec;
      fs::remove_all(s.base, ec);
    });
    return s;
  }();
  return s;
}

// Runs curl with `args` and returns its CPU seconds, or -1 when it failed.
double RunCurl(std::vector<std::string> args) {
  args.insert(args.begin(), {"curl", "-s", "-S", "--fail"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  double before = CpuSeconds(RUSAGE_CHILDREN);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return CpuSeconds(RUSAGE_CHILDREN) - before;
}

template <typename Transfer>
void Measure(benchmark::State& state, Transfer transfer) {
  Server& s = TheServer();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double c = transfer(s);
    auto end = std::chrono::steady_clock::now();
    if (c < 0) {
      state.SkipWithError("the transfer failed");
      return;
    }
    cpu += c;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
  state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

void OurTransfer(benchmark::State& state, bool upload) {
  Kelfin::Kelfinctr ctl;
  Server& s = TheServer();
  if (s.error.empty() && !ctl.OpenConn(s.address, "anonymous", "")) {
    state.SkipWithError("cannot log in to vsftpd");
    return;
  }
  if (!upload && s.error.empty()) ctl.UpLoadFile(s.file.string(), "up/get.bin");
  Measure(state, [&](Server& s) {
    double before = CpuSeconds(RUSAGE_SELF);
    bool ok = upload ? ctl.UpLoadFile(s.file.string(), "up/put.bin")
                     : ctl.DownLoadFile("up/get.bin", (s.base / "local" / "got.bin").string());
    return ok ? CpuSeconds(RUSAGE_SELF) - before : -1.0;
  });
}

void BM_KelfinUpload(benchmark::State& state) { OurTransfer(state, true); }
void BM_KelfinDownload(benchmark::State& state) { OurTransfer(state, false); }

void BM_CurlUpload(benchmark::State& state) {
  Measure(state, [](Server& s) {
    return RunCurl({"-T", s.file.string(), "ftp://" + s.address + "/up/curl-put.bin"});
  });
}
void BM_CurlDownload(benchmark::State& state) {
  Server& s = TheServer();
  if (s.error.empty()) RunCurl({"-T", s.file.string(), "ftp://" + s.address + "/up/curl-get.bin"});
  Measure(state, [](Server& s) {
    return RunCurl({"-o", (s.base / "local" / "curl-got.bin").string(), "ftp://" + s.address + "/up/curl-get.bin"});
  });
}

BENCHMARK(BM_KelfinUpload)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlUpload)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelfinDownload)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlDownload)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
