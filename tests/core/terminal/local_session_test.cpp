// Terminal sessions through the C++ API with the local shell (SHELL set to a scenario script)
// in a real pseudo terminal: output events, split characters, prompts and terminal modes,
// replacing, closing, input that waits or cannot go through, the end event and descriptor hygiene;
// and, on a console of the test's own, the order of input that comes while input waits.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>

#include "common/error.h"
#include "terminal/session_writer.h"
#include "terminal_test_util.h"

namespace skelvane::terminal::test {
namespace {

class LocalSession : public SessionTest {};

int open_fd_count() {
  int n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
  ::closedir(dir);
  return n - 1;  // the directory itself
}

TEST_F(LocalSession, ShellOutputInputAndSize) {
  int64_t id = start("stty size; echo TERM=$TERM; read line; echo \"got[$line]\"; stty size", local_params(0),
                     100, 30);
  ASSERT_TRUE(sink().wait_output(id, "TERM=xterm-256color"));
  EXPECT_NE(sink().output(id).find("30 100"), std::string::npos);
  resize_server(id, 120, 40, state_);
  write_to_server(id, "h\xC3\xA9llo\n", state_);
  ASSERT_TRUE(sink().wait_output(id, "got[h\xC3\xA9llo]"));
  ASSERT_TRUE(sink().wait_output(id, "40 120"));
  ASSERT_TRUE(sink().wait_disconnect(id));
  // Unknown ids answer nothing and do nothing.
  EXPECT_NO_THROW(write_to_server(id + 1000, "x", state_));
  EXPECT_NO_THROW(resize_server(id + 1000, 1, 1, state_));
  EXPECT_NO_THROW(disconnect_server(id + 1000, state_));
}

TEST_F(LocalSession, MultiByteTextSplitAcrossReads) {
  // 한 = ED 95 9C: its first two bytes arrive alone, the last one 300 ms later; then a bulk run
  // of characters whose 4096-byte reads split them anywhere.
  int64_t id = start(
      "printf 'a\\355\\225'; sleep 0.3; printf '\\234b\\n'; "
      "i=0; while [ $i -lt 2000 ]; do printf '\\355\\225\\234\\360\\237\\230\\200'; i=$((i+1)); done; "
      "echo END");
  ASSERT_TRUE(sink().wait_output(id, "END"));
  std::string out = sink().output(id);
  EXPECT_NE(out.find("a\xED\x95\x9C"
                     "b"),
            std::string::npos);
  EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << "a split character became U+FFFD";
  std::string unit = "\xED\x95\x9C\xF0\x9F\x98\x80";
  size_t count = 0;
  for (size_t at = out.find(unit); at != std::string::npos; at = out.find(unit, at + unit.size())) {
    ++count;
  }
  EXPECT_EQ(count, 2000u);
}

// The local entry's password is the local account's: typed once, at sudo's prompt for that
// account read with echo off in line mode, and at no other prompt. Each prompt that must get
// nothing is answered by the test once it has been shown: the reader types before it passes the
// output on, so a password typed there would come first.
TEST_F(LocalSession, PasswordTypedOnlyAtSudosPromptForTheLocalAccount) {
  ConnectParams p = local_params(0);
  p.password = "s3cret-pw";
  const std::string me = platform::local_user_name();
  ASSERT_FALSE(me.empty());
  const std::string sudo = "[sudo] password for " + me + ": ";
  struct Step {
    std::string prompt;
    std::string setup;  // how the program reads the answer
    std::string answer;
  };
  const std::vector<Step> steps = {
      {"Password: ", "stty -echo", "by-hand"},              // su, for root's password
      {"other@srv's password: ", "stty -echo", "by-hand"},  // an ssh started in the shell
      {"[sudo] password for not-" + me + ": ", "stty -echo", "by-hand"},
      {sudo, "stty echo", "by-hand"},       // an echoing line
      {sudo, "stty raw -echo", "by-hand"},  // a raw program
      {sudo, "stty -echo", "s3cret-pw"},    // sudo
      {sudo, "stty -echo", "by-hand"},      // sudo again: typed once
  };
  std::string script;
  for (size_t i = 0; i < steps.size(); ++i) {
    std::string n = std::to_string(i);
    script += "stty sane; echo step-" + n + "; " + steps[i].setup + "; printf '%s' \"" + steps[i].prompt +
              "\"; read a; stty sane; echo \"got-" + n + "[$a]\"; ";
  }
  int64_t id = start(script + "exec sleep 600", p);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].setup + " " + steps[i].prompt);
    const std::string n = std::to_string(i);
    ASSERT_TRUE(sink().wait_output(id, "step-" + n + "\r\n" + steps[i].prompt));
    if (steps[i].answer == "by-hand") write_to_server(id, "by-hand\n", state_);
    ASSERT_TRUE(sink().wait_output(id, "got-" + n + "["));
    std::string out = sink().output(id);
    size_t got = out.find("got-" + n + "[");
    EXPECT_EQ(out.substr(got, out.find(']', got) + 1 - got), "got-" + n + "[" + steps[i].answer + "]");
  }
  EXPECT_EQ(sink().output(id).find("s3cret-pw\r"), std::string::npos) << "the password was echoed";
}

TEST_F(LocalSession, ReplacedSessionSendsNoEnd) {
  ConnectParams p = local_params(next_id());
  int64_t id = start("echo first; exec sleep 30", p);
  ASSERT_TRUE(sink().wait_output(id, "first"));
  start("echo second; exec sleep 30", p);
  ASSERT_TRUE(sink().wait_output(id, "second"));
  // The first session's threads end (its child is killed) while the second one runs.
  ASSERT_TRUE(wait_threads_ended(3));
  EXPECT_EQ(sink().disconnects(id), 0);
  EXPECT_EQ(state_.sessions.size(), 1u);
  // A failing start under the same id still ends the old one.
  p.tunnel.enabled = true;
  p.host = "remote";
  EXPECT_THROW(connect_server(p, 80, 24, sink(), state_), Error);
  EXPECT_TRUE(state_.sessions.empty());
  EXPECT_TRUE(wait_threads_ended());
  EXPECT_EQ(sink().disconnects(id), 0);
}

TEST_F(LocalSession, DisconnectWhileOutputFlows) {
  // A background job keeps the child side open after the shell dies: closing must still wake
  // the reader.
  int64_t id = start("(yes flowing-output-line-for-the-test) & exec yes flowing-output-line");
  ASSERT_TRUE(sink().wait_output(id, "flowing-output-line\r\n"));
  disconnect_server(id, state_);
  disconnect_server(id, state_);
  EXPECT_TRUE(wait_threads_ended());
  EXPECT_EQ(sink().disconnects(id), 0);
}

TEST_F(LocalSession, EndEventExactlyOnce) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(start(i % 2 ? "exit 0" : "echo bye; exit 3"));
  ASSERT_TRUE(wait_threads_ended());
  for (int64_t id : ids) EXPECT_EQ(sink().disconnects(id), 1) << id;
  // The ended sessions stay stored until the page closes them.
  EXPECT_EQ(state_.sessions.size(), ids.size());
}

TEST_F(LocalSession, InputToAGoneProgramFailsAndUnreadInputIsBounded) {
  int64_t ended = start("exit 0");
  ASSERT_TRUE(sink().wait_disconnect(ended));
  ASSERT_TRUE(wait_threads_ended());
  try {
    write_to_server(ended, "ls\n", state_);
    ADD_FAILURE() << "a write to an ended session succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Input/output error (os error 5)");
  }
  // A child that never reads its input (raw, so the line discipline keeps what it gets instead
  // of dropping a too long line): what the console cannot take waits, without holding the
  // caller, up to a bound past which a write is refused whole. What waits ends with the
  // session, also while a job that outlives the child, and every wait of the test, keeps the
  // console open: the close itself must wake the writer.
  const std::filesystem::path job = home_.root() / "job.pid";
  int64_t stuck = start("stty raw -echo; (trap '' HUP; exec sleep 100000) & echo $! > '" + job.string() +
                        "'; echo ready; exec sleep 600");
  ASSERT_TRUE(sink().wait_output(stuck, "ready"));
  struct KillJob {
    std::filesystem::path file;
    ~KillJob() {
      std::ifstream in(file);
      if (pid_t pid = 0; in >> pid && pid > 0) ::kill(pid, SIGKILL);
    }
  } kill_job{job};
  EXPECT_NO_THROW(write_to_server(stuck, std::string(1 << 20, 'x'), state_));
  try {
    write_to_server(stuck, std::string(kMaxUnwrittenInput, 'y'), state_);
    ADD_FAILURE() << "64 MiB more were taken behind 1 MiB nobody reads";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), kInputBacklogFull);
  }
  EXPECT_NO_THROW(write_to_server(stuck, "z", state_));
  disconnect_server(stuck, state_);
  EXPECT_TRUE(wait_threads_ended()) << "the writer thread outlived its session";
}

TEST_F(LocalSession, InputTheProgramHasReadNoLongerCountsAgainstTheBound) {
  // 40 MiB to a program that reads them all, then 40 MiB more: together they pass the bound on
  // waiting input, but the first no longer waits once the writer thread has written it.
  const std::string piece = std::to_string(40u << 20);
  int64_t id = start("stty raw -echo; echo ready; head -c " + piece + " >/dev/null; echo read-1; head -c " +
                     piece + " >/dev/null; echo read-2; exec sleep 600");
  ASSERT_TRUE(sink().wait_output(id, "ready"));
  for (const char* read : {"read-1", "read-2"}) {
    ASSERT_NO_THROW(write_to_server(id, std::string(40u << 20, 'i'), state_)) << "before " << read;
    ASSERT_TRUE(sink().wait_output(id, read));
    // The writer thread ends once it has counted off what it wrote.
    ASSERT_TRUE(wait_threads_ended(3));
  }
}

// SIGUSR1 holds the thread it is sent to in its handler until the test lets go.
std::atomic<bool> g_held{false};
std::atomic<bool> g_let_go{false};
void hold_here(int) {
  g_held = true;
  while (!g_let_go) {
    struct timespec pause {
      0, 1000000
    };
    ::nanosleep(&pause, nullptr);
  }
}

// Input that comes while earlier input waits goes behind it, even when the console has room for
// it at that moment: the writer thread is held while it waits for room, the console is read
// empty, new input is written, and only then the writer thread is let go.
TEST(SessionWriter, InputThatComesWhileInputWaitsGoesBehindIt) {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  ASSERT_TRUE(master);
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  UniqueFd child(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  ASSERT_TRUE(child);
  struct termios raw {};
  ASSERT_EQ(::tcgetattr(child.get(), &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(child.get(), TCSANOW, &raw), 0);
  auto console = std::make_shared<platform::PtyMaster>(UniqueFd(::fcntl(master.get(), F_DUPFD_CLOEXEC, 0)));

  auto writer = std::make_shared<SessionWriter>(console);
  const std::string filler(4096, 'f');
  const std::string first(64, 'a');
  const std::string second(8, 'b');
  struct sigaction hold {
  }, before{};
  hold.sa_handler = hold_here;
  sigemptyset(&hold.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &hold, &before), 0);
  g_held = false;
  g_let_go = false;

  // Everything given to the console, in order: the console filled until it takes nothing, then
  // input for the writer thread. The system may make room meanwhile and the input go straight
  // in: then again, until the writer thread waits for room, and is held there.
  std::string sent;
  bool signalled = false;
  EXPECT_TRUE(skelvane::testing::wait_until(
      [&] {
        if (g_held) return true;
        if (running_session_threads() == 0) {
          while (size_t n = console->write_some(filler)) sent.append(filler, 0, n);
          writer->write(first);
          sent += first;
          signalled = false;
        } else if (!signalled && skelvane::testing::threads_asleep_in_poll("pty-writer")) {
          signalled = ::syscall(SYS_tgkill, ::getpid(), skelvane::testing::thread_id_named("pty-writer"),
                                SIGUSR1) == 0;
        }
        return false;
      },
      [&] { return std::to_string(sent.size()) + " bytes sent, the writer thread not held"; }));

  // The child side reads what the console holds, until the console has room; then new input,
  // and then the writer thread is let go.
  std::string got;
  const auto read_child = [&] {
    char buffer[8192];
    for (ssize_t n; (n = ::read(child.get(), buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<size_t>(n));
  };
  EXPECT_TRUE(skelvane::testing::wait_until(
      [&] {
        read_child();
        struct pollfd room {
          master.get(), POLLOUT, 0
        };
        return ::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT);
      },
      [&] { return std::to_string(got.size()) + " bytes read, the console has no room"; }));
  writer->write(second);
  g_let_go = true;
  sent += second;
  EXPECT_TRUE(skelvane::testing::wait_until(
      [&] { return read_child(), got.size() >= sent.size(); },
      [&] { return std::to_string(got.size()) + " of " + std::to_string(sent.size()) + " bytes read"; }));
  const size_t end = first.size() + second.size();
  EXPECT_EQ(got.substr(got.size() - std::min(got.size(), end)), first + second) << "the input that came last";
  EXPECT_TRUE(got == sent) << got.size() << " bytes read of " << sent.size();
  EXPECT_TRUE(wait_threads_ended());
  ::sigaction(SIGUSR1, &before, nullptr);
}

TEST_F(LocalSession, NoDescriptorLeaks) {
  int before = open_fd_count();
  int64_t first = start("echo up; exec sleep 30");
  ASSERT_TRUE(sink().wait_output(first, "up"));
  // A second child sees only its terminal (0-2) and the listing's own directory handle.
  int64_t second = start("exec ls -l /proc/self/fd/");
  ASSERT_TRUE(sink().wait_disconnect(second));
  ASSERT_TRUE(sink().wait_output(second, " 3 -> "));
  std::string listing = sink().output(second);
  EXPECT_EQ(listing.find(" 4 -> "), std::string::npos) << listing;
  for (const char* leak : {"ptmx", "eventfd", "pidfd", "pipe:", "socket:"}) {
    EXPECT_EQ(listing.find(leak), std::string::npos) << leak << " in " << listing;
  }
  disconnect_server(first, state_);
  disconnect_server(second, state_);
  ASSERT_TRUE(wait_threads_ended());
  EXPECT_EQ(open_fd_count(), before);
}

}  // namespace
}  // namespace skelvane::terminal::test
