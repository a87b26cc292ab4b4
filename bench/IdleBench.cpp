// The viewer's CPU use while idle: the real executable with both connections up and nothing
// arriving, beside an FLTK program that only shows a window (with and without an empty 0.1 s
// timer). CPU time is read from /proc over 10 s once the program has settled.
#include "BenchSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef SURFSTEER_VIEWER
#error "SURFSTEER_VIEWER must name the viewer executable"
#endif
#ifndef SURFSTEER_IDLE_FLTK
#error "SURFSTEER_IDLE_FLTK must name the idle FLTK program"
#endif

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSettle = std::chrono::seconds(3);
constexpr auto kMeasure = std::chrono::seconds(10);

struct CpuSample {
  double statSeconds = 0;  // utime + stime of the whole process, /proc/<pid>/stat (clock ticks)
  double runSeconds = 0;   // time on a CPU summed over the threads, /proc/<pid>/task/*/schedstat (ns)
  double slices = 0;       // times a thread was put on a CPU (mostly wake-ups when idle)
};

bool sampleCpu(pid_t pid, CpuSample& sample) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  // Fields after the command name start with field 3 (state); utime and stime are 14 and 15.
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string word; fields >> word;) f.push_back(word);
  if (f.size() < 13) return false;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  sample.statSeconds = (std::stod(f[11]) + std::stod(f[12])) / tick;

  sample.runSeconds = 0;
  sample.slices = 0;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    double run = 0, wait = 0, slices = 0;
    if (schedstat >> run >> wait >> slices) {
      sample.runSeconds += run * 1e-9;
      sample.slices += slices;
    }
  }
  closedir(dir);
  return true;
}

// Starts a program with its output thrown away; its pid, or -1.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

bool stillRunning(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// A listening socket on 127.0.0.1 that accepts and never sends; not inherited by the programs
// started here.
class SilentListener {
public:
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 5) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      portNumber = ntohs(address.sin_port);
  }
  ~SilentListener() {
    for (int peer : peers) ::close(peer);
    ::close(fd);
  }
  int port() const { return portNumber; }
  bool acceptOne(int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return false;
    int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return false;
    peers.push_back(peer);
    return true;
  }

private:
  int fd = -1;
  int portNumber = 0;
  std::vector<int> peers;
};

// One program watched during the measurement and what it used.
struct Watched {
  explicit Watched(const char* name) : key(name) {}
  std::string key;
  pid_t pid = -1;
  CpuSample before;
  double cpu = 0, statCpu = 0, wakeupsPerSecond = 0;
};

std::vector<std::string> fltkArgs(std::initializer_list<const char*> options) {
  std::vector<std::string> args{SURFSTEER_IDLE_FLTK};
  for (const char* o : options) args.push_back(o);
  return args;
}

// The viewer and its baselines run side by side, so that all of them meet the same load from
// the rest of the machine; each uses about 1 % of one CPU, too little to disturb the others.
void idlePrograms(benchmark::State& state) {
  std::vector<Watched> totals{Watched("viewer"), Watched("fltk_gl_timer"), Watched("fltk_timer"),
                              Watched("fltk_window")};
  for (auto _ : state) {
    std::vector<Watched> now = totals;
    SilentListener command, data;
    now[0].pid = spawn({SURFSTEER_VIEWER, "-h", "127.0.0.1", "-cp", std::to_string(command.port()),
                        "-dp", std::to_string(data.port())});
    // The viewer connects the command channel first, then the data channel, before any window.
    bool connected = now[0].pid > 0 && command.acceptOne(10000) && data.acceptOne(10000);
    now[1].pid = spawn(fltkArgs({"--gl", "--timer"}));
    now[2].pid = spawn(fltkArgs({"--timer"}));
    now[3].pid = spawn(fltkArgs({}));
    auto stopAll = [&now] {
      for (auto& w : now)
        if (w.pid > 0) stop(w.pid);
    };
    if (!connected) {
      stopAll();
      state.SkipWithError("the viewer did not connect");
      break;
    }
    std::this_thread::sleep_for(kSettle);
    bool ok = true;
    for (auto& w : now) ok = ok && stillRunning(w.pid) && sampleCpu(w.pid, w.before);
    auto start = Clock::now();
    if (ok) std::this_thread::sleep_for(kMeasure);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    for (size_t i = 0; ok && i < now.size(); ++i) {
      CpuSample after;
      ok = stillRunning(now[i].pid) && sampleCpu(now[i].pid, after);
      totals[i].cpu += after.runSeconds - now[i].before.runSeconds;
      totals[i].statCpu += after.statSeconds - now[i].before.statSeconds;
      totals[i].wakeupsPerSecond += (after.slices - now[i].before.slices) / wall;
    }
    stopAll();
    if (!ok) {
      state.SkipWithError("a program ended before the measurement was over");
      break;
    }
    state.SetIterationTime(wall);
  }
  using benchmark::Counter;
  for (const auto& w : totals) {
    state.counters[w.key + "_cpu_ms"] = Counter(w.cpu * 1e3, Counter::kAvgIterations);
    state.counters[w.key + "_cpu_ms_stat"] = Counter(w.statCpu * 1e3, Counter::kAvgIterations);
    state.counters[w.key + "_wakeups_per_s"] = Counter(w.wakeupsPerSecond, Counter::kAvgIterations);
  }
}

}  // namespace

void registerIdleBenchmarks() {
  benchmark::RegisterBenchmark("Idle/SideBySide", idlePrograms)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
  const std::string idle = "Idle/SideBySide";
  addComparison({"idle viewer, CPU over 10 s vs FLTK window + GL view + empty 0.1 s timer", idle, idle,
                 "viewer_cpu_ms", "fltk_gl_timer_cpu_ms"});
  addComparison({"idle viewer, CPU over 10 s vs FLTK window + empty 0.1 s timer", idle, idle,
                 "viewer_cpu_ms", "fltk_timer_cpu_ms"});
  addComparison({"idle viewer, CPU over 10 s vs FLTK window alone", idle, idle, "viewer_cpu_ms",
                 "fltk_window_cpu_ms"});
  addComparison({"idle viewer, CPU over 10 s from /proc/<pid>/stat (10 ms ticks) vs GL + timer", idle,
                 idle, "viewer_cpu_ms_stat", "fltk_gl_timer_cpu_ms_stat"});
  addComparison({"idle viewer, wake-ups per second vs GL + timer", idle, idle,
                 "viewer_wakeups_per_s", "fltk_gl_timer_wakeups_per_s"});
}

}  // namespace bench
