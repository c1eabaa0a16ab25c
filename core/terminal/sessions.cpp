/*
 * Finds a session by id in the ConnState table and hands each command to the part that does the
 * work: typed input to the writer, acknowledgements to the flow, hiding to the route.
 * connect_server builds these parts and shares them between the table entry and the threads' start
 * record, which is how a later command reaches a running thread. The table's mutex covers each
 * lookup and the call made on the entry, while the child and the threads are started outside it.
 */
#include "terminal/sessions.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "terminal/session_threads.h"

namespace skelvane::terminal {
namespace {

std::optional<std::string> home_env() {
  const char* home = std::getenv("HOME");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

// Takes the entry under `id` out of the table and closes it; the entry's end (outside the
// table's lock) hangs its console up.
void remove_session(int64_t id, ConnState& state) {
  std::optional<TerminalSession> removed;
  {
    std::lock_guard lock(state.mutex);
    auto it = state.sessions.find(id);
    if (it == state.sessions.end()) return;
    removed.emplace(std::move(it->second));
    state.sessions.erase(it);
    close_session(*removed);
  }
}

platform::PtyCommand session_command(const ConnectParams& params) {
  platform::PtyCommand command;
  if (is_local_host(params.host)) {
    command.program = platform::local_shell();
  } else {
    command.program = "ssh";
    command.args = ssh_arguments(params, home_env());
  }
  command.env = {{"TERM", "xterm-256color"}};
  return command;
}

}  // namespace

void connect_server(const ConnectParams& params, uint16_t cols, uint16_t rows, EventSink& events,
                    ConnState& state) {
  // The old session goes first, so if a later step throws, the id is left without an entry.
  remove_session(params.id, state);
  platform::PtyPair pty = platform::open_pty(rows, cols);
  platform::PtyCommand command = session_command(params);
  std::shared_ptr<platform::PtyChild> child = platform::spawn_in_pty(command, pty.slave);
  pty.slave.reset();  // the child holds its side; ours would keep the end of output away

  TerminalSession session;
  session.killer = std::make_shared<SessionKiller>(child);
  session.closed = std::make_shared<std::atomic<bool>>(false);
  session.flow = std::make_shared<OutputFlow>();
  auto channel = std::make_shared<OutputChannel>();
  session.route = std::make_shared<OutputRoute>(channel, session.flow);
  session.writer = std::make_shared<SessionWriter>(pty.master);
  session.master = ConsoleMaster(pty.master);

  SessionThreadsStart start;
  start.id = params.id;
  start.events = &events;
  start.output = pty.master;
  start.writer = session.writer;
  // Moved only now, because the killer above needed its own reference to the child.
  start.child = std::move(child);
  start.closed = session.closed;
  start.flow = session.flow;
  start.channel = std::move(channel);
  start.route = session.route;
  start.passwords = pending_passwords(params, platform::local_user_name());
  {
    std::lock_guard lock(state.mutex);
    // The lock was free since remove_session, so the id is checked again, and an entry found here
    // is closed before it is overwritten.
    auto [it, inserted] = state.sessions.try_emplace(params.id);
    if (!inserted) close_session(it->second);
    it->second = std::move(session);
  }
  // Started after the entry is stored: output can reach the page only from here on, so its
  // acknowledgement finds the id in the table instead of being dropped.
  start_session_threads(std::move(start));
}

void write_to_server(int64_t id, std::string_view data, ConnState& state) {
  std::lock_guard lock(state.mutex);
  auto it = state.sessions.find(id);
  if (it == state.sessions.end()) return;
  it->second.writer->write(data);
}

void resize_server(int64_t id, uint16_t cols, uint16_t rows, ConnState& state) {
  std::lock_guard lock(state.mutex);
  auto it = state.sessions.find(id);
  if (it == state.sessions.end()) return;
  // The order turns round here: a page of 80 columns and 24 rows comes in as (80, 24) and goes to
  // the console as (24, 80).
  it->second.master.resize(rows, cols);
}

void disconnect_server(int64_t id, ConnState& state) { remove_session(id, state); }

void ack_from_server(int64_t id, uint64_t chars, ConnState& state) {
  std::lock_guard lock(state.mutex);
  auto it = state.sessions.find(id);
  if (it == state.sessions.end()) return;
  it->second.flow->acknowledge(chars);
}

std::optional<uint64_t> hide_server(int64_t id, bool hidden, ConnState& state) {
  std::lock_guard lock(state.mutex);
  auto it = state.sessions.find(id);
  if (it == state.sessions.end()) return std::nullopt;
  return it->second.route->set_hidden(hidden);
}

void forgive_unacknowledged_output(ConnState& state) {
  std::lock_guard lock(state.mutex);
  for (auto& [id, session] : state.sessions) {
    session.route->reset();
    session.flow->forgive();
  }
}

}  // namespace skelvane::terminal
