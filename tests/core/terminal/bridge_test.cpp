// The terminal commands over the bridge road: skelvane-console fed the page's request lines,
// with the local shell (SHELL set to a scenario script) and the argument and start errors.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures/console_process.h"
#include "fixtures/core_limit.h"
#include "terminal_test_util.h"

namespace skelvane::terminal::test {
namespace {

using skelvane::testing::ConsoleEvent;
using skelvane::testing::ConsoleProcess;
using skelvane::testing::ConsoleReply;
using skelvane::testing::kMemoryMeasured;
using skelvane::testing::TempHome;

std::string connect_args(int64_t id, const std::string& host, const std::string& extra = "") {
  return R"({"id":)" + std::to_string(id) + R"(,"host":")" + host +
         R"(","port":22,"user":"local","authType":"password","tunnelEnabled":false,)" + extra +
         R"("cols":80,"rows":24})";
}

TEST(TerminalBridge, LocalSessionRoundTrip) {
  TempHome home;
  ScopedEnv shell("SHELL",
                  write_script(home.root(), "shell", "read line; echo \"got[$line]\"; stty size; exit 0"));
  ConsoleProcess console(home);
  ConsoleReply r = console.call("connect_server", connect_args(7, "localhost"));
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(console.call("resize_server", R"({"id":7,"cols":132,"rows":50})").json, "null");
  EXPECT_EQ(console.call("write_to_server", R"({"id":7,"data":"\ud55c\uae00\n"})").json, "null");
  std::string out;
  auto collect = [&](const ConsoleEvent& e) {
    nlohmann::json j = e.value();
    EXPECT_EQ(j.size(), 2u);
    EXPECT_EQ(j["id"], 7);
    out += j["data"].get<std::string>();
    return out.find("50 132") != std::string::npos;
  };
  ASSERT_TRUE(console.wait_event("pty-output", skelvane::testing::kHangStop, collect)) << out;
  EXPECT_NE(out.find("got[\xED\x95\x9C\xEA\xB8\x80]"), std::string::npos) << out;
  std::optional<ConsoleEvent> end = console.wait_event("server-disconnected");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->payload, "7");
  // After the page closed the session every command is a no-op.
  EXPECT_EQ(console.call("disconnect_server", R"({"id":7})").json, "null");
  EXPECT_EQ(console.call("write_to_server", R"({"id":7,"data":"x"})").json, "null");
  EXPECT_EQ(console.call("resize_server", R"({"id":7,"cols":1,"rows":1})").json, "null");
  EXPECT_EQ(console.call("disconnect_server", R"({"id":7})").json, "null");
  EXPECT_EQ(console.finish(), 0);
  int ends = 0;
  for (const ConsoleEvent& e : console.events()) ends += e.name == "server-disconnected";
  EXPECT_EQ(ends, 1);
}

// The console runs with a core-file limit of 0; the shell it starts has the user's own again.
TEST(TerminalBridge, ALocalShellKeepsTheUsersCoreFileLimit) {
  TempHome home;
  const std::filesystem::path seen = home.root() / "limit";
  ScopedEnv shell("SHELL",
                  write_script(home.root(), "shell",
                               "grep 'Max core' /proc/$$/limits > '" + seen.string() + ".part'; mv '" +
                                   seen.string() + ".part' '" + seen.string() + "'; exec sleep 600"));
  skelvane::testing::ScopedCoreLimit users(3 << 20, RLIM_INFINITY);
  // The sanitizers lower the limit to 0 themselves before main unless told not to.
  auto keep_limit = [](const char* name) {
    const char* options = std::getenv(name);
    return std::string(name) + "=" + (options ? options : "") + ":disable_coredump=0";
  };
  ConsoleProcess console(home, {keep_limit("ASAN_OPTIONS"), keep_limit("TSAN_OPTIONS")});
  ASSERT_TRUE(console.call("connect_server", connect_args(4, "localhost")).ok);
  ASSERT_TRUE(skelvane::testing::wait_until(
      [&] { return std::filesystem::exists(seen); },
      [&] {
        std::string events;
        for (const ConsoleEvent& e : console.events())
          events += " " + e.name + " " + skelvane::testing::tail_of(e.payload, 80);
        return "the shell wrote no limit; events:" + events +
               "; standard error: " + skelvane::testing::tail_of(console.stderr_text());
      }));
  std::ifstream in(seen);
  std::string max, core, file, size, soft, hard;
  ASSERT_TRUE(in >> max >> core >> file >> size >> soft >> hard)
      << "the limit line the shell wrote is not whole";
  EXPECT_EQ(soft + " " + hard, std::to_string(3 << 20) + " unlimited");
  EXPECT_EQ(skelvane::testing::core_file_limit(console.pid()), "0 unlimited");
  EXPECT_EQ(console.call("disconnect_server", R"({"id":4})").json, "null");
  EXPECT_EQ(console.finish(), 0);
}

TEST(TerminalBridge, APasteWaitsForAProgramThatReadsLateWithoutHoldingOtherRequests) {
  // The program reads nothing until the test opens its gate, which happens only once the
  // paste's replies and a later request's have come: an order, with no clock in it.
  TempHome home;
  const std::filesystem::path gate = home.root() / "gate";
  const std::filesystem::path received = home.root() / "received";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  std::string paste;
  for (int i = 0; paste.size() < (2u << 20); ++i) paste += "line " + std::to_string(i) + " 한글 \tabc\n";
  const std::string keystrokes = "END\r";
  ScopedEnv shell("SHELL", write_script(home.root(), "shell",
                                        "stty raw -echo; echo ready; read go < '" + gate.string() +
                                            "'; head -c " + std::to_string(paste.size() + keystrokes.size()) +
                                            " > '" + received.string() + "'; echo RECEIVED; exec sleep 30"));
  ConsoleProcess console(home);
  ASSERT_TRUE(console.call("connect_server", connect_args(3, "localhost")).ok);
  ASSERT_TRUE(console.wait_event("pty-output", skelvane::testing::kHangStop, [](const ConsoleEvent& e) {
    return e.payload.find("ready") != std::string::npos;
  }));
  // The paste comes in two pieces, then a keystroke: each waits behind the one before.
  const size_t half = paste.find('\n', paste.size() / 2) + 1;
  std::vector<long> writes;
  for (const std::string& data : {paste.substr(0, half), paste.substr(half), keystrokes}) {
    writes.push_back(console.send("write_to_server", nlohmann::json{{"id", 3}, {"data", data}}.dump()));
  }
  long later = console.send("app_build_version");
  for (long write : writes) EXPECT_EQ(console.wait_reply(write).json, "null");
  EXPECT_TRUE(console.wait_reply(later).ok);
  EXPECT_FALSE(std::filesystem::exists(received)) << "the program read before its gate opened";
  std::ofstream(gate) << "go\n";
  std::string out;
  ASSERT_TRUE(console.wait_event("pty-output", skelvane::testing::kHangStop, [&](const ConsoleEvent& e) {
    out += e.value()["data"].get<std::string>();
    return out.find("RECEIVED") != std::string::npos;
  }));
  std::ifstream in(received, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got.size(), paste.size() + keystrokes.size());
  EXPECT_TRUE(got == paste + keystrokes) << "the paste and the keystrokes after it arrive whole and in order";
  EXPECT_EQ(console.call("disconnect_server", R"({"id":3})").json, "null");
  EXPECT_EQ(console.finish(), 0);
}

TEST(TerminalBridge, ErrorsBeforeAnyStart) {
  TempHome home;
  ConsoleProcess console(home);
  struct Case {
    std::string command;
    std::string args;
    std::string error;
  };
  std::string no_flag =
      R"({"id":1,"host":"h","port":22,"user":"u","authType":"password","cols":80,"rows":24})";
  std::vector<Case> cases = {
      {"connect_server", no_flag,
       "invalid args `tunnelEnabled` for command `connect_server`: command connect_server missing "
       "required key tunnelEnabled"},
      {"connect_server", connect_args(1, "srv", R"("tunnelEnabled":true,"tunnelUser":"u",)"),
       kTunnelHostRequired},
      {"connect_server", connect_args(1, "srv", R"("tunnelEnabled":true,"tunnelHost":" j ",)"),
       kTunnelUserRequired},
      {"connect_server", connect_args(1, "-oProxyCommand=touch x"), kInvalidHost},
      {"connect_server", connect_args(1, "srv$(touch x)"), kInvalidHost},
      {"connect_server",
       connect_args(1, "srv", R"("tunnelEnabled":true,"tunnelHost":"j;touch x","tunnelUser":"u",)"),
       kInvalidTunnelHost},
      {"resize_server", R"({"id":1,"cols":65536,"rows":1})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ConsoleReply r = console.call(c.command, c.args);
    EXPECT_FALSE(r.ok);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(console.call("resize_server", R"({"id":1,"cols":65535,"rows":0})").json, "null");
  EXPECT_EQ(console.finish(), 0);
  for (const ConsoleEvent& e : console.events()) ADD_FAILURE() << "event " << e.name;
}

// Peak resident memory of a process, in KiB.
long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

TEST(TerminalBridge, HundredMegabyteCatArrivesCompleteWithBoundedMemory) {
  // The console acknowledges output as it prints it, so a reader of its standard output that
  // falls behind holds the session back instead of filling the console's memory. The sanitizer
  // builds, which check no memory figure, get 16 MB: through ThreadSanitizer 100 MB took 210 s
  // of the 240 s hang stop at a load of 20 on eight processors.
  TempHome home;
  constexpr size_t kLines = ((kMemoryMeasured ? 100u : 16u) << 20) / 80;
  std::string filler;
  while (filler.size() < 69) filler += "abcdefghijklmnopqrstuvwxyz0123456789";
  filler.resize(69);
  auto line_of = [&](size_t i) {
    char number[16];
    std::snprintf(number, sizeof number, "%09zu ", i);
    return number + filler;
  };
  {
    std::ofstream file(home.root() / "flood.txt", std::ios::binary);
    for (size_t i = 0; i < kLines; ++i) file << line_of(i) << '\n';
  }
  ScopedEnv shell("SHELL",
                  write_script(home.root(), "shell",
                               "cat '" + (home.root() / "flood.txt").string() + "'; echo ROAD-END; exit 0"));
  ConsoleProcess console(home);

  // What the console's reading thread writes, behind its lock; the stream, declared after it,
  // ends before it goes.
  struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    std::string carry;
    size_t lines = 0, events = 0;
    bool ended = false;
    std::string fault;
  } got;
  skelvane::testing::EventStream stream = console.stream("pty-output", [&](const ConsoleEvent& e) {
    bool slow = false;
    {
      std::lock_guard lock(got.mutex);
      slow = ++got.events <= 40;
    }
    if (slow) std::this_thread::sleep_for(25ms);  // a reader that falls behind at first
    std::string data = e.value()["data"].get<std::string>();
    std::lock_guard lock(got.mutex);
    got.carry += data;
    size_t at = 0;
    for (size_t end; (end = got.carry.find("\r\n", at)) != std::string::npos; at = end + 2) {
      std::string_view line(got.carry.data() + at, end - at);
      if (line == "ROAD-END") {
        got.ended = true;
        got.cv.notify_all();
      } else if (got.fault.empty() && (got.lines >= kLines || line != line_of(got.lines))) {
        got.fault = "line " + std::to_string(got.lines) + ": " + std::string(line.substr(0, 100));
      }
      if (line != "ROAD-END") ++got.lines;
    }
    got.carry.erase(0, at);
  });
  ASSERT_TRUE(console.call("connect_server", connect_args(1, "localhost")).ok);
  {
    const std::chrono::seconds limit = skelvane::testing::kHangStop;
    std::unique_lock lock(got.mutex);
    ASSERT_TRUE(got.cv.wait_for(lock, limit, [&] { return got.ended; }))
        << "no ROAD-END for " << limit.count() << " s: " << got.lines << " of " << kLines << " lines in "
        << got.events << " events" << (got.fault.empty() ? "" : ", the first wrong one " + got.fault)
        << "; waiting to be whole: \"" << skelvane::testing::tail_of(got.carry, 200)
        << "\"; the console's standard error: " << skelvane::testing::tail_of(console.stderr_text());
    EXPECT_EQ(got.fault, "");
    EXPECT_EQ(got.lines, kLines);
  }
  long peak = peak_rss_kib(console.pid());
  EXPECT_GT(peak, 0);
// AddressSanitizer keeps freed memory in quarantine and ThreadSanitizer keeps a history of every
// access: neither build has a meaningful bound.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(peak, 64 * 1024) << "the console held the flood in memory";
#endif
  // Acknowledgements by command change nothing for the console, nor for unknown sessions.
  EXPECT_EQ(console.call("ack_from_server", R"({"id":1,"chars":4096})").json, "null");
  EXPECT_EQ(console.call("ack_from_server", R"({"id":99,"chars":1})").json, "null");
  EXPECT_EQ(console.finish(), 0);
}

// How many of a process's threads are session threads (named "pty-...").
int session_threads_of(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    n += name.starts_with("pty-");
  }
  return n;
}

TEST(TerminalBridge, ClosingManyFloodingSessionsGivesTheMemoryBack) {
  // Twenty sessions print 12 MB each at once, every second one hidden (a tab behind the shown
  // one), through a reader of the console's output that falls behind at first; then twenty that
  // are all hidden print 48 MB each, the page's many background tabs; then five shown ones print
  // 12 MB each and stay open; then five shown ones are closed while they print. While they print
  // the console holds no more than their windows allow; once shown sessions have gone quiet it
  // is back near its idle size with them still open, and once sessions are closed and their
  // threads have ended it is back near its idle size.
  TempHome home;
  const std::filesystem::path text = home.root() / "text.txt", invalid = home.root() / "invalid.bin";
  {
    std::ofstream out(text, std::ios::binary);
    for (int i = 0; i < 80000; ++i) out << "The quick brown fox jumps over the lazy dog " << i << '\n';
    std::ofstream bad(invalid, std::ios::binary);
    const std::string unit = "bad \xFF\xFE \xC3( \xE2\x82( \xF0(\x8C\xBC\x80\x9F utf ";
    std::string line;
    while (line.size() < (1u << 20)) line += unit;
    line.back() = '\n';
    for (int i = 0; i < 6; ++i) bad << line;
  }
  const std::string dir = home.root().string();
  // A session waits for its round's go, prints both files (as often as the file "times-N" of its
  // round N says, else once), says it is done and waits to be closed. The round is the newest
  // "round-N" file.
  const std::string script = "round=1; for n in 2 3 4; do if [ -e '" + dir +
                             "/round-'$n ]; then round=$n; fi; done; times=1; " + "if [ -e '" + dir +
                             "/times-'$round ]; then times=$(cat '" + dir + "/times-'$round); fi; " +
                             "while [ ! -e '" + dir + "/go-'$round ]; do sleep 0.02; done; " +
                             "for i in $(seq $times); do cat '" + text.string() + "' '" + invalid.string() +
                             "'; done; " + "touch '" + dir + "/done-'$round-$$; exec sleep 600";
  ScopedEnv shell("SHELL", write_script(home.root(), "shell", script));
  // Without glibc's per-thread caches of small blocks: each live thread keeps a few of every small
  // size, and when those lie among the flood's freed blocks they keep their pages resident after
  // the hand-back. With them, five quiet shown sessions held 1.4-4.6 MiB above idle from run to
  // run; without them 0.2-0.9 MiB, so the figures below are what the sessions hold themselves.
  ScopedEnv thread_caches("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0");
  ConsoleProcess console(home);
  std::atomic<int> events{0};
  std::atomic<size_t> payload_bytes{0};
  skelvane::testing::EventStream stream = console.stream("pty-output", [&](const ConsoleEvent& e) {
    payload_bytes += e.payload.size();
    if (++events <= 100) std::this_thread::sleep_for(10ms);
  });
  ASSERT_TRUE(console.call("app_build_version").ok);
  auto pss = [&] { return console.memory_kib("Pss"); };
  // What the allocator holds: the PSS also moves with what other processes map of its libraries.
  auto heap = [&] { return console.memory_kib("Anonymous"); };
  auto threads = [&] { return session_threads_of(console.pid()); };
  const long idle_pss = pss(), idle_heap = heap();
  ASSERT_GT(idle_pss, 0);
  ASSERT_GT(idle_heap, 0);

  constexpr int kSessions = 20;
  // What the allocator keeps at hand once it has given its free pages back.
  const long given_back_kib = 4 * 1024;
  struct Round {
    long peak = 0;
    long closed = 0;
    long quiet_heap = 0;
    long closed_heap = 0;
  };
  enum class Hidden { kNone, kEverySecond, kAll };
  // Round `round` of `sessions` sessions, closed once their programs are done or, when
  // `while_printing`, once they have printed their files once.
  auto flood = [&](int round, int sessions, Hidden hidden, bool while_printing) {
    Round r;
    int first = round * 100;
    bool any_hidden = false;
    for (int id = first; id < first + sessions; ++id) {
      if (!console.call("connect_server", connect_args(id, "localhost")).ok) return r;
      if (hidden == Hidden::kNone || (hidden == Hidden::kEverySecond && id % 2)) continue;
      any_hidden = true;
      console.send("hide_server", R"({"id":)" + std::to_string(id) + R"(,"hidden":true})");
    }
    std::ofstream(dir + "/go-" + std::to_string(round)).close();
    auto done = [&] {
      int n = 0;
      for (const auto& entry : std::filesystem::directory_iterator(home.root())) {
        n += entry.path().filename().string().starts_with("done-" + std::to_string(round) + "-");
      }
      return n;
    };
    const size_t printed = payload_bytes.load() + sessions * 12000000u;
    auto deadline = std::chrono::steady_clock::now() + skelvane::testing::kHangStop;
    while (done() < sessions && !(while_printing && payload_bytes.load() >= printed) &&
           std::chrono::steady_clock::now() < deadline) {
      r.peak = std::max(r.peak, pss());
      std::this_thread::sleep_for(20ms);
    }
    auto seen = [&] {
      return "; " + std::to_string(payload_bytes.load()) + " bytes of output in " +
             std::to_string(events.load()) + " events so far, " + std::to_string(threads()) +
             " session threads; the console's standard error: " +
             skelvane::testing::tail_of(console.stderr_text());
    };
    if (while_printing) {
      EXPECT_GE(payload_bytes.load(), printed)
          << "round " << round << ": the output did not arrive" << seen();
      EXPECT_EQ(done(), 0) << "round " << round << ": a program ended before it was closed";
    } else {
      EXPECT_EQ(done(), sessions) << "round " << round << ": not every program ran to its end" << seen();
    }
    // Shown sessions only: the output still on its way arrives, then they are quiet, still open.
    deadline = std::chrono::steady_clock::now() + skelvane::testing::kHangStop;
    while (!any_hidden && !while_printing && kMemoryMeasured &&
           (r.quiet_heap = heap()) - idle_heap >= given_back_kib &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    for (int id = first; id < first + sessions; ++id)
      console.send("disconnect_server", R"({"id":)" + std::to_string(id) + "}");
    // The threads end on their own once the consoles are hung up and the children killed.
    deadline = std::chrono::steady_clock::now() + skelvane::testing::kHangStop;
    while (threads() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(threads(), 0) << "round " << round << ": session threads still running" << seen();
    r.closed = pss();
    r.closed_heap = heap();
    return r;
  };
  Round mixed = flood(1, kSessions, Hidden::kEverySecond, false);
  EXPECT_GT(payload_bytes.load(), kSessions / 2 * 12000000u) << "the shown sessions' output did not arrive";
  // Four times as much, but for the sanitizers, which run the core many times slower and whose
  // builds check no memory figure.
  std::ofstream(dir + "/times-2") << (kMemoryMeasured ? 4 : 1) << '\n';
  std::ofstream(dir + "/round-2").close();
  Round hidden = flood(2, kSessions, Hidden::kAll, false);
  std::ofstream(dir + "/round-3").close();
  Round shown = flood(3, kSessions / 4, Hidden::kNone, false);
  std::ofstream(dir + "/times-4") << 1000 << '\n';  // longer than the test
  std::ofstream(dir + "/round-4").close();
  Round cut = flood(4, kSessions / 2, Hidden::kNone, true);
  std::printf(
      "console PSS (KiB): idle %ld; half hidden: at most %ld, closed %ld; all hidden: at most %ld, closed "
      "%ld; "
      "shown: at most %ld, closed %ld; closed while printing: at most %ld, closed %ld\n"
      "console heap (KiB): idle %ld; shown: quiet %ld, closed %ld; closed while printing: closed %ld\n",
      idle_pss, mixed.peak, mixed.closed, hidden.peak, hidden.closed, shown.peak, shown.closed, cut.peak,
      cut.closed, idle_heap, shown.quiet_heap, shown.closed_heap, cut.closed_heap);
  if (kMemoryMeasured) {
    // A shown session: its window of UTF-16 code units unacknowledged (one read past the mark at
    // most), each at most 3 bytes of text, held as queued text or payload and once more while the
    // batch is written out. A hidden one: the held text, at most 1.5 limits of 3-byte characters
    // before it is cut, in a string that may have grown to twice that. The fixed part: what the
    // allocator keeps at hand.
    const long shown_kib = 2 * 3 * static_cast<long>(kOutputMarks.high + 4096) / 1024;
    const long hidden_kib = 2 * 3 * static_cast<long>(kHeldLimit + kHeldLimit / 2 + 4096) / 1024;
    const long fixed_kib = 32 * 1024;
    EXPECT_LT(mixed.peak - idle_pss, kSessions / 2 * (shown_kib + hidden_kib) + fixed_kib);
    EXPECT_LT(hidden.peak - idle_pss, kSessions * hidden_kib + fixed_kib);
    EXPECT_LT(mixed.closed - idle_pss, 30 * 1024);
    EXPECT_LT(hidden.closed - idle_pss, 30 * 1024);
    EXPECT_LT(shown.quiet_heap - idle_heap, given_back_kib);
    EXPECT_LT(shown.closed_heap - idle_heap, given_back_kib);
    EXPECT_LT(cut.closed_heap - idle_heap, given_back_kib);
  }
  EXPECT_EQ(console.finish(), 0);
}

}  // namespace
}  // namespace skelvane::terminal::test
