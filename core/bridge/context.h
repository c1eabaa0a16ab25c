// The shared objects a command can ask for, and one call in flight.
#pragma once

#include "bridge/args.h"
#include "bridge/reply.h"

namespace skelvane::catalogue {
struct DbState;
}
namespace skelvane::terminal {
class ConnState;
}
namespace skelvane::sftp {
class SftpState;
}
namespace skelvane::app {
struct AppHandle;
}

namespace skelvane::bridge {

// The registry of shared objects. A null entry has not been registered (yet).
struct Context {
  catalogue::DbState* db = nullptr;
  terminal::ConnState* conn = nullptr;
  sftp::SftpState* sftp = nullptr;
  app::AppHandle* app = nullptr;  // always present
};

// One request being served by its wrapper.
struct Call {
  const Args& args;
  Context& ctx;
  Reply reply;

  // The shared objects: each throws the state error text (naming the command) when not
  // registered.
  catalogue::DbState& db() const;
  terminal::ConnState& conn() const;
  sftp::SftpState& sftp() const;
  app::AppHandle& app() const { return *ctx.app; }
};

}  // namespace skelvane::bridge
