// The running console seen from outside: not dumpable, its core-file limit 0, and a crash under
// an unlimited limit that writes no core, beside a plain program that does under the same limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "fixtures/console_process.h"
#include "fixtures/core_limit.h"
#include "fixtures/waits.h"

namespace skelvane::testing {
namespace {

namespace fs = std::filesystem;

extern "C" char** environ;

// AddressSanitizer reports a SIGSEGV itself and exits with status 1 instead of dying by it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSegvCaught = true;
#else
constexpr bool kSegvCaught = false;
#endif

// `sleep 600` started in `dir`: a program that keeps the kernel's defaults.
pid_t start_plain_program(const fs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  char sleep[] = "sleep", seconds[] = "600";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "sleep", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot start sleep: ") + std::strerror(rc));
  return pid;
}

// Whether `pid`, ended by `sig`, had a core written; waits for it (a hang stop only).
bool killed_with_core(pid_t pid, int sig) {
  ::kill(pid, sig);
  int raw = 0;
  pid_t reaped = 0;
  auto ended = wait_until(
      [&] { return (reaped = ::waitpid(pid, &raw, WNOHANG)) != 0; },
      [&] { return "process " + std::to_string(pid) + " still runs after signal " + std::to_string(sig); });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error(ended.message());
  }
  if (reaped != pid) throw std::runtime_error("waitpid " + std::to_string(pid) + ": " + std::strerror(errno));
  return WIFSIGNALED(raw) && WCOREDUMP(raw);
}

std::vector<std::string> core_files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("core")) out.push_back(entry.path().filename());
  }
  return out;
}

TEST(ProcessGuard, TheConsoleCannotBeDumpedNorReadByTheUsersOtherProcesses) {
  ScopedCoreLimit unlimited(RLIM_INFINITY, RLIM_INFINITY);
  TempHome home;
  pid_t plain = start_plain_program(home.root());
  EXPECT_TRUE(memory_readable_by_user(plain)) << "the check itself refuses a dumpable process";
  EXPECT_EQ(core_file_limit(plain), "unlimited unlimited");
  ::kill(plain, SIGKILL);
  ::waitpid(plain, nullptr, 0);

  ConsoleProcess console(home);
  ASSERT_TRUE(console.call("app_build_version").ok);  // main has run
  EXPECT_FALSE(memory_readable_by_user(console.pid()));
  EXPECT_EQ(core_file_limit(console.pid()), "0 unlimited");
  EXPECT_EQ(console.finish(), 0);
}

TEST(ProcessGuard, ACrashWritesNoCoreFile) {
  ScopedCoreLimit unlimited(RLIM_INFINITY, RLIM_INFINITY);
  for (int sig : {SIGSEGV, SIGABRT, SIGQUIT}) {
    TempHome home;
    // The machine does write cores for a crash under this limit, so their absence below means
    // something.
    pid_t plain = start_plain_program(home.root());
    ASSERT_TRUE(killed_with_core(plain, sig))
        << "a plain program's crash (signal " << sig << ") wrote no core";
    for (const std::string& name : core_files_in(home.root())) fs::remove(home.root() / name);

    ConsoleProcess console(home);
    ASSERT_TRUE(console.call("db_get_servers").ok);  // stored passwords decrypted
    ::kill(console.pid(), sig);
    EXPECT_EQ(console.finish(), sig == SIGSEGV && kSegvCaught ? 1 : 128 + sig);
    EXPECT_FALSE(console.dumped_core()) << "signal " << sig;
    EXPECT_EQ(core_files_in(home.root()), std::vector<std::string>{}) << "signal " << sig;
  }
}

}  // namespace
}  // namespace skelvane::testing
