// Back-pressure from whoever shows a session's output to its reader: a session whose output is
// not acknowledged stops being read, resumes when it is, and never waits on output that a
// receiver dropped, that a new document will not acknowledge, or after it was closed.
#include <fstream>

#include "common/error.h"
#include "terminal_test_util.h"

namespace skelvane::terminal::test {
namespace {

TEST(OutputFlow, Utf16Length) {
  const std::pair<std::string, uint64_t> cases[] = {
      {"", 0},
      {"plain ascii\r\n", 13},
      {"h\xC3\xA9", 2},                 // é: two bytes, one unit
      {"\xED\x95\x9C\xEA\xB8\x80", 2},  // 한글: three bytes each, one unit each
      {"\xF0\x9F\x98\x80", 2},          // 😀: a surrogate pair
      {"a\xF0\x9F\x98\x80\xEF\xBF\xBD", 4},
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(utf16_length(text), units) << text;
}

// Takes output as the page does: the receipt is released and the text acknowledged by command,
// from another thread and a little later (the page acknowledges once its emulator has parsed).
// Kept per session, so that each session is acknowledged by its own id.
class PageLikeSink final : public EventSink {
public:
  void emit(std::string_view, std::string) override {}
  void emit_output(int64_t session, std::string data, OutputReceipt receipt) override {
    uint64_t chars = receipt.chars();
    receipt.release();
    std::lock_guard lock(mutex_);
    Shown& shown = sessions_[session];
    shown.text += data;
    shown.emitted += chars;
    shown.max_outstanding = std::max(shown.max_outstanding, shown.emitted - shown.acked);
  }
  // Acknowledges at most `limit` of what session `id` was sent; counted before the session sees
  // it, so the outstanding figure never runs above the session's own.
  uint64_t take_unacknowledged(int64_t id, uint64_t limit) {
    std::lock_guard lock(mutex_);
    Shown& shown = sessions_[id];
    uint64_t owed = std::min(limit, shown.emitted - shown.acked);
    shown.acked += owed;
    return owed;
  }
  std::string text(int64_t id) {
    std::lock_guard lock(mutex_);
    return sessions_[id].text;
  }
  // Whether session `id` has been sent `needle`, searched from `from` on (see found_from).
  bool found(int64_t id, std::string_view needle, size_t& from) {
    std::lock_guard lock(mutex_);
    return skelvane::testing::found_from(sessions_[id].text, needle, from);
  }
  // How much session `id` has been sent, and its end.
  std::string seen(int64_t id) {
    std::lock_guard lock(mutex_);
    const Shown& shown = sessions_[id];
    return "session " + std::to_string(id) + " was sent " + std::to_string(shown.text.size()) + " bytes (" +
           std::to_string(shown.acked) + " of " + std::to_string(shown.emitted) +
           " code units acknowledged), ending in: " + skelvane::testing::tail_of(shown.text, 200);
  }
  uint64_t max_outstanding(int64_t id) {
    std::lock_guard lock(mutex_);
    return sessions_[id].max_outstanding;
  }

private:
  struct Shown {
    std::string text;
    uint64_t emitted = 0, acked = 0, max_outstanding = 0;
  };
  std::mutex mutex_;
  std::map<int64_t, Shown> sessions_;
};

// Keeps every receipt (nobody acknowledges) until told to drop them, and each event's text.
class HoldingSink final : public EventSink {
public:
  void emit(std::string_view, std::string) override {}
  void emit_output(int64_t, std::string data, OutputReceipt receipt) override {
    std::lock_guard lock(mutex_);
    emitted_ += receipt.chars();
    holding_ += receipt.chars();
    held_.push_back(std::move(receipt));
    all_ += data;
    texts_.push_back(std::move(data));
  }
  // The text of each event so far, in order.
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  size_t events() {
    std::lock_guard lock(mutex_);
    return texts_.size();
  }
  // Every event's text, joined.
  std::string joined() {
    std::lock_guard lock(mutex_);
    return all_;
  }
  bool found(std::string_view needle, size_t& from) {
    std::lock_guard lock(mutex_);
    return skelvane::testing::found_from(all_, needle, from);
  }
  uint64_t emitted() {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  uint64_t holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  void drop_receipts() {
    std::vector<OutputReceipt> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(held_);
    holding_ = 0;
  }
  std::string seen() {
    std::lock_guard lock(mutex_);
    return std::to_string(texts_.size()) + " events of " + std::to_string(emitted_) + " code units (" +
           std::to_string(holding_) + " held), ending in: " + skelvane::testing::tail_of(all_, 200);
  }

private:
  std::mutex mutex_;
  uint64_t emitted_ = 0;
  uint64_t holding_ = 0;  // what the receipts in held_ carry
  std::vector<OutputReceipt> held_;
  std::vector<std::string> texts_;
  std::string all_;
};

class Flow : public SessionTest {
protected:
  std::shared_ptr<OutputFlow> flow_of(int64_t id) {
    std::lock_guard lock(state_.mutex);
    return state_.sessions.at(id).flow;
  }
};

TEST_F(Flow, ReaderWaitsForAcknowledgementsAndLosesNothing) {
  constexpr int kLines = 400000;  // about 8 MB, well past the high-water mark
  PageLikeSink& page = own_sink<PageLikeSink>();
  int64_t id =
      start("awk 'BEGIN { for (i = 1; i <= " + std::to_string(kLines) +
                "; i++) printf \"%d \\355\\225\\234\\360\\237\\230\\200 line\\n\", i }'; echo FLOW-END",
            local_params(0), 80, 24, page);
  std::shared_ptr<OutputFlow> flow = flow_of(id);
  std::atomic<bool> done{false};
  // A page slower than the program: nothing until the reader has been held back, then 32 Ki
  // characters every 5 ms.
  std::thread acker([&] {
    while (!done) {
      if (flow->pauses() == 0) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if (uint64_t owed = page.take_unacknowledged(id, 32 * 1024)) ack_from_server(id, owed, state_);
      std::this_thread::sleep_for(5ms);
    }
  });
  size_t from = 0;
  auto seen = [&] { return page.seen(id) + "; pauses " + std::to_string(flow->pauses()); };
  ::testing::AssertionResult ended = sink().wait_for([&] { return page.found(id, "FLOW-END", from); }, seen);
  EXPECT_TRUE(
      sink().wait_for([&] { return flow->unacknowledged() == 0; },
                      [&] { return std::to_string(flow->unacknowledged()) + " unacknowledged; " + seen(); }));
  done = true;
  acker.join();
  ASSERT_TRUE(ended);

  // The reader stopped at the mark: one read past it at most, never the whole flood.
  EXPECT_GT(flow->pauses(), 0u);
  EXPECT_LE(page.max_outstanding(id), kOutputMarks.high + 8192);
  std::string text = page.text(id);
  size_t at = 0;
  for (int i = 1; i <= kLines; ++i) {
    std::string line = std::to_string(i) + " \xED\x95\x9C\xF0\x9F\x98\x80 line\r\n";
    ASSERT_EQ(text.compare(at, line.size(), line), 0) << "line " << i << " at " << at;
    at += line.size();
  }
  EXPECT_EQ(text.compare(at, std::string::npos, "FLOW-END\r\n"), 0);
}

TEST_F(Flow, EachAcknowledgementMovesOnlyTheSessionItNames) {
  // Two sessions, each printing three windows' worth, each acknowledged by its own id and only
  // for what it was sent, by a page slower than the programs. Credit that reached the other
  // session would leave one of them held for good.
  PageLikeSink& page = own_sink<PageLikeSink>();
  const std::string flood = "yes two-sessions-flood-line | head -c 12000000; echo TWO-$((40+2))-END";
  const int64_t ids[] = {start(flood, local_params(0), 80, 24, page),
                         start(flood, local_params(0), 80, 24, page)};
  std::atomic<bool> done{false};
  std::thread acker([&] {
    while (!done) {
      for (int64_t id : ids) {
        if (flow_of(id)->pauses() == 0) continue;
        if (uint64_t owed = page.take_unacknowledged(id, 64 * 1024)) ack_from_server(id, owed, state_);
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  std::vector<::testing::AssertionResult> ended;
  for (int64_t id : ids) {
    size_t from = 0;
    ended.push_back(sink().wait_for([&] { return page.found(id, "TWO-42-END", from); },
                                    [&] { return page.seen(ids[0]) + "; " + page.seen(ids[1]); }));
  }
  done = true;
  acker.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(ended[i]) << "session " << i + 1 << " never finished";
    EXPECT_GT(flow_of(ids[i])->pauses(), 0u) << "session " << i + 1 << " was never held back";
  }
}

TEST_F(Flow, HiddenSessionKeepsItsNewestOutputAndIsNeverHeldBack) {
  // Nobody acknowledges anything: shown, the session is held back after its window. Hidden, it
  // reads on to the end of 8 MB more and 300,000 code units (a, b, 한, and 😀 of two); shown
  // again, the newest 262,144 of them arrive as one event, and what it prints later after them.
  // Hiding and showing answer how much has been sent so far, the held text included.
  HoldingSink& page = own_sink<HoldingSink>();
  const std::filesystem::path printed = home_.root() / "printed", shown = home_.root() / "shown";
  const std::string script =
      "yes shown-flood-line | head -c 6000000; yes hidden-flood-line | head -c 8000000; "
      "awk 'BEGIN { for (i = 0; i < 60000; i++) printf \"ab\\355\\225\\234\\360\\237\\230\\200\" }'; "
      "touch '" +
      printed.string() + "'; while [ ! -e '" + shown.string() +
      "' ]; do sleep 0.02; done; "
      "echo after-show; exec sleep 60";
  int64_t id = start(script, local_params(0), 80, 24, page);
  std::shared_ptr<OutputFlow> flow = flow_of(id);
  auto seen = [&] {
    return page.seen() + "; pauses " + std::to_string(flow->pauses()) + ", unacknowledged " +
           std::to_string(flow->unacknowledged());
  };
  ASSERT_TRUE(
      sink().wait_for([&] { return flow->pauses() > 0 && page.holding() == flow->unacknowledged(); }, seen));
  const std::string sent_shown = page.joined();
  EXPECT_EQ(hide_server(id, true, state_), utf16_length(sent_shown)) << "what was sent before the hide";
  // Printed, and the reader asleep waiting for more: everything went into the held text.
  ASSERT_TRUE(sink().wait_for(
      [&] {
        return std::filesystem::exists(printed) && skelvane::testing::threads_asleep_in_poll("pty-reader");
      },
      [&] { return "the hidden session's program was held up, or its reader never waited: " + seen(); }));
  EXPECT_TRUE(page.joined() == sent_shown) << "output of the hidden session was sent";
  std::string line = "shown-flood-line\r\n";
  for (size_t at = 0; at < sent_shown.size(); at += line.size()) {
    ASSERT_EQ(sent_shown.compare(at, line.size(), line, 0, std::min(line.size(), sent_shown.size() - at)), 0)
        << at;
  }

  size_t before = page.events();
  // Where the held text ends in the session's output: the page holds what comes before it.
  EXPECT_EQ(hide_server(id, false, state_), utf16_length(sent_shown) + kHeldLimit);
  ASSERT_TRUE(sink().wait_for([&] { return page.events() > before; }, seen));
  const std::string group = "ab\xED\x95\x9C\xF0\x9F\x98\x80";
  std::string newest = group.substr(1);  // 4 units of a group, then 52,428 whole groups of 5
  for (int i = 0; i < 52428; ++i) newest += group;
  ASSERT_EQ(utf16_length(newest), kHeldLimit);
  std::string first_shown = page.texts()[before];
  EXPECT_EQ(first_shown.size(), newest.size());
  EXPECT_TRUE(first_shown == newest) << "the held text differs from the newest output";

  page.drop_receipts();  // the shown session may read on
  std::ofstream(shown.string()).close();
  size_t from = 0;
  ASSERT_TRUE(sink().wait_for([&] { return page.found("after-show\r\n", from); }, seen));
  EXPECT_TRUE(page.joined() == sent_shown + newest + "after-show\r\n");
}

TEST_F(Flow, AQueuedWriteThatFailedAnswersTheNextWrite) {
  // Nobody acknowledges, so the reader stops within its last read past its window (what it
  // leaves fits the console's buffer) and never sees the end of the output. The program reads no input; once
  // 1 MiB of it waits, the program exits and the writer thread's write fails. The console, never read again,
  // would still take the next write without a word: that write must answer the failure.
  HoldingSink& page = own_sink<HoldingSink>();
  const std::filesystem::path queued = home_.root() / "queued";
  int64_t id =
      start("stty raw -echo; head -c " + std::to_string(kOutputMarks.high + 4096) +
                " /dev/zero | tr '\\0' x; while [ ! -e '" + queued.string() + "' ]; do sleep 0.02; done",
            local_params(0), 80, 24, page);
  std::shared_ptr<OutputFlow> flow = flow_of(id);
  ASSERT_TRUE(sink().wait_for([&] { return flow->pauses() > 0; }, [&] { return page.seen(); }));
  EXPECT_NO_THROW(write_to_server(id, std::string(1 << 20, 'q'), state_));
  std::ofstream(queued.string()).close();
  // The waiter sees the program go, the writer thread its write fail: reader and output thread remain.
  ASSERT_TRUE(wait_threads_ended(2));
  try {
    write_to_server(id, "z", state_);
    ADD_FAILURE() << "a write after the failed one was taken";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Input/output error (os error 5)");
  }
}

TEST_F(Flow, HeldReaderResumesOnDroppedReceiptsAndNewDocumentAndStopsOnClose) {
  HoldingSink& holder = own_sink<HoldingSink>();
  int64_t id = start("exec yes flood-line-for-the-flow-test", local_params(0), 80, 24, holder);
  std::shared_ptr<OutputFlow> flow = flow_of(id);
  auto seen = [&] {
    return holder.seen() + "; pauses " + std::to_string(flow->pauses()) + ", unacknowledged " +
           std::to_string(flow->unacknowledged());
  };
  auto held_times = [&](uint64_t n) { return sink().wait_for([&] { return flow->pauses() >= n; }, seen); };
  ASSERT_TRUE(held_times(1));
  // Receipts dropped unsettled by a receiver give their share back (once the output thread has
  // handed over everything the reader had read).
  ASSERT_TRUE(sink().wait_for([&] { return holder.holding() == flow->unacknowledged(); }, seen));
  uint64_t before = holder.emitted();
  holder.drop_receipts();
  ASSERT_TRUE(sink().wait_for([&] { return holder.emitted() > before + kOutputMarks.low; }, seen));
  ASSERT_TRUE(held_times(2));
  // A new document owes nothing for the old one's output.
  before = holder.emitted();
  forgive_unacknowledged_output(state_);
  ASSERT_TRUE(sink().wait_for([&] { return holder.emitted() > before + kOutputMarks.low; }, seen));
  ASSERT_TRUE(held_times(3));
  // Closing a session whose reader is held back ends its threads.
  disconnect_server(id, state_);
  EXPECT_TRUE(wait_threads_ended());
  EXPECT_EQ(sink().disconnects(id), 0);
}

}  // namespace
}  // namespace skelvane::terminal::test
