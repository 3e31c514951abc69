// Upload and download of a large file (1 GiB unless QV_FTP_BENCH_MIB says otherwise) on
// loopback to vsftpd, whose files lie on tmpfs, against `curl -T` and `curl -o` on the same
// server. Wall time per transfer is the benchmark's time; cpu_s is the client's CPU time (ours:
// this process; curl's: its child process). Each run is five transfers; run by hand, three runs
// of each benchmark in a shuffled order:
//   build-bench/bench/ftpctl/bench_ftpctl --benchmark_repetitions=3
//       --benchmark_enable_random_interleaving=true
// At the end it prints, per benchmark, the medians over every transfer of every run, and ours
// against curl's.
//
// Both clients start each transfer from the same state: the target (the local file of a
// download, the remote file of an upload) does not exist yet. Removing it is not timed.
// Everything the benchmark writes is removed when it ends.
//
// Needs vsftpd (Debian package vsftpd, installed by hand: as a service it holds port 21; the
// benchmark runs its own on a free port) and curl; runs as root, as vsftpd wants.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ftpctl/kelfinctr.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kTransfersPerRun = 5;

struct Server {
  std::string address;
  uint16_t port = 0;
  fs::path base;  // on tmpfs
  fs::path file;  // the local file to send
  size_t bytes = 0;
  pid_t pid = -1;
  std::string error;

  std::string Url(const std::string& remote) const {
    return "ftp://" + address + ":" + std::to_string(port) + "/" + remote;
  }
  fs::path Remote(const std::string& remote) const { return base / "root" / remote; }
  fs::path Local(const std::string& name) const { return base / "local" / name; }

  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // The server goes first, then its files: nothing is left on the RAM disk.
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    if (!base.empty()) fs::remove_all(base, ec);
  }
};

double CpuSeconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A free port on a loopback address, found by binding port 0 there.
bool FreeLoopbackPort(std::string& address, uint16_t& port) {
  for (int last = 240; last > 200; --last) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = 0;
    sa.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(last));
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    socklen_t len = sizeof sa;
    ok = ok && ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
    ::close(fd);
    if (ok) {
      address = "127.0.0." + std::to_string(last);
      port = ntohs(sa.sin_port);
      return true;
    }
  }
  return false;
}

void StartServer(Server& s) {
  if (::access("/usr/sbin/vsftpd", X_OK) != 0) {
    s.error = "vsftpd is not installed (Debian package vsftpd)";
    return;
  }
  if (!FreeLoopbackPort(s.address, s.port)) {
    s.error = "no loopback port can be bound here";
    return;
  }
  const char* mib = std::getenv("QV_FTP_BENCH_MIB");
  s.bytes = size_t(mib ? std::atoi(mib) : 1024) << 20;
  s.base = fs::path("/dev/shm") / ("qv-ftp-bench-" + std::to_string(::getpid()));
  fs::create_directories(s.base / "root" / "up");
  fs::create_directories(s.base / "empty");
  fs::create_directories(s.base / "local");
  ::chmod((s.base / "root").c_str(), 0555);
  ::chmod((s.base / "root" / "up").c_str(), 0777);
  s.file = s.Local("send.bin");
  {
    std::ofstream out(s.file, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
    for (size_t done = 0; done < s.bytes; done += block.size()) out.write(block.data(), block.size());
  }
  // The files to download, one for each client, so that neither reads what the other wrote.
  for (const char* name : {"up/get.bin", "up/curl-get.bin"}) fs::copy_file(s.file, s.Remote(name));
  fs::path conf = s.base / "vsftpd.conf";
  std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=" << s.address
                      << "\nlisten_port=" << s.port
                      << "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\n"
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
}

Server& TheServer() {
  static Server s;
  static bool started = [] {
    StartServer(s);
    return true;
  }();
  (void)started;
  return s;
}

// Every transfer's wall and CPU seconds, by benchmark, over all runs.
struct Sample {
  double wall = 0;
  double cpu = 0;
};
std::map<std::string, std::vector<Sample>>& Samples() {
  static std::map<std::string, std::vector<Sample>> samples;
  return samples;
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

// `target` is removed before each transfer, outside the timing.
template <typename Transfer>
void Measure(benchmark::State& state, const std::string& name, const fs::path& target,
             Transfer transfer) {
  Server& s = TheServer();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(target, ec);
    auto start = std::chrono::steady_clock::now();
    double c = transfer(s);
    auto end = std::chrono::steady_clock::now();
    if (c < 0) {
      state.SkipWithError("the transfer failed");
      return;
    }
    double wall = std::chrono::duration<double>(end - start).count();
    cpu += c;
    Samples()[name].push_back({wall, c});
    state.SetIterationTime(wall);
  }
  std::error_code ec;
  fs::remove(target, ec);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
  state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

void OurTransfer(benchmark::State& state, bool upload) {
  Kelfin::Kelfinctr ctl;
  Server& s = TheServer();
  if (s.error.empty()) {
    qv::inet::Options options = ctl.options();
    options.port = s.port;
    ctl.SetOptions(options);
    if (!ctl.OpenConn(s.address, "anonymous", "")) {
      state.SkipWithError("cannot log in to vsftpd");
      return;
    }
  }
  fs::path target = upload ? s.Remote("up/put.bin") : s.Local("got.bin");
  Measure(state, upload ? "BM_KelfinUpload" : "BM_KelfinDownload", target, [&](Server& s) {
    double before = CpuSeconds(RUSAGE_SELF);
    bool ok = upload ? ctl.UpLoadFile(s.file.string(), "up/put.bin")
                     : ctl.DownLoadFile("up/get.bin", s.Local("got.bin").string());
    return ok ? CpuSeconds(RUSAGE_SELF) - before : -1.0;
  });
}

void BM_KelfinUpload(benchmark::State& state) { OurTransfer(state, true); }
void BM_KelfinDownload(benchmark::State& state) { OurTransfer(state, false); }

void BM_CurlUpload(benchmark::State& state) {
  Server& s = TheServer();
  Measure(state, "BM_CurlUpload", s.Remote("up/curl-put.bin"),
          [](Server& s) { return RunCurl({"-T", s.file.string(), s.Url("up/curl-put.bin")}); });
}
void BM_CurlDownload(benchmark::State& state) {
  Server& s = TheServer();
  Measure(state, "BM_CurlDownload", s.Local("curl-got.bin"), [](Server& s) {
    return RunCurl({"-o", s.Local("curl-got.bin").string(), s.Url("up/curl-get.bin")});
  });
}

BENCHMARK(BM_KelfinUpload)->UseManualTime()->Iterations(kTransfersPerRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlUpload)->UseManualTime()->Iterations(kTransfersPerRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelfinDownload)->UseManualTime()->Iterations(kTransfersPerRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlDownload)->UseManualTime()->Iterations(kTransfersPerRun)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PrintPooledMedians() {
  const double mib = static_cast<double>(TheServer().bytes) / (1 << 20);
  std::map<std::string, std::pair<double, double>> medians;  // MiB/s, CPU s
  std::printf("\nPooled medians over every transfer:\n");
  for (const auto& [name, samples] : Samples()) {
    std::vector<double> rate, cpu;
    for (const Sample& x : samples) {
      rate.push_back(mib / x.wall);
      cpu.push_back(x.cpu);
    }
    medians[name] = {Median(rate), Median(cpu)};
    std::printf("  %-20s %3zu transfers  %8.1f MiB/s  %6.3f s CPU\n", name.c_str(), samples.size(),
                medians[name].first, medians[name].second);
  }
  for (const char* what : {"Upload", "Download"}) {
    auto ours = medians.find(std::string("BM_Kelfin") + what);
    auto curl = medians.find(std::string("BM_Curl") + what);
    if (ours == medians.end() || curl == medians.end() || curl->second.first <= 0 || curl->second.second <= 0)
      continue;
    std::printf("  %-8s ours / curl: throughput %.2f, CPU %.2f\n", what,
                ours->second.first / curl->second.first, ours->second.second / curl->second.second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintPooledMedians();
  return 0;
}
