// Fuzzes the bridge's readers of page input: any request text must end in a value or an
// argument error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/args.h"
#include "bridge/connect_params_arg.h"
#include "bridge/records_json.h"

// Runs one fuzz input as the argument text of a single request and puts the same Args object
// through each reader in turn, scalars first, then the composite records and lists.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Built outside attempt, so even an Error thrown by this constructor would escape and end the
  // run.
  skelvane::bridge::Args args("fuzz", text);
  // Swallows only skelvane::Error, so one rejected read does not keep later readers from running,
  // while any other exception escapes and counts as a finding.
  auto attempt = [](auto&& read) {
    try {
      read();
    } catch (const skelvane::Error&) {
    }
  };
  attempt([&] { args.i64("id"); });
  attempt([&] { args.opt_u16("port"); });
  attempt([&] { args.u64("downloadId"); });
  attempt([&] { args.f64("opacity"); });
  attempt([&] { args.opt_text("password"); });
  attempt([&] { args.bytes("data"); });
  attempt([&] { args.i64_list("serverIds"); });
  attempt([&] { args.text("path"); });
  attempt([&] { skelvane::bridge::connect_params_arg(args); });
  attempt([&] { skelvane::bridge::server_input_arg(args, "server"); });
  attempt([&] { skelvane::bridge::service_input_arg(args, "service"); });
  attempt([&] { skelvane::bridge::server_user_input_arg(args, "user"); });
  attempt([&] { skelvane::bridge::restored_group_list_arg(args, "groups"); });
  attempt([&] { skelvane::bridge::server_input_list_arg(args, "servers"); });
  return 0;
}
