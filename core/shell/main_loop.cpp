// Main-loop marshalling. Idle sources of equal priority run in the order they were added, which
// keeps posted work in order; g_main_context_invoke is avoided because a worker may acquire the
// default context itself while the loop is not running yet.
#include "shell/main_loop.h"

#include <glib.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace skelvane::shell {
namespace {

std::thread::id g_main_thread;

gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  try {
    (*task)();
  } catch (...) {
    // Nothing may unwind through GLib.
  }
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void post_to_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

bool run_on_main_and_wait(const std::function<bool()>& task) {
  if (on_main_thread()) return task();
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> result = done->get_future();
  post_to_main([task, done] {
    bool ok = false;
    try {
      ok = task();
    } catch (...) {
    }
    done->set_value(ok);
  });
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return false;
  return result.get();
}

}  // namespace skelvane::shell
