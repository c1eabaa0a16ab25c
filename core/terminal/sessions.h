// The terminal commands: start a session in a new pseudo terminal, type into it, resize it,
// close it, acknowledge the output the page has shown and hide or show its output. All run on the event-loop
// thread and answer nothing for an unknown id.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/event_sink.h"
#include "terminal/conn_state.h"
#include "terminal/ssh_command.h"

namespace skelvane::terminal {

// Replaces a session stored under params.id, opens a console of rows x cols, starts ssh (or the
// local shell for the local entry) in it, stores the session and starts its threads, which
// report through `events`. Throws Error with the jump-host, name or pseudo-terminal text.
void connect_server(const ConnectParams& params, uint16_t cols, uint16_t rows, EventSink& events,
                    ConnState& state);
// Types `data` into the session, in order after what it was typed before, without waiting for
// the session's program to read it (session_writer.h). Throws Error with the write's text once
// the program is gone, or kInputBacklogFull when too much is still unread.
void write_to_server(int64_t id, std::string_view data, ConnState& state);
// Resizes the session's console. Throws Error with the resize's text.
void resize_server(int64_t id, uint16_t cols, uint16_t rows, ConnState& state);
// Removes the session, marks it closed and kills its child; no end event follows.
void disconnect_server(int64_t id, ConnState& state);
// The page has parsed (or, for a hidden tab, held or dropped) `chars` UTF-16 code units of the
// session's output; a reader held back resumes once little enough is left unacknowledged.
void ack_from_server(int64_t id, uint64_t chars, ConnState& state);
// The page hides the session's tab (`hidden`) or shows it again. While hidden, the session's
// output is not sent: the newest kHeldLimit UTF-16 code units of it are kept, and sent ahead of
// later output when the tab is shown; nothing holds the session's program back meanwhile.
// Returns how much of the session's output has been sent to the page so far, in UTF-16 code
// units (on showing, up to the end of what was held), or nothing for an unknown id.
std::optional<uint64_t> hide_server(int64_t id, bool hidden, ConnState& state);
// A new document of the page knows none of the sessions: what the old one was sent no longer
// holds any session back, and none is hidden.
void forgive_unacknowledged_output(ConnState& state);

}  // namespace skelvane::terminal
