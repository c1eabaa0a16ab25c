// A hidden session's reader runs below the priority of the thread that started the session, and
// once the tab is shown a reader at that priority takes over; across every takeover the output
// arrives whole and in order.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/thread_priority.h"
#include "terminal_test_util.h"

namespace skelvane::terminal::test {
namespace {

// The nice values of the process's "pty-reader" threads.
std::vector<int> reader_nices() {
  std::vector<int> nices;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm"), stat(task.path() / "stat");
    std::string name, line;
    std::getline(comm, name);
    std::getline(stat, line);
    if (name != "pty-reader" || line.rfind(')') == std::string::npos) continue;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; ++i) {
      if (i == 19) nices.push_back(std::stoi(field));  // field 19 of stat: nice
    }
  }
  return nices;
}

class ReaderPriorityTest : public SessionTest {
protected:
  std::shared_ptr<ReaderPriority> priority_of(int64_t id) {
    std::lock_guard lock(state_.mutex);
    return state_.sessions.at(id).priority;
  }
  void touch(const std::string& name) { std::ofstream((home_.root() / name).string()).close(); }
  std::string wait_file(const std::string& name) {
    std::string path = (home_.root() / name).string();
    return "while [ ! -e '" + path + "' ]; do sleep 0.02; done; ";
  }
};

TEST_F(ReaderPriorityTest, HiddenReaderRunsLoweredAndAReaderAtTheWindowsPriorityTakesOver) {
  const int base = platform::this_thread_nice();
  ASSERT_LE(base + kHiddenReaderSteps, 19) << "the test runs too low already";
  int64_t id = start("echo ready; " + wait_file("hidden") + "echo hidden-output; " + wait_file("shown") +
                     "echo shown-output; exec sleep 60");
  std::shared_ptr<ReaderPriority> priority = priority_of(id);
  ASSERT_TRUE(sink().wait_output(id, "ready\r\n"));
  EXPECT_EQ(reader_nices(), std::vector<int>{base});

  hide_server(id, true, state_);
  touch("hidden");
  ASSERT_TRUE(sink().wait_for([&] { return priority->lowered_count() == 1; },
                              [&] { return "the hidden reader was not lowered: " + sink().output(id); }));
  EXPECT_EQ(reader_nices(), std::vector<int>{base + kHiddenReaderSteps});
  EXPECT_EQ(sink().output(id), "ready\r\n") << "the hidden session's output was sent";

  hide_server(id, false, state_);
  EXPECT_EQ(priority->generation(), 1u);
  ASSERT_TRUE(sink().wait_output(id, "hidden-output\r\n"));
  touch("shown");
  ASSERT_TRUE(sink().wait_output(id, "shown-output\r\n"));
  // The lowered reader ends once it has handed on what it read.
  ASSERT_TRUE(
      sink().wait_for([&] { return reader_nices() == std::vector<int>{base}; },
                      [&] { return "reader threads at " + ::testing::PrintToString(reader_nices()); }));
  EXPECT_EQ(sink().output(id), "ready\r\nhidden-output\r\nshown-output\r\n");
  EXPECT_EQ(priority->lowered_count(), 1u);
}

TEST_F(ReaderPriorityTest, OutputStaysWholeAndInOrderAcrossManyTakeovers) {
  // Less than a hidden tab keeps, so nothing is dropped while hidden: the page must receive all
  // of it, however often the tab was hidden and shown while it was printed.
  constexpr int kLines = 20000;
  int64_t id = start("i=0; while [ $i -lt " + std::to_string(kLines) +
                     " ]; do echo line-$i; i=$((i+1)); done; echo all-printed; exec sleep 60");
  std::shared_ptr<ReaderPriority> priority = priority_of(id);
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += "line-" + std::to_string(i) + "\r\n";
  expected += "all-printed\r\n";
  ASSERT_LT(expected.size(), kHeldLimit);
  // Toggled for longer than the printing takes on a quick machine; a slow one prints on after.
  for (int i = 0; i < 1000; ++i) {
    hide_server(id, true, state_);
    std::this_thread::sleep_for(300us);
    hide_server(id, false, state_);
    std::this_thread::sleep_for(300us);
  }
  ASSERT_TRUE(sink().wait_output(id, "all-printed\r\n"));
  EXPECT_GT(priority->generation(), 0u) << "no reader took over: the test proves nothing";
  std::string got = sink().output(id);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected)
      << "differs from byte "
      << std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
}

}  // namespace
}  // namespace skelvane::terminal::test
