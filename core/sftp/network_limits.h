// What a peer may cost an SFTP connection: how long a silent network, or a server that never
// finishes the opening, may hold it, how much a folder read, a command's output and the
// answers waiting to be taken may hold in memory, and how deep a recursive delete goes. The
// texts of the refusals are built from these figures.
//
// Once open, a request waits for its answer as long as the server is there, however late the
// answer comes: while a call waits, a keepalive that asks for a reply goes out every `keepalive`,
// and only when `keepalive_misses` of those intervals go by in a row with nothing at all from the
// server (no answer, no keepalive reply) does the call end, with peer_silent_text. The socket's
// own time-out for unacknowledged data is twice as long, so the keepalives find a silent server
// first. A closed connection (sftp_disconnect, a replacing connect) wakes a waiting call at once:
// from then on a call may wait at most `after_close` from its start, so a call already older ends
// at once, while the queued transfers go on as long as their answers come.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace skelvane::sftp {

// The limits of one connection. Tests shorten them.
struct NetworkLimits {
  std::chrono::milliseconds connect{10000};    // TCP connect, per address
  std::chrono::milliseconds opening{30000};    // the whole opening (every leg and the tunnel)
  std::chrono::milliseconds session{30000};    // any one blocking library call of the opening
  std::chrono::milliseconds keepalive{15000};  // SSH keepalive, idle and while a call waits (whole s, >= 2 s)
  unsigned keepalive_misses = 3;               // silent keepalive intervals that end a call
  std::chrono::milliseconds after_close{15000};  // what a call may wait once the connection is closed
  // Far above any real folder: what one listing, or a recursive delete on its way down, holds.
  size_t listing_entries = 1'000'000;
  size_t listing_bytes = size_t{256} << 20;  // of names and paths
  size_t command_output = size_t{64} << 20;  // of a command's standard output
  // SFTP answers the library keeps before they are taken; a download keeps at most 8 MiB ahead.
  // Past it the connection ends (held_answers_text).
  size_t held_answers = size_t{64} << 20;
  // Far deeper than any real tree: a recursive delete through a folder a server lists inside
  // itself stops here.
  size_t delete_depth = 2048;
};

// The keepalive interval handed to the library, in seconds (it takes no shorter one than 2 s).
unsigned keepalive_seconds(const NetworkLimits& limits);
// How long a waiting call goes on with nothing from the server.
std::chrono::milliseconds silence_limit(const NetworkLimits& limits);

// The refusals, in the page's words.
std::string opening_timed_out_text(const NetworkLimits& limits);
std::string too_many_entries_text(const NetworkLimits& limits);
std::string too_many_name_bytes_text(const NetworkLimits& limits);
std::string command_output_too_long_text(const NetworkLimits& limits);
std::string tree_too_deep_text(const NetworkLimits& limits);
// A waiting call the server let go unanswered, keepalives included.
std::string peer_silent_text(const NetworkLimits& limits);
// The connection ended: the server sent more answers than are kept.
std::string held_answers_text(const NetworkLimits& limits);
// The server closed the SFTP channel instead of answering.
std::string channel_closed_text();
// A packet too large for the library during the login: a banner longer than it takes.
std::string banner_too_long_text();

}  // namespace skelvane::sftp
