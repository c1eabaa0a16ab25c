// Linux pseudo terminals: posix_openpt + fork, the child set up as a session leader on the slave.
#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "platform/core_dumps.h"

#ifndef P_PIDFD
// The waitid id type for a process descriptor, for C library headers that do not define it. As a
// plain integer it needs the cast to idtype_t in wait().
#define P_PIDFD 3
#endif

extern char** environ;

namespace skelvane::platform {
namespace {

[[noreturn]] void throw_errno(int err) { throw Error(os_error_text(err)); }

// Through syscall(): Debian 12's <sys/pidfd.h> declares these without C linkage for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int send_pidfd_signal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Finds `program` in PATH the way execvp would, before fork (the child may not allocate).
std::string resolve_program(const std::string& program) {
  // A name with a slash is taken as it is, unchecked; if it cannot be executed, execve fails in
  // the child and the error pipe reports it.
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty PATH entry means the current directory: with PATH "/a::/b", "sh" is tried as /a/sh,
    // ./sh and /b/sh.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

// This process's environment with `overrides` replacing variables of the same name.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : overrides) {
      // The "=" must follow the name directly: an override of TERM drops "TERM=xterm" but keeps
      // "TERMINFO=/x", whose fifth character is "I".
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) env.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

// The pointers borrow the strings' own buffers, so `texts` must stay alive and unchanged until
// execve. The closing null is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Runs in the forked child: only async-signal-safe calls until execve.
[[noreturn]] void exec_child(int slave, int error_pipe, const char* path, char** argv, char** envp) {
  // A signal mask survives execve; without this the program would start with whatever signals the
  // forking thread had blocked.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // execve resets caught signals by itself but leaves ignored ones ignored, so each is set back
  // here. SIGKILL and SIGSTOP refuse the call, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  restore_core_limit_in_child();
  // The order matters: only a session leader without a controlling terminal can take one, and
  // setsid makes the child exactly that.
  if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0) {
    int err = errno;
    (void)!write(error_pipe, &err, sizeof err);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run
    // and flush a second time.
    _exit(127);
  }
  // The copies made by dup2 do not inherit close-on-exec, so the terminal stays open as standard
  // input, output and error.
  for (int target = 0; target < 3; ++target) {
    if (dup2(slave, target) < 0) _exit(127);
  }
  // Everything from 3 up goes at exec (the error pipe is close-on-exec already).
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) < 0) {
    // Fallback for kernels without close_range. The error pipe is spared because a failing execve
    // still has to report through it.
    for (int fd = 3; fd < 65536; ++fd) {
      if (fd != error_pipe) close(fd);
    }
  }
  // Returns only on failure. On success close-on-exec shuts the error pipe, and the parent reads
  // end of file instead of an errno.
  execve(path, argv, envp);
  int err = errno;
  (void)!write(error_pipe, &err, sizeof err);
  _exit(127);
}

}  // namespace

PtyMaster::PtyMaster(UniqueFd fd) : fd_(std::move(fd)) {
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) throw_errno(errno);
}

size_t PtyMaster::read(char* buffer, size_t size) {
  // Set when poll reports a hang-up with nothing to read. One more read then picks up output that
  // arrived in between; if that gives EAGAIN again, the output has ended and the loop stops
  // instead of spinning.
  bool hangup_seen = false;
  while (!hung_up_.load(std::memory_order_acquire)) {
    ssize_t n = ::read(fd_.get(), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN || hangup_seen) {
      // EIO: every holder of the child side has closed it; input can reach nobody now.
      output_ended_.store(true, std::memory_order_release);
      return 0;
    }
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    // The eventfd is never drained, so after hang_up() it stays readable and no later poll can
    // block.
    if (fds[1].revents != 0) return 0;
    hangup_seen = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0;
  }
  return 0;
}

size_t PtyMaster::write_some(std::string_view bytes) {
  // A Linux pty master still buffers about 18 KiB after its child side closed: say so at once.
  if (output_ended_.load(std::memory_order_acquire)) throw_errno(EIO);
  for (;;) {
    ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    // The terminal's input queue is full. write_all() takes this 0 as its cue to wait for room.
    if (errno == EAGAIN) return 0;
    throw_errno(errno);
  }
}

// Alternates write_some() with a poll for room, dropping what was taken from the front of `bytes`.
// When it returns false or throws, part of the text may already have reached the child.
bool PtyMaster::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (hung_up_.load(std::memory_order_acquire)) return false;
    size_t n = write_some(bytes);
    if (n > 0) {
      bytes.remove_prefix(n);
      continue;
    }
    pollfd fds[2] = {{fd_.get(), POLLOUT, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    if (fds[1].revents != 0) return false;
    // The child side closed by everyone: the input can reach nobody.
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLOUT) == 0) {
      throw_errno(EIO);
    }
  }
  return true;
}

// When the size really changes, the kernel sends SIGWINCH to the terminal's foreground process
// group, which is how a running program learns of it.
void PtyMaster::resize(uint16_t rows, uint16_t cols) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(fd_.get(), TIOCSWINSZ, &size) < 0) throw_errno(errno);
}

PtyMode PtyMaster::mode() const {
  // On a Linux pty master the terminal-mode requests act on the slave's settings.
  termios attrs{};
  // A failed query reads as neither canonical nor echoing.
  if (::tcgetattr(fd_.get(), &attrs) < 0) return {};
  return {(attrs.c_lflag & ICANON) != 0, (attrs.c_lflag & ECHO) != 0};
}

void PtyMaster::hang_up() {
  // The flag is set before the wake-up: a thread that checked the flag too early still finds the
  // eventfd readable in its poll, and one that comes later sees the flag.
  hung_up_.store(true, std::memory_order_release);
  uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

PtyPair open_pty(uint16_t rows, uint16_t cols) {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) throw_errno(errno);
  // The child side cannot be opened until the master is unlocked, so this comes before either way
  // of opening it.
  if (::grantpt(master.get()) < 0 || ::unlockpt(master.get()) < 0) throw_errno(errno);
  // Opens the child side straight from the master, with no path lookup; where the kernel lacks
  // this request, it is opened by name below.
  UniqueFd slave(::ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) {
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0) throw_errno(errno);
    slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) throw_errno(errno);
  }
  termios attrs{};
  if (::tcgetattr(slave.get(), &attrs) < 0) throw_errno(errno);
  // Lets line-mode erase remove a whole UTF-8 character: one backspace over "é" takes both of its
  // bytes.
  attrs.c_iflag |= IUTF8;
  if (::tcsetattr(slave.get(), TCSANOW, &attrs) < 0) throw_errno(errno);
  // Only the master becomes non-blocking. The child side is a separate open file description and
  // keeps the blocking reads that programs expect.
  int flags = ::fcntl(master.get(), F_GETFL);
  if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) < 0) throw_errno(errno);
  PtyPair pair{std::make_shared<PtyMaster>(std::move(master)), std::move(slave)};
  // Sized before any program is started on it, so the first size query already gets the right
  // answer.
  pair.master->resize(rows, cols);
  return pair;
}

PtyChild::PtyChild(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

int PtyChild::wait() {
  siginfo_t info{};
  int rc;
  // Wait without reaping, then reap under the lock, so kill() never sees a freed pid.
  do {
    // WNOWAIT leaves the ended child as a zombie, which keeps its process id taken. The mutex is
    // not held during this long wait, so kill() can get in.
    rc = pidfd_ ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info,
                           WEXITED | WNOWAIT)
                : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  std::lock_guard lock(mutex_);
  // A second call ends here with -1, since the status was already collected.
  if (reaped_) return -1;
  int status = -1;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return status;
}

bool PtyChild::kill() {
  // Holding the mutex across the check and the signal keeps wait() from reaping in between.
  std::lock_guard lock(mutex_);
  if (reaped_) return false;
  if (pidfd_) return send_pidfd_signal(pidfd_.get(), SIGKILL) == 0;
  return ::kill(pid_, SIGKILL) == 0;
}

bool PtyChild::reaped() const {
  std::lock_guard lock(mutex_);
  return reaped_;
}

std::shared_ptr<PtyChild> spawn_in_pty(const PtyCommand& command, const UniqueFd& slave) {
  std::string path = resolve_program(command.program);
  if (path.empty()) throw Error(command.program + ": " + os_error_text(ENOENT));
  // Everything that allocates is built before the fork: in the child, another thread's copy of the
  // allocator lock might be held forever.
  std::vector<std::string> argv_texts{command.program};
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_texts = child_environment(command.env);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) < 0) throw_errno(errno);
  UniqueFd error_read(pipe_fds[0]);
  UniqueFd error_write(pipe_fds[1]);
  pid_t pid = ::fork();
  if (pid < 0) throw_errno(errno);
  if (pid == 0) exec_child(slave.get(), error_write.get(), path.c_str(), argv.data(), envp.data());
  // The parent's copy of the write end must go, or the read below would never see end of file
  // after a successful execve.
  error_write.reset();

  // The child is not reaped yet, so its process id cannot have been reused when the descriptor is
  // opened.
  auto child = std::make_shared<PtyChild>(pid, UniqueFd(open_pidfd(pid)));
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(error_read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  // A whole int is the child's errno, for example ENOENT; 0 bytes mean the pipe closed without a
  // report.
  if (n == sizeof child_errno) {
    // Reaps the failed child, so no zombie is left before the throw.
    child->wait();
    throw Error(command.program + ": " + os_error_text(child_errno));
  }
  return child;
}

namespace {

// A field of this process's account in the password database, "" when there is none.
std::string own_account_field(char* passwd::*field) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing account gives result 0 with `found` null, so both are tested. The field points into
  // `buffer` and is copied out before that goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->*field) {
    return found->*field;
  }
  return {};
}

}  // namespace

std::string local_shell() {
  const char* shell = std::getenv("SHELL");
  // An empty SHELL counts as unset.
  if (shell && *shell) return shell;
  std::string account_shell = own_account_field(&passwd::pw_shell);
  return account_shell.empty() ? "/bin/sh" : account_shell;
}

std::string local_user_name() { return own_account_field(&passwd::pw_name); }

}  // namespace skelvane::platform
