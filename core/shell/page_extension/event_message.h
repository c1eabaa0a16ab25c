// What the window's process and its module in the web process share about event batches.
#pragma once

#include <glib.h>

namespace skelvane::shell {

// The user message of a batch: kEventsFormat, one (name, output, session, body) per event in
// order. An ordinary event's body is its payload's JSON text followed by a NUL; a terminal
// output event's ("pty-output", output true) is its text, UTF-8 without a NUL, which the module
// makes the `data` of a payload {id: session, data} itself, so that the page parses no JSON for
// it. The reply's parameter is a boolean, the delivery function's answer.
inline constexpr const char* kEventsMessage = "skelvane-events";
inline constexpr const char* kEventsFormat = "a(sbxay)";
// Called with the names and the payloads, two arrays of the same length (an undefined payload
// stands for one that is not valid JSON).
inline constexpr const char* kDeliverFunction = "__SHELL_DELIVER__";
// The same from two texts, where the module is missing and batches go by script call: the names
// as one JSON array text, the payloads' JSON texts joined by U+0001.
inline constexpr const char* kDeliverTextFunction = "__SHELL_DELIVER_TEXT__";

// Calls `each(name, output, session, body)` for every event of a batch in kEventsFormat, in
// order; `body` (a byte-string value) is let go after the call.
template <typename Each>
void for_each_event(GVariant* batch, Each&& each) {
  GVariantIter iter;
  g_variant_iter_init(&iter, batch);
  const char* name = nullptr;
  gboolean output = FALSE;
  gint64 session = 0;
  GVariant* body = nullptr;
  while (g_variant_iter_next(&iter, "(&sbx@ay)", &name, &output, &session, &body)) {
    each(name, output != FALSE, session, body);
    g_variant_unref(body);
  }
}

}  // namespace skelvane::shell
