// What a peer may cost an SFTP connection: how long a silent network, or a server that never
// finishes the opening, may hold it, and how much a folder read and a command's output may hold
// in memory, and how deep a recursive delete goes. The texts of the refusals are built from these
// figures.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace skelvane::sftp {

// The limits of one connection. Tests shorten them.
struct NetworkLimits {
  std::chrono::milliseconds connect{10000};    // TCP connect, per address
  std::chrono::milliseconds opening{30000};    // the whole opening (every leg and the tunnel)
  std::chrono::milliseconds session{30000};    // any one blocking library wait
  std::chrono::milliseconds keepalive{15000};  // SSH keepalive while idle
  // Far above any real folder: what one listing, or a recursive delete on its way down, holds.
  size_t listing_entries = 1'000'000;
  size_t listing_bytes = size_t{256} << 20;  // of names and paths
  size_t command_output = size_t{64} << 20;  // of a command's standard output
  // Far deeper than any real tree: a recursive delete through a folder a server lists inside
  // itself stops here.
  size_t delete_depth = 2048;
};

// The refusals, in the page's words.
std::string opening_timed_out_text(const NetworkLimits& limits);
std::string too_many_entries_text(const NetworkLimits& limits);
std::string too_many_name_bytes_text(const NetworkLimits& limits);
std::string command_output_too_long_text(const NetworkLimits& limits);
std::string tree_too_deep_text(const NetworkLimits& limits);

}  // namespace skelvane::sftp
