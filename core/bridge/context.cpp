/*
 * Gives a wrapper its shared objects as references, turning a null registry entry into an
 * exception that names the command. The registry is looked at on each call, so an object
 * registered later is found.
 */
#include "bridge/context.h"

#include <string>

namespace skelvane::bridge {
namespace {

[[noreturn]] void not_registered(std::string_view command) {
  throw Error("shared state for `state` of command `" + std::string(command) + "` was never registered");
}

}  // namespace

catalogue::DbState& Call::db() const {
  if (!ctx.db) not_registered(args.command());
  return *ctx.db;
}

terminal::ConnState& Call::conn() const {
  if (!ctx.conn) not_registered(args.command());
  return *ctx.conn;
}

sftp::SftpState& Call::sftp() const {
  if (!ctx.sftp) not_registered(args.command());
  return *ctx.sftp;
}

}  // namespace skelvane::bridge
