// Back-pressure from whoever shows a session's output to its reader: a session whose output is
// not acknowledged stops being read, resumes when it is, and never waits on output that a
// receiver dropped, that a new document will not acknowledge, or after it was closed.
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
class PageLikeSink final : public EventSink {
public:
  void emit(std::string_view, std::string) override {}
  void emit_output(int64_t, std::string payload, OutputReceipt receipt) override {
    uint64_t chars = receipt.chars();
    receipt.release();
    std::string data = nlohmann::json::parse(payload)["data"].get<std::string>();
    std::lock_guard lock(mutex_);
    text_ += data;
    emitted_ += chars;
    max_outstanding_ = std::max(max_outstanding_, emitted_ - acked_);
    cv_.notify_all();
  }
  // Acknowledges at most `limit` of what was emitted; counted before the session sees it, so
  // the outstanding figure never runs above the session's own.
  uint64_t take_unacknowledged(uint64_t limit) {
    std::lock_guard lock(mutex_);
    uint64_t owed = std::min(limit, emitted_ - acked_);
    acked_ += owed;
    return owed;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  uint64_t max_outstanding() {
    std::lock_guard lock(mutex_);
    return max_outstanding_;
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string text_;
  uint64_t emitted_ = 0, acked_ = 0, max_outstanding_ = 0;
};

// Keeps every receipt (nobody acknowledges) until told to drop them.
class HoldingSink final : public EventSink {
public:
  void emit(std::string_view, std::string) override {}
  void emit_output(int64_t, std::string, OutputReceipt receipt) override {
    std::lock_guard lock(mutex_);
    emitted_ += receipt.chars();
    held_.push_back(std::move(receipt));
  }
  uint64_t emitted() {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  uint64_t holding() {
    std::lock_guard lock(mutex_);
    uint64_t chars = 0;
    for (const OutputReceipt& r : held_) chars += r.chars();
    return chars;
  }
  void drop_receipts() {
    std::vector<OutputReceipt> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(held_);
  }

private:
  std::mutex mutex_;
  uint64_t emitted_ = 0;
  std::vector<OutputReceipt> held_;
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
  PageLikeSink page;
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
      if (uint64_t owed = page.take_unacknowledged(32 * 1024)) ack_from_server(id, owed, state_);
      std::this_thread::sleep_for(5ms);
    }
  });
  bool ended = sink().wait_for([&] { return page.text().find("FLOW-END") != std::string::npos; }, 60s);
  EXPECT_TRUE(sink().wait_for([&] { return flow->unacknowledged() == 0; }, 10s)) << flow->unacknowledged();
  done = true;
  acker.join();
  ASSERT_TRUE(ended);

  // The reader stopped at the mark: one read past it at most, never the whole flood.
  EXPECT_GT(flow->pauses(), 0u);
  EXPECT_LE(page.max_outstanding(), kOutputMarks.high + 8192);
  std::string text = page.text();
  size_t at = 0;
  for (int i = 1; i <= kLines; ++i) {
    std::string line = std::to_string(i) + " \xED\x95\x9C\xF0\x9F\x98\x80 line\r\n";
    ASSERT_EQ(text.compare(at, line.size(), line), 0) << "line " << i << " at " << at;
    at += line.size();
  }
  EXPECT_EQ(text.compare(at, std::string::npos, "FLOW-END\r\n"), 0);
}

TEST_F(Flow, HeldReaderResumesOnDroppedReceiptsAndNewDocumentAndStopsOnClose) {
  HoldingSink holder;
  int64_t id = start("exec yes flood-line-for-the-flow-test", local_params(0), 80, 24, holder);
  std::shared_ptr<OutputFlow> flow = flow_of(id);
  auto held_times = [&](uint64_t n) { return sink().wait_for([&] { return flow->pauses() >= n; }, 10s); };
  ASSERT_TRUE(held_times(1));
  // Receipts dropped unsettled by a receiver give their share back (once the output thread has
  // handed over everything the reader had read).
  ASSERT_TRUE(sink().wait_for([&] { return holder.holding() == flow->unacknowledged(); }, 10s));
  uint64_t before = holder.emitted();
  holder.drop_receipts();
  ASSERT_TRUE(sink().wait_for([&] { return holder.emitted() > before + kOutputMarks.low; }, 10s));
  ASSERT_TRUE(held_times(2));
  // A new document owes nothing for the old one's output.
  before = holder.emitted();
  forgive_unacknowledged_output(state_);
  ASSERT_TRUE(sink().wait_for([&] { return holder.emitted() > before + kOutputMarks.low; }, 10s));
  ASSERT_TRUE(held_times(3));
  // Closing a session whose reader is held back ends its threads.
  auto begin = std::chrono::steady_clock::now();
  disconnect_server(id, state_);
  EXPECT_TRUE(wait_threads_ended(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_EQ(sink().disconnects(id), 0);
}

}  // namespace
}  // namespace skelvane::terminal::test
