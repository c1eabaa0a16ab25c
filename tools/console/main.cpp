// skelvane-console: the core without a window. Reads "NAME<TAB>ARGS-JSON" requests, one per line,
// from standard input and prints "reply<TAB>LINE<TAB>ok|err<TAB>JSON" and
// "event<TAB>NAME<TAB>PAYLOAD" lines. At the end of input it waits for pending replies, then exits 0.
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "bridge/dispatcher.h"
#include "platform/core_dumps.h"
#include "platform/memory_policy.h"
#include "startup/startup.h"

namespace {

std::mutex g_out_mutex;

void write_line(const std::string& line) {
  std::lock_guard lock(g_out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Terminal output is acknowledged as soon as its line is written (the sink's default), so a
// reader of standard output that falls behind slows the sessions down instead of filling memory.
class ConsoleEvents final : public skelvane::EventSink {
public:
  void emit(std::string_view name, std::string payload) override {
    std::string line = "event\t";
    line.append(name).append("\t").append(payload).append("\n");
    write_line(line);
  }
};

struct Pending {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
};

class ConsoleReply final : public skelvane::bridge::ReplyChannel {
public:
  ConsoleReply(long line, Pending& pending) : line_(line), pending_(pending) {
    std::lock_guard lock(pending_.mutex);
    ++pending_.count;
  }
  void send(bool ok, std::string json) override {
    write_line("reply\t" + std::to_string(line_) + (ok ? "\tok\t" : "\terr\t") + json + "\n");
    std::lock_guard lock(pending_.mutex);
    --pending_.count;
    pending_.cv.notify_all();
  }

private:
  long line_;
  Pending& pending_;
};

}  // namespace

int main() {
  skelvane::platform::forbid_core_dumps();  // before any password is decrypted
  skelvane::platform::use_one_allocator_arena();
  std::signal(SIGPIPE, SIG_IGN);
  static skelvane::startup::AppState state;  // lives until _exit
  static ConsoleEvents events;
  state.handle.events = &events;
  try {
    skelvane::startup::setup_app(state);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skelvane-console: start-up failed: %s\n", e.what());
    std::fflush(stderr);
    _exit(101);
  }

  static Pending pending;
  std::string line;
  long number = 0;
  while (std::getline(std::cin, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    std::string name = line.substr(0, tab);
    std::string args = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    skelvane::bridge::Reply reply(std::make_unique<ConsoleReply>(number, pending));
    if (!skelvane::bridge::invoke_handler(state.context, name, args, reply)) {
      reply.error(skelvane::bridge::not_found_text(name));
    }
  }
  {
    std::unique_lock lock(pending.mutex);
    pending.cv.wait(lock, [] { return pending.count == 0; });
  }
  std::fflush(stdout);
#ifdef __SANITIZE_ADDRESS__
  // _exit skips the leak check that a sanitizer build runs at exit; what is still in use
  // (the shared state, running sessions) is reachable and does not count.
  __lsan_do_leak_check();
#endif
  _exit(0);
}
