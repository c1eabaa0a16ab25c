// What the window's process and its module in the web process share about event batches.
#pragma once

namespace skelvane::shell {

// The user message of a batch: "(ss)", the names as one JSON array text and the payload texts
// joined by U+0001; the reply's parameter is a boolean, the delivery function's answer.
inline constexpr const char* kEventsMessage = "skelvane-events";
inline constexpr const char* kDeliverFunction = "__SHELL_DELIVER__";

}  // namespace skelvane::shell
