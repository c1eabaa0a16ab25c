#include "bridge/context.h"

#include <string>

namespace skelvane::bridge {
namespace {

[[noreturn]] void not_registered(std::string_view key, std::string_view command) {
  throw Error("shared state for `" + std::string(key) + "` of command `" + std::string(command) +
              "` was never registered");
}

}  // namespace

catalogue::DbState& Call::db(std::string_view key) const {
  if (!ctx.db) not_registered(key, args.command());
  return *ctx.db;
}

terminal::ConnState& Call::conn(std::string_view key) const {
  if (!ctx.conn) not_registered(key, args.command());
  return *ctx.conn;
}

sftp::SftpState& Call::sftp(std::string_view key) const {
  if (!ctx.sftp) not_registered(key, args.command());
  return *ctx.sftp;
}

}  // namespace skelvane::bridge
