#include "bridge/dispatcher.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <thread>

#include "bridge/command_table.h"
#include "platform/thread_state.h"

namespace skelvane::bridge {
namespace {

// Runs one wrapper; whatever escapes it becomes the request's rejection.
void run_wrapper(const Command& command, Context& ctx, const std::string& args_json, Reply reply) {
  Args args(std::string(command.name), args_json);
  Call call{args, ctx, std::move(reply)};
  try {
    command.wrapper(call);
  } catch (const std::exception& e) {
    call.reply.error(e.what());
  } catch (...) {
    call.reply.error("unknown error");
  }
}

// Keeps a task's reply until the task has released its thread's library state (libcurl and
// libssh2 leave OpenSSL's there), so that nothing of the thread is still being freed once the
// caller has its answer.
struct HeldReply {
  bool sent = false;
  bool ok = false;
  std::string json;
};

class HoldingChannel final : public ReplyChannel {
public:
  explicit HoldingChannel(std::shared_ptr<HeldReply> held) : held_(std::move(held)) {}
  void send(bool ok, std::string json) override { *held_ = {true, ok, std::move(json)}; }

private:
  std::shared_ptr<HeldReply> held_;
};

void run_task(const Command& command, Context& registry, const std::string& args_json, Reply reply) {
  auto held = std::make_shared<HeldReply>();
  run_wrapper(command, registry, args_json, Reply(std::make_unique<HoldingChannel>(held)));
  platform::release_thread_state();
  if (held->sent) reply.forward(held->ok, std::move(held->json));
}

}  // namespace

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool invoke_handler(Context& ctx, std::string_view name, std::string_view args_json, Reply& reply) {
  const Command* command = find_command(name);
  if (!command) return false;
  if (command->runs == Runs::kLoop) {
    run_wrapper(*command, ctx, std::string(args_json), std::move(reply));
    return true;
  }
  // The task owns its arguments, its reply and its own copy of the registry, so nothing it uses
  // belongs to the caller's frame; the registered objects themselves live for the whole run.
  std::thread task([command, registry = ctx, args = std::string(args_json), r = std::move(reply)]() mutable {
    std::string name(command->name.substr(0, 15));  // the kernel keeps 15 characters
    pthread_setname_np(pthread_self(), name.c_str());
    run_task(*command, registry, args, std::move(r));
  });
  task.detach();
  return true;
}

}  // namespace skelvane::bridge
