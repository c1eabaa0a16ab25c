/*
 * Supplies the servers, scratch folders and event record the SFTP tests run against, and drives a
 * connection from connect to its end. The servers and the private home are function-local statics,
 * built on first use and then shared, so numbered folders keep the tests apart. A client submits
 * jobs and turns each outcome into a value or an error text, while worker threads report into its
 * mutex-guarded sink. The /proc walk finds the session processes for tests that cut or freeze a
 * server.
 */
#include "sftp_test_support.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "fixtures/temp_home.h"

namespace skelvane::sftp::test {
namespace {

testing::TempHome& home() {
  static testing::TempHome h;
  return h;
}

// The store and HOME must be the tests' own before GLib first reads the XDG folders.
const bool g_home_set = [] {
  home().set_process_env();
  return true;
}();

fs::path& servers_root() {
  static fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("skelvane-sftp-sshd-" + std::to_string(::getpid()));
    fs::create_directories(r);
    return r;
  }();
  return root;
}

// Folders register here as they are made and go when the program's statics are destroyed. The
// error_code overload keeps a failed removal from throwing out of the destructor.
struct Cleanup {
  std::vector<fs::path> paths;
  ~Cleanup() {
    std::error_code ec;
    for (auto& p : paths) fs::remove_all(p, ec);
  }
};
Cleanup& cleanup() {
  static Cleanup c;
  return c;
}

// Finds direct children by reading the parent pid out of each /proc/<pid>/stat. A process that
// ends during the scan gives an empty line and is skipped.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or ")", so fields are
    // counted from the last one: "812 (a) b) S 640 ..." leaves "S 640 ...", state S and parent
    // 640.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid && ppid == parent) out.push_back(std::stoi(name));
  }
  return out;
}

// Walks the process tree with a work list. The root itself is not in the result.
std::vector<pid_t> descendants(pid_t root) {
  std::vector<pid_t> all, todo{root};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    for (pid_t c : children_of(p)) {
      all.push_back(c);
      todo.push_back(c);
    }
  }
  return all;
}

}  // namespace

const fs::path& test_home() { return home().root(); }

testing::LoopbackSshd& target_sshd() {
  static testing::LoopbackSshd sshd(servers_root() / "target");
  return sshd;
}

testing::LoopbackSshd& jump_sshd() {
  static testing::LoopbackSshd sshd(servers_root() / "jump");
  return sshd;
}

// The folder is made by the test process, so it must be handed to the login user before that
// user's session can write in it. With pid 512 the first call for "ops" gives
// "sftp-test-512-1-ops".
fs::path remote_scratch(const std::string& name) {
  const testing::LoopbackSshd& sshd = target_sshd();
  passwd* pw = ::getpwnam(sshd.user().c_str());
  if (!pw) throw std::runtime_error("no test user");
  static int counter = 0;
  fs::path dir = fs::path(pw->pw_dir) /
                 ("sftp-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (::chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
  cleanup().paths.push_back(dir);
  return dir;
}

fs::path local_scratch(const std::string& name) {
  static int counter = 0;
  fs::path dir = test_home() / ("local-" + std::to_string(++counter) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

testing::HostileSftpd& hostile_sftpd() {
  static testing::HostileSftpd server([] {
    fs::path root = fs::temp_directory_path() / ("skelvane-hostile-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // Registering inside the initializer builds the cleanup list before the server is complete.
    // Statics are destroyed in reverse order, so the server object goes first and its folder after
    // it.
    cleanup().paths.push_back(root);
    return root;
  }());
  return server;
}

fs::path hostile_scratch(const std::string& name) {
  static int counter = 0;
  fs::path dir = hostile_sftpd().root() / (name + "-" + std::to_string(++counter));
  fs::create_directories(dir);
  return dir;
}

ConnectParams hostile_params(const std::string& peer, int64_t id) {
  ConnectParams p;
  p.id = id;
  p.host = "127.0.0.1";
  p.port = hostile_sftpd().port(peer);
  p.user = "u";
  p.auth_type = "password";
  p.password = "p";
  return p;
}

// Notifies under the lock: a reader that has seen the event may destroy the sink at once.
void RecordingSink::emit(std::string_view name, std::string payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(name), std::move(payload)});
  cv_.notify_all();
}

// Hands out a copy, so callers can walk it unlocked while workers go on emitting.
std::vector<Event> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::string RecordingSink::last(size_t n) const {
  std::lock_guard lock(mutex_);
  std::string out = std::to_string(events_.size()) + " events, the last:";
  // The sizes are unsigned, so the subtraction is guarded: 10 events with n = 8 start at index 2,
  // while 3 events start at 0 instead of wrapping.
  for (size_t i = events_.size() > n ? events_.size() - n : 0; i < events_.size(); ++i) {
    out += "\n  " + events_[i].name + " " + events_[i].payload;
  }
  return out;
}

std::vector<Event> RecordingSink::named(const std::string& name) const {
  std::vector<Event> out;
  for (auto& e : events()) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

::testing::AssertionResult RecordingSink::wait_for(const std::string& name, const std::string& payload,
                                                   std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Kept across wakeups, so each event is compared once. This relies on events_ only growing. The
  // search starts at 0, so an event that came before the call counts too, and a timeout of 0 is a
  // plain check.
  size_t looked = 0;  // the events before this one did not match
  bool came = cv_.wait_for(lock, timeout, [&] {
    for (; looked < events_.size(); ++looked) {
      const Event& e = events_[looked];
      if (e.name == name && (payload.empty() || e.payload == payload)) return true;
    }
    return false;
  });
  if (came) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  // The lock is still held here, so the events are read directly: last() would lock the same mutex
  // again.
  failure << "no " << name << " " << payload << " within " << timeout.count() / 1000 << " s; "
          << events_.size() << " events, the last:";
  for (size_t i = events_.size() > 8 ? events_.size() - 8 : 0; i < events_.size(); ++i) {
    failure << "\n  " << events_[i].name << " " << events_[i].payload;
  }
  return failure;
}

ConnectParams password_params(const testing::LoopbackSshd& sshd, int64_t id) {
  ConnectParams p;
  p.id = id;
  p.host = "127.0.0.1";
  p.port = sshd.port();
  p.user = sshd.user();
  p.auth_type = "password";
  p.password = sshd.password();
  return p;
}

ConnectParams key_params(const testing::LoopbackSshd& sshd, const std::string& key, int64_t id) {
  ConnectParams p = password_params(sshd, id);
  p.auth_type = "key";
  p.password.reset();
  p.key_path = key;
  return p;
}

// The workers emit into `sink`, so it must outlive them: wait for every opened connection's end.
Client::~Client() {
  sftp_disconnect(state, id);
  ::testing::AssertionResult ended =
      testing::wait_until([&] { return sink.named("sftp-disconnected").size() >= opened_; },
                          [&] {
                            return std::to_string(sink.named("sftp-disconnected").size()) + " of " +
                                   std::to_string(opened_) + " connections ended";
                          });
  EXPECT_TRUE(ended) << "(their sink is left to the program)";
  if (!static_cast<bool>(ended)) {
    static auto* left = new std::vector<std::unique_ptr<RecordingSink>>;  // reachable: no leak
    // Only the pointer moves, not the sink, so the address the threads hold stays valid.
    left->push_back(std::move(owned_sink_));
  }
}

std::string Client::connect(const ConnectParams& params, const NetworkLimits& limits) {
  id = params.id;
  try {
    sftp_connect(state, &sink, params, limits);
    // Counted only when sftp_connect returned without throwing, because the destructor waits for
    // one "sftp-disconnected" event per counted connection.
    ++opened_;
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string Client::list_error(const std::string& path) {
  return error_of(run<std::vector<FileEntry>>([&](auto a) { return SftpJob(ListJob{path, std::move(a)}); }));
}

// A failed listing is recorded as a test failure and gives an empty vector. Use list_error when
// the failure is what the test expects.
std::vector<FileEntry> Client::list(const std::string& path) {
  auto outcome = run<std::vector<FileEntry>>([&](auto a) { return SftpJob(ListJob{path, std::move(a)}); });
  if (outcome.index() == 1) {
    ADD_FAILURE() << "list " << path << ": " << std::get<1>(outcome);
    return {};
  }
  return std::get<0>(outcome);
}

std::string Client::run_done(std::function<SftpJob(AnswerPtr<Done>)> make) {
  return error_of(run<Done>(make));
}

// A file that cannot be opened also reads as "", so check existence separately where the
// difference matters.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Sessions go first: once the server is dead its children get another parent, and a walk from its
// pid would no longer find them.
void kill_server_and_sessions(testing::LoopbackSshd& sshd) {
  pid_t pid = sshd.pid();
  for (pid_t p : descendants(pid)) ::kill(p, SIGKILL);
  sshd.kill_now();
}

// The process `pid` itself gets no signal. Stopped processes stay in /proc under their parent, so
// a second call with SIGCONT finds them again.
void signal_sessions(pid_t pid, int sig) {
  for (pid_t p : descendants(pid)) ::kill(p, sig);
}

}  // namespace skelvane::sftp::test
