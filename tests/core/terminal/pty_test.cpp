// The pseudo-terminal layer on its own: start failures, terminal settings before the child
// runs, and the child owner that never signals a reaped process.
#include "platform/pty.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace skelvane::platform {
namespace {

std::string read_all(PtyMaster& master) {
  std::string out;
  char buffer[4096];
  while (size_t n = master.read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

TEST(Pty, ChildSeesItsTerminalAsOpened) {
  PtyPair pty = open_pty(33, 101);
  auto child = spawn_in_pty(
      {"/bin/sh", {"-c", "stty -a; echo T=$TERM X=$SKV_X"}, {{"TERM", "dumb"}, {"SKV_X", "1"}}}, pty.slave);
  pty.slave.reset();
  std::string out = read_all(*pty.master);
  EXPECT_NE(out.find("rows 33; columns 101"), std::string::npos) << out;
  size_t iutf8 = out.find("iutf8");
  ASSERT_NE(iutf8, std::string::npos) << out;
  EXPECT_NE(out[iutf8 - 1], '-') << out;
  EXPECT_NE(out.find("T=dumb X=1"), std::string::npos) << out;
  EXPECT_GE(child->wait(), 0);
  EXPECT_TRUE(child->reaped());
  // Reaped: its pid may belong to someone else now, so nothing is sent.
  EXPECT_FALSE(child->kill());
}

TEST(Pty, StartFailures) {
  PtyPair pty = open_pty(24, 80);
  try {
    spawn_in_pty({"skelvane-no-such-program", {}, {}}, pty.slave);
    ADD_FAILURE() << "started";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "skelvane-no-such-program: No such file or directory (os error 2)");
  }
  try {
    spawn_in_pty({"/dev/null", {}, {}}, pty.slave);
    ADD_FAILURE() << "started";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "/dev/null: Permission denied (os error 13)");
  }
}

TEST(Pty, KillEndsARunningChildAndHangUpWakesTheReader) {
  PtyPair pty = open_pty(24, 80);
  auto child = spawn_in_pty({"sleep", {"30"}, {}}, pty.slave);
  EXPECT_TRUE(child->kill());
  EXPECT_GE(child->wait(), 0);
  // The test still holds the child side, so no EIO can come: only the hang-up ends the read.
  pty.master->hang_up();
  char c;
  EXPECT_EQ(pty.master->read(&c, 1), 0u);
}

}  // namespace
}  // namespace skelvane::platform
