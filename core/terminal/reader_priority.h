// A hidden tab's reader runs below the window's threads: a flood nobody sees then takes the
// processor only while the window does not need it, and the window stays quick however many
// hidden tabs flood. Nothing is read less: the program writing is held up only while the
// processor is busy with the window. The reader lowers its own thread once it has read while
// hidden. A thread cannot raise itself again without privilege, so when the tab is shown again a
// new reader thread, started from the showing thread (the window's, at the window's priority),
// takes over: the lowered one ends at its next turn.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace skelvane::terminal {

// How far below the window a hidden session's reader runs, in nice steps (a tenth of the
// processor share of a thread at the window's priority).
inline constexpr int kHiddenReaderSteps = 10;

class ReaderPriority {
public:
  // Starts a reader thread that reads as `generation`; called from the thread that shows the tab.
  using StartReader = std::function<void(uint64_t generation)>;

  // Before the first reader starts.
  void set_start(StartReader start);
  // The page hides or shows the session's tab.
  void set_hidden(bool hidden);
  // The session was closed: no reader is started any more.
  void close();
  // The reader of `generation`, after each read: lowers its thread once while the tab is hidden.
  // False when a later reader has taken over: this one stops reading.
  bool keep_reading(uint64_t generation);
  // False when a later reader has taken over from `generation`.
  bool current(uint64_t generation);

  // How many times a reader thread has been lowered so far, and the generation reading now.
  uint64_t lowered_count();
  uint64_t generation();

private:
  std::mutex mutex_;
  StartReader start_;
  uint64_t generation_ = 0;
  uint64_t lowered_count_ = 0;
  bool hidden_ = false;
  bool lowered_ = false;  // the thread of `generation_` runs lowered
  bool closed_ = false;
};

}  // namespace skelvane::terminal
