// Pseudo terminals on Linux: open one of a given size, start a program on its child side, read,
// write, resize, look at its line mode, wait for and kill the child.
// Every descriptor is close-on-exec and the child keeps only its terminal, so nothing leaks into
// later children. Knows nothing of ssh or sessions (core/terminal/ builds on it).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/unique_fd.h"

namespace skelvane::platform {

// The line discipline's state as the child set it.
struct PtyMode {
  bool canonical = false;  // line mode (ICANON)
  bool echo = false;       // ECHO
};

// The controlling (master) side, non-blocking. Shared by a session's writer and its reader.
class PtyMaster {
public:
  explicit PtyMaster(UniqueFd fd);
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  // Reads up to `size` bytes, waiting until there is output, the output ended or hang_up() was
  // called. Returns the number of bytes read; 0 means end of output (EIO once the child side is
  // closed by everyone, any other read error, or a hang-up).
  size_t read(char* buffer, size_t size);
  // Writes what the console takes now, without waiting; returns how many bytes that was (0
  // while its input is full). Throws Error with the system's text (EIO once read() saw the end
  // of output, or once nobody holds the child side open).
  size_t write_some(std::string_view bytes);
  // Writes every byte, waiting for as long as the child leaves its input unread. Returns false
  // when hang_up() came first. Throws Error as write_some does.
  bool write_all(std::string_view bytes);
  // Sets the terminal size (pixel sizes 0). Throws Error with the system's text.
  void resize(uint16_t rows, uint16_t cols);
  // The child side's current line mode and echo.
  PtyMode mode() const;
  // Wakes a reader blocked in read() and makes every later read report end of output.
  void hang_up();

private:
  UniqueFd fd_;
  UniqueFd wake_;  // eventfd, made readable by hang_up()
  std::atomic<bool> hung_up_{false};
  std::atomic<bool> output_ended_{false};
};

// A newly opened pseudo terminal: the master and the child (slave) side.
struct PtyPair {
  std::shared_ptr<PtyMaster> master;
  UniqueFd slave;
};

// Opens a pseudo terminal of `rows` x `cols` with IUTF8 on. Throws Error with the system's text.
PtyPair open_pty(uint16_t rows, uint16_t cols);

// The child process. wait() belongs to one thread; kill() may come from any other. A reaped
// child is never signalled, so a recycled process id cannot be hit.
class PtyChild {
public:
  PtyChild(pid_t pid, UniqueFd pidfd);
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const { return pid_; }
  // Blocks until the child has ended and reaps it. Returns its wait status, or -1.
  int wait();
  // Sends SIGKILL unless the child was already reaped. False when nothing was signalled.
  bool kill();
  bool reaped() const;

private:
  pid_t pid_;
  UniqueFd pidfd_;  // empty when the kernel has no pidfd; then kill() relies on reaped_
  mutable std::mutex mutex_;
  bool reaped_ = false;
};

// What to start: the program (searched in PATH when it holds no "/"), its arguments (without
// argv[0]) and variables set on top of this process's environment.
struct PtyCommand {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
};

// Starts `command` with `slave` as its controlling terminal and standard streams, default
// signal handling and no other descriptor. Returns once the program has been executed; throws
// Error with the system's text when it cannot be found or started (nothing is left running).
std::shared_ptr<PtyChild> spawn_in_pty(const PtyCommand& command, const UniqueFd& slave);

// The user's shell: SHELL, else the account's shell, else /bin/sh.
std::string local_shell();
// The name of the account this process runs as, from the password database ("" when it has
// none): the name sudo gives in its prompt for the user's own password.
std::string local_user_name();

}  // namespace skelvane::platform
