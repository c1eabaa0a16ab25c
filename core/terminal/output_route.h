// Where a session's decoded output goes. While its tab is shown: to the output thread and on to
// the page, counted against the output flow. While the page says the tab is hidden: into the
// held text, which keeps the newest kHeldLimit code units, so a hidden flood neither crosses into
// the page nor waits for it. Showing the tab again sends what was held ahead of anything read
// later: the page receives the newest output in the order it was read. Whatever goes to the page
// is counted, so that the page can tell where in what it receives the held text ends.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "terminal/held_text.h"
#include "terminal/output_channel.h"
#include "terminal/output_flow.h"

namespace skelvane::terminal {

class OutputRoute {
public:
  OutputRoute(std::shared_ptr<OutputChannel> channel, std::shared_ptr<OutputFlow> flow)
      : channel_(std::move(channel)), flow_(std::move(flow)) {}

  // The reader: one decoded read (valid UTF-8).
  void send(std::string text);
  // The reader, at the end of output: what a hidden tab still holds goes to the page after all
  // (which holds it until the tab is shown or closes), then the end-of-output marker.
  void finish();
  // The page hides or shows the session's tab. Showing queues what was held. Returns how much
  // has been queued for the page so far, in UTF-16 code units, what was held included.
  uint64_t set_hidden(bool hidden);
  // A new document knows nothing of what was hidden: the session is shown, nothing is held.
  void reset();
  // The session was closed: what is held goes, and nothing more is held.
  void close();

private:
  void send_held_locked();
  void queue_locked(std::string text, uint64_t units);

  std::mutex mutex_;  // taken before the channel's and the flow's own
  std::shared_ptr<OutputChannel> channel_;
  std::shared_ptr<OutputFlow> flow_;
  HeldText held_;
  uint64_t queued_ = 0;  // code units queued for the page since the session started
  bool hidden_ = false;
  bool finished_ = false;  // nothing more is held once the output has ended or was closed
};

}  // namespace skelvane::terminal
