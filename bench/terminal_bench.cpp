// Terminal output and echo measured side by side: the same programs in a bare pseudo-terminal
// read loop (openpty, fork, read until EIO) and in a local session of skelvane-console (every
// byte through the reader, the output thread, JSON events and the console's standard output).
//   terminal_bench CONSOLE [MIB]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Ends each flood. It must hold no "%" or single quote, because main puts it inside a
// single-quoted shell printf format, and it must not occur in the flood text, or a console run
// would stop its clock early.
const std::string kEndMark = "BENCH-END-MARK";
// Odd, so that percentile(runs, 0.5) picks a real middle run: of 3 sorted times it takes index 1.
constexpr int kRuns = 3;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string write_script(const std::string& dir, const std::string& name, const std::string& body) {
  std::string path = dir + "/" + name;
  // The temporary stream closes at the end of this statement, so the whole text is written before
  // the file is made executable and run.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// A child on a fresh pty running `program`; returns the master.
int spawn_bare(const std::string& program, pid_t& pid) {
  int master = -1;
  // Rows, then columns: the same 80x24 that connect_line asks the console for, so both sides run
  // at one size.
  winsize size{24, 80, 0, 0};
  pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // _exit rather than exit: the child holds a copy of the parent's unflushed stdio text, which
    // exit would print a second time.
    _exit(127);
  }
  return master;
}

// Bare loop: read everything until EIO, as fast as the kernel delivers it.
double bare_throughput(const std::string& program) {
  pid_t pid;
  // Started before the fork, so the script's own start-up is part of the time.
  auto start = Clock::now();
  int master = spawn_bare(program, pid);
  std::vector<char> buffer(1 << 16);
  // On Linux the read fails with EIO once the last process holding the slave side is gone and its
  // output has been drained; that ends the loop.
  while (::read(master, buffer.data(), buffer.size()) > 0) {
  }
  // Taken before closing and reaping, which are not part of the throughput.
  double took = seconds_since(start);
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return took;
}

// skelvane-console with pipes on its standard streams.
struct Console {
  pid_t pid = -1;
  int in = -1, out = -1;
  // Also keeps complete lines that follow a matching one, so the next read_until begins with them
  // and loses nothing.
  std::string pending;  // unread stdout text

  Console(const std::string& program, const std::string& home, const std::string& shell) {
    int to[2], from[2];
    if (::pipe(to) < 0 || ::pipe(from) < 0) std::exit(1);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      ::setenv("SHELL", shell.c_str(), 1);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in = to[1];
    out = from[0];
  }
  // SIGKILL ends the console without waiting for an orderly exit; waitpid then reaps it, so no
  // zombie stays behind between runs.
  ~Console() {
    ::close(in);
    ::close(out);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  void send(const std::string& line) {
    std::string text = line + "\n";
    // Command lines are short enough for a pipe to take them in one write. With SIGPIPE ignored in
    // main, a console that has gone shows up here as a failed write and ends the benchmark.
    if (::write(in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(1);
  }
  // Reads until a complete line satisfies `done`; counts "pty-output" events on the way.
  template <typename Done>
  void read_until(Done done, long& events) {
    std::vector<char> buffer(1 << 20);
    while (true) {
      // Handled lines are only skipped here and erased together after the loop, so the text is
      // moved once per read and not once per line. With "a\nb\nc" pending, start goes 0, 2, 4 and
      // "c" stays for the next read to complete.
      size_t start = 0;
      for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        // A view into pending, valid only during this pass: `done` must not keep it.
        std::string_view line(pending.data() + start, nl - start);
        // Counted before `done` is asked, so the matching line's own event is included.
        if (line.starts_with("event\tpty-output\t")) ++events;
        if (done(line)) {
          pending.erase(0, nl + 1);
          return;
        }
      }
      pending.erase(0, start);
      ssize_t n = ::read(out, buffer.data(), buffer.size());
      if (n <= 0) {
        std::fprintf(stderr, "console ended early\n");
        std::exit(1);
      }
      pending.append(buffer.data(), static_cast<size_t>(n));
    }
  }
};

// The id has to agree with the one core_echo writes to and expects in the answer.
std::string connect_line(int id) {
  return "connect_server\t{\"id\":" + std::to_string(id) +
         ",\"host\":\"127.0.0.1\",\"port\":22,\"user\":\"local\",\"authType\":\"password\","
         "\"tunnelEnabled\":false,\"cols\":80,\"rows\":24}";
}

struct CoreRun {
  double seconds;
  long events;
};

CoreRun core_throughput(const std::string& console_program, const std::string& home,
                        const std::string& shell) {
  Console console(console_program, home, shell);
  long events = 0;
  auto start = Clock::now();
  console.send(connect_line(1));
  console.read_until([](std::string_view line) { return line.find(kEndMark) != std::string::npos; }, events);
  // The time is taken while the return value is built, before the Console destructor kills and
  // reaps the process.
  return {seconds_since(start), events};
}

// Takes a copy, so sorting leaves the caller's order alone; `v` must not be empty. For 1000 values
// p = 0.99 gives index 990, and the min keeps p = 1 on the last element.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

std::vector<double> bare_echo(const std::string& program, int rounds) {
  pid_t pid;
  int master = spawn_bare(program, pid);
  char c;
  std::vector<double> us;
  // Wait until the child has set up its terminal.
  std::string seen;
  while (seen.find("ready") == std::string::npos && ::read(master, &c, 1) == 1) seen.push_back(c);
  for (int i = 0; i < rounds; ++i) {
    auto t = Clock::now();
    // The key is sent without a newline, so the terminal's own echo answers it while cat is still
    // waiting for a complete line.
    if (::write(master, "x", 1) != 1 || ::read(master, &c, 1) != 1) break;
    us.push_back(seconds_since(t) * 1e6);
  }
  ::close(master);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return us;
}

std::vector<double> core_echo(const std::string& console_program, const std::string& home,
                              const std::string& shell, int rounds) {
  Console console(console_program, home, shell);
  long events = 0;
  console.send(connect_line(1));
  console.read_until([](std::string_view line) { return line.find("ready") != std::string::npos; }, events);
  std::vector<double> us;
  // Compared with the whole line, byte for byte; other lines the console prints in between are
  // read and passed over.
  const std::string echo = "event\tpty-output\t{\"id\":1,\"data\":\"x\"}";
  for (int i = 0; i < rounds; ++i) {
    auto t = Clock::now();
    console.send("write_to_server\t{\"id\":1,\"data\":\"x\"}");
    console.read_until([&](std::string_view line) { return line == echo; }, events);
    us.push_back(seconds_since(t) * 1e6);
  }
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: terminal_bench CONSOLE [MIB]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  std::string console = argv[1];
  long mib = argc > 2 ? std::atol(argv[2]) : 256;
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir_template[] = "/tmp/skelvane-bench-XXXXXX";
  std::string dir = ::mkdtemp(dir_template);
  std::string bytes = std::to_string(mib) + "M";
  struct Kind {
    const char* name;
    // Placed between single quotes in the script, so it must contain none itself.
    std::string line;
  } kinds[] = {
      {"printable", "The quick brown fox jumps over the lazy dog 0123456789 ~!@#$%^&*()_+[]{}"},
      {"multi-byte", "다람쥐 헌 쳇바퀴에 타고파 Съешь же ещё этих мягких булок 😀 ∑∫≈"},
  };
  std::printf(
      "terminal output, %ld MiB per run, median of %d alternating runs "
      "(local session vs bare pty read loop)\n",
      mib, kRuns);
  for (const Kind& kind : kinds) {
    // head cuts by bytes, so the flood may end inside a line or a multi-byte character; the mark
    // follows directly after it. The M suffix means MiB, matching the unit of the report.
    std::string shell =
        write_script(dir, std::string("flood-") + kind.name,
                     "yes '" + kind.line + "' | head -c " + bytes + "; printf '" + kEndMark + "\\n'");
    // Alternating runs, medians: the machine's load moves both sides alike.
    std::vector<double> bare_runs, core_runs;
    long events = 0;
    for (int run = 0; run < kRuns; ++run) {
      bare_runs.push_back(bare_throughput(shell));
      CoreRun core = core_throughput(console, dir, shell);
      core_runs.push_back(core.seconds);
      // Summed over all runs, hence the division by mib * kRuns in the report, while the speeds
      // come from the median run alone.
      events += core.events;
    }
    // With 256 MiB and a median of 0.5 s this is 512 MiB/s.
    double bare_mbs = static_cast<double>(mib) / percentile(bare_runs, 0.5);
    double core_mbs = static_cast<double>(mib) / percentile(core_runs, 0.5);
    std::printf("  %-10s bare %8.1f MiB/s   core %8.1f MiB/s   ratio %5.1f%%   %6.1f events/MiB\n", kind.name,
                bare_mbs, core_mbs, 100.0 * core_mbs / bare_mbs,
                static_cast<double>(events) / static_cast<double>(mib * kRuns));
  }
  const int rounds = 1000;
  // exec puts cat in the shell's place, so the pid that bare_echo kills is cat itself.
  std::string echo_shell = write_script(dir, "echo", "echo ready; exec cat");
  std::vector<double> bare = bare_echo(echo_shell, rounds);
  std::vector<double> core = core_echo(console, dir, echo_shell, rounds);
  std::printf("keystroke echo, %d round trips (write one key, read its echo)\n", rounds);
  std::printf("  bare  p50 %7.1f us   p99 %7.1f us\n", percentile(bare, 0.5), percentile(bare, 0.99));
  std::printf("  core  p50 %7.1f us   p99 %7.1f us   (through skelvane-console's stdin/stdout)\n",
              percentile(core, 0.5), percentile(core, 0.99));
  // Differences between the two sides' percentiles, not percentiles of per-key differences: the
  // rounds are not paired.
  std::printf("  added p50 %7.1f us   p99 %7.1f us\n", percentile(core, 0.5) - percentile(bare, 0.5),
              percentile(core, 0.99) - percentile(bare, 0.99));
  // The folder also served as the console's HOME, so its data and configuration go with the
  // scripts.
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
