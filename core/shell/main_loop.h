// Getting work onto the GTK main thread from any thread, in the order it was asked for.
#pragma once

#include <functional>

namespace skelvane::shell {

// Call once, on the thread that will run the GTK main loop, before any other thread starts.
void mark_main_thread();
bool on_main_thread();
// Queues `task` on the main loop (always queued, also from the main thread). Tasks run in the
// order they were posted; an exception escaping a task is dropped.
void post_to_main(std::function<void()> task);
// Runs `task` on the main thread and waits for its result; false when it did not run within
// a few seconds (a stalled loop must not hang a worker forever).
bool run_on_main_and_wait(const std::function<bool()>& task);

}  // namespace skelvane::shell
