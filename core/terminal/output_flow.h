// Back-pressure on a session's output: what the reader has read counts against the session
// until the page (or whoever shows it) acknowledges it. Above the high-water mark the reader
// stops reading the pseudo terminal, so the program writing to it is slowed down as by any
// terminal; it reads again once the count falls below the low-water mark. Counted in UTF-16
// code units, the page's own measure of the text it receives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "common/output_receipt.h"

namespace skelvane::terminal {

struct FlowMarks {
  uint64_t high;
  uint64_t low;
};

// Chosen with a shown tab under `cat` (bench/page's road, runs interleaved): the page
// acknowledges what it has parsed, and every batch costs the page's thread time of its own
// besides the parse, so a small window means many small batches and a waiting emulator. 50 MB
// at a load of 10-12 on 8 CPUs: 1 Mi / 512 Ki gave 6.7-8.0 MB/s, 2 Mi / 1.5 Mi 4.9-11.5, 4 Mi /
// 3 Mi 9.6-12.2. What is in flight is still shown after a Ctrl-C: with 4 Mi the shell answered
// 90-346 ms after it (up to 445 ms at a load of 18).
inline constexpr FlowMarks kOutputMarks{4 * 1024 * 1024, 3 * 1024 * 1024};

class OutputFlow final : public OutputCredit {
public:
  explicit OutputFlow(FlowMarks marks = kOutputMarks) : marks_(marks) {}

  // The reader has read `chars` more and queued them for the page.
  void sent(uint64_t chars);
  void acknowledge(uint64_t chars) override;
  // The reader, before each read: waits while the output is held back (never while the tab is
  // hidden). False once closed.
  bool wait_for_room();
  // While the session's tab is hidden its output stays in the core (OutputRoute), and nothing
  // that is read then counts: the reader reads on whatever is still owed for earlier output.
  void set_hidden(bool hidden);
  // The session was closed or replaced: the reader stops waiting for good.
  void close();
  // A new document owes nothing for what an old one was sent.
  void forgive();

  uint64_t unacknowledged() const;
  // How many times the reader has been held back so far.
  uint64_t pauses() const;

private:
  const FlowMarks marks_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  uint64_t unacknowledged_ = 0;
  uint64_t pauses_ = 0;
  bool held_ = false;
  bool hidden_ = false;
  bool closed_ = false;
};

// Length of valid UTF-8 text in UTF-16 code units (characters above U+FFFF count two).
uint64_t utf16_length(std::string_view valid_utf8);

}  // namespace skelvane::terminal
