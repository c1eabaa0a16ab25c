#include "bridge/dispatcher.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <thread>

#include "bridge/command_table.h"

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
    run_wrapper(*command, registry, args, std::move(r));
  });
  task.detach();
  return true;
}

}  // namespace skelvane::bridge
