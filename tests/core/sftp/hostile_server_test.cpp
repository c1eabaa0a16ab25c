// A lying SFTP server and peers that lie in the handshake (tests/fixtures/hostile): each lie gets
// its answer, the same connection (or a new one) is served afterwards, nothing outside the chosen
// folder changes, and no thread, socket or memory is left behind.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "fixtures/console_process.h"
#include "fixtures/waits.h"
#include "sftp/remote_ops.h"
#include "sftp_test_support.h"

namespace skelvane::sftp::test {
namespace {

using nlohmann::json;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  write_file(p, p.filename().string());
}

// Every file and folder under `root`, files with their contents.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    out[e.path().string()] = e.is_regular_file() ? read_file(e.path()) : "<folder>";
  }
  return out;
}

// The part of a snapshot inside `folder` (inside true) or outside it.
std::map<std::string, std::string> part(const std::map<std::string, std::string>& all, const fs::path& folder,
                                        bool inside) {
  std::map<std::string, std::string> out;
  const std::string prefix = folder.string() + "/";
  for (auto& [path, content] : all) {
    bool in = path == folder.string() || path.rfind(prefix, 0) == 0;
    if (in == inside) out[path] = content;
  }
  return out;
}

struct Listed {
  std::string error;
  std::vector<std::string> names;
};

Listed listed(Client& client, const fs::path& folder) {
  auto outcome = client.run<std::vector<FileEntry>>([&](auto a) {
    return SftpJob(ListJob{folder.string(), std::move(a)});
  });
  if (outcome.index() == 1) return {std::get<1>(outcome), {}};
  Listed out;
  for (auto& e : std::get<0>(outcome)) out.names.push_back(e.name);
  return out;
}

const std::vector<std::string> kPlain{"x"};

TEST(HostileServer, ListingLiesGetTheirAnswersAndTheConnectionGoesOn) {
  fs::path dir = hostile_scratch("listing");
  for (const char* f : {"emptyname/a", "emptyname/b", "emptyname/c", "longname/a", "longname/b",
                        "loop/keep.txt", "plain/x"}) {
    touch(dir / f);
  }
  // Limits a sanitizer build on a busy machine reaches soon; the lies end at them as at the
  // real ones.
  NetworkLimits limits;
  limits.listing_entries = 20'000;
  limits.listing_bytes = size_t{8} << 20;
  limits.command_output = size_t{4} << 20;
  Client client;
  ASSERT_EQ(client.connect(hostile_params("sftp"), limits), "");
  struct Case {
    const char* folder;
    std::string error;
    std::vector<std::string> names;
  } cases[] = {
      {"endless", too_many_entries_text(limits), {}},
      {"endless-4000", too_many_name_bytes_text(limits), {}},  // 4,000-byte names: the bytes end it first
      // The empty name sits between "a" and "b": everything after it is still listed.
      {"emptyname", "", {"a", "b", "c"}},
      {"longname",
       "폴더를 읽을 수 없습니다: 이름이 4,096바이트보다 긴 항목이 있습니다 (5,000바이트, \"" +
           std::string(32, 'L') + "…\").",
       {}},
      // A folder that holds itself is listed as the server says: only walking it is refused.
      {"loop", "", {"loop", "keep.txt"}},
  };
  for (auto& c : cases) {
    Listed got = listed(client, dir / c.folder);
    EXPECT_EQ(got.error, c.error) << c.folder;
    EXPECT_EQ(got.names, c.names) << c.folder;
    EXPECT_EQ(listed(client, dir / "plain").names, kPlain) << "the request after " << c.folder;
  }
  // A command whose output never ends stops at its limit as well.
  auto output = client.run<std::string>([](auto a) {
    return SftpJob(ExecJob{"endless-output", std::move(a)});
  });
  EXPECT_EQ(error_of(output), command_output_too_long_text(limits));
  EXPECT_EQ(listed(client, dir / "plain").names, kPlain) << "the request after the endless output";
  // Once the connection is closed, such a command stops at once, also one still queued then.
  auto endless = pending<std::string>();
  client.queue(ExecJob{"endless-output", std::move(endless.answer)});
  client.disconnect();
  ASSERT_EQ(endless.outcome.wait_for(testing::kHangStop), std::future_status::ready)
      << "the command went on after the close";
  EXPECT_EQ(error_of(endless.outcome.get()), kConnectionClosed);
}

TEST(HostileServer, RecursiveDeleteStopsWhereALyingListingLeadsAndTouchesNothingElse) {
  const fs::path root = hostile_sftpd().root();
  fs::path dir = hostile_scratch("delete");
  // "../../victim" inside dir/escape names this file, outside the folder chosen for deletion.
  touch(root / "victim");
  for (const char* f : {"loop/keep.txt", "escape/a", "escape/b", "emptyname/a", "emptyname/b", "emptyname/c",
                        "aside/kept", "plain/x"}) {
    touch(dir / f);
  }
  Client client;
  ASSERT_EQ(client.connect(hostile_params("sftp")), "");
  struct Case {
    const char* folder;
    std::string error;
  } cases[] = {
      {"loop", tree_too_deep_text(NetworkLimits{})},
      {"escape", "삭제를 멈췄습니다: 폴더 안의 이름에 \"/\"가 있어 다른 곳을 가리킵니다 (\"../../victim\")."},
      {"emptyname", ""},  // the empty name is no entry: the rest goes, then the folder
  };
  for (auto& c : cases) {
    const fs::path chosen = dir / c.folder;
    auto before = snapshot(root);
    std::string error = client.run_done([&](auto a) {
      return SftpJob(DeleteJob{chosen.string(), true, std::move(a)});
    });
    EXPECT_EQ(error, c.error) << c.folder;
    auto after = snapshot(root);
    EXPECT_EQ(part(after, chosen, false), part(before, chosen, false)) << c.folder << ": changed outside";
    if (c.error.empty()) {
      EXPECT_FALSE(fs::exists(chosen)) << c.folder;
    } else {
      // Refused before any removal: the lie comes first in the listing, or is checked first.
      EXPECT_EQ(part(after, chosen, true), part(before, chosen, true)) << c.folder << ": changed inside";
    }
    EXPECT_EQ(listed(client, dir / "plain").names, kPlain) << "the request after " << c.folder;
  }
}

// What a process holds that an opening makes: the SFTP side's threads (the connection's
// "sftp-worker", the tunnel's "sftp-tunnel", the bridge's "sftp_connect" task; a sanitizer's own
// threads come and go under other names) and sockets.
struct Held {
  size_t threads = 0;
  size_t sockets = 0;
  bool operator<=(const Held& o) const { return threads <= o.threads && sockets <= o.sockets; }
  std::string text() const {
    return std::to_string(threads) + " SFTP threads, " + std::to_string(sockets) + " sockets";
  }
};

Held held(pid_t pid) {
  Held h;
  std::error_code ec;
  const fs::path proc = "/proc/" + std::to_string(pid);
  for (auto it = fs::directory_iterator(proc / "task", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // A thread may end between the listing and the read of its name.
    std::ifstream comm(it->path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind("sftp", 0) == 0) ++h.threads;
  }
  for (auto it = fs::directory_iterator(proc / "fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(it->path(), link_ec).string().rfind("socket:", 0) == 0) ++h.sockets;
  }
  return h;
}

// Whether `pid` comes to hold no more than `before` (the threads end right after they answer).
::testing::AssertionResult settles(pid_t pid, const Held& before) {
  Held now;
  return testing::wait_until(
      [&] { return (now = held(pid)) <= before; },
      [&] { return "left behind: " + now.text() + ", against " + before.text() + " before"; });
}

TEST(HostileServer, AnOpeningEndsWithinItsLimitWhateverThePeerSendsAndLeavesNothing) {
  NetworkLimits limits;
  limits.opening = 2s;
  // Longer than any hang stop: only the opening's own limit can end a peer that stays silent.
  limits.session = 1h;
  const std::string timed_out = opening_timed_out_text(limits);
  auto through_jump = [](ConnectParams p, const std::string& jump_peer) {
    p.tunnel.enabled = true;
    p.tunnel.host = "127.0.0.1";
    if (jump_peer.empty()) {
      p.tunnel.port = jump_sshd().port();
      p.tunnel.user = jump_sshd().user();
      p.tunnel.password = jump_sshd().password();
    } else {
      p.tunnel.port = hostile_sftpd().port(jump_peer);
      p.tunnel.user = "u";
      p.tunnel.password = "p";
    }
    return p;
  };
  struct Case {
    const char* what;
    ConnectParams params;
    std::string error;
  } cases[] = {
      {"lines before the version line, without end", hostile_params("flood"),
       "핸드셰이크 실패: " + timed_out},
      {"a line every 100 ms before the version line", hostile_params("drip"),
       "핸드셰이크 실패: " + timed_out},
      {"silence after the version line", hostile_params("version"), "핸드셰이크 실패: " + timed_out},
      {"silence in the middle of the key exchange", hostile_params("kex"), "핸드셰이크 실패: " + timed_out},
      {"a password never answered", hostile_params("auth"), "비밀번호 인증 실패: " + timed_out},
      {"a flooding server behind a working jump host", through_jump(hostile_params("flood"), ""),
       "핸드셰이크 실패: " + timed_out},
      {"a flooding jump host", through_jump(password_params(target_sshd()), "flood"),
       "터널 연결 실패: 핸드셰이크 실패: " + timed_out},
  };
  jump_sshd();
  target_sshd();
  const Held before = held(::getpid());
  for (auto& c : cases) {
    // The table and the answer belong to the thread too, so a hang cannot leave it dangling.
    auto state = std::make_shared<SftpState>();
    auto answer = std::make_shared<std::promise<std::string>>();
    auto outcome = answer->get_future();
    std::thread([state, answer, params = c.params, limits] {
      try {
        sftp_connect(*state, nullptr, params, limits);
        answer->set_value("");
      } catch (const std::exception& e) {
        answer->set_value(e.what());
      }
    }).detach();
    // Only a hang stop: the opening's own limit ends it long before.
    ASSERT_EQ(outcome.wait_for(testing::kHangStop), std::future_status::ready)
        << c.what << ": sftp_connect never answered";
    EXPECT_EQ(outcome.get(), c.error) << c.what;
  }
  EXPECT_TRUE(settles(::getpid(), before));
  // A new connection to the same server opens and serves.
  Client client;
  ASSERT_EQ(client.connect(hostile_params("sftp")), "");
  EXPECT_EQ(listed(client, hostile_sftpd().root()).error, "");
}

// The waits of the tests: a keepalive every 3 s, so a server silent through three of them (9 s
// against the program's 45 s) counts as gone, and a close leaves a call 1 s.
NetworkLimits short_waits() {
  NetworkLimits limits;
  limits.keepalive = 3s;
  limits.after_close = 1s;
  return limits;
}

// A download's content, or "error: " and its text.
std::string downloaded(Client& client, const fs::path& path) {
  auto outcome = client.run<std::vector<uint8_t>>(
      [&](auto a) { return SftpJob(DownloadJob{.remote_path = path.string(), .answer = std::move(a)}); });
  if (outcome.index() == 1) return "error: " + std::get<1>(outcome);
  auto& bytes = std::get<0>(outcome);
  return std::string(bytes.begin(), bytes.end());
}

std::string as_answer(const std::string& error) { return error.empty() ? "" : "error: " + error; }

TEST(HostileServer, AnswersLateLostOrBuriedInStrayDataGetTheirOwnAnswersAndTheConnectionGoesOn) {
  fs::path dir = hostile_scratch("mid-job");
  for (const char* f : {"closes/a", "closes/f", "strays-64/f", "plain/x"}) touch(dir / f);
  fs::create_directories(dir / "late-60");
  const NetworkLimits limits = short_waits();
  Client client;
  ASSERT_EQ(client.connect(hostile_params("sftp"), limits), "");
  auto done = [&](std::function<SftpJob(AnswerPtr<Done>)> make) { return as_answer(client.run_done(make)); };
  const std::string closed = "error: " + channel_closed_text();
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string answer;
  } cases[] = {
      {"a download whose open closes the channel", [&] { return downloaded(client, dir / "closes/f"); },
       closed},
      {"a folder made",
       [&] {
         return done([&](auto a) { return SftpJob(MkdirJob{(dir / "closes/new").string(), std::move(a)}); });
       },
       closed},
      {"a rename",
       [&] {
         return done([&](auto a) {
           return SftpJob(RenameJob{(dir / "closes/a").string(), (dir / "closes/b").string(), std::move(a)});
         });
       },
       closed},
      {"a delete",
       [&] {
         return done([&](auto a) {
           return SftpJob(DeleteJob{(dir / "closes/a").string(), false, std::move(a)});
         });
       },
       closed},
      // Dropped as they come: the read gets its own answer after them.
      {"64 MiB of DATA no request asked for while a read waits, then its answer",
       [&] { return downloaded(client, dir / "strays-64/f"); }, "f"},
      // 20 keepalive intervals, as 5 minutes are with the program's own: the server answers
      // each keepalive meanwhile.
      {"an answer 60 s late",
       [&] {
         return done([&](auto a) { return SftpJob(MkdirJob{(dir / "late-60/new").string(), std::move(a)}); });
       },
       ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.run(), c.answer) << c.what;
    EXPECT_EQ(listed(client, dir / "plain").names, kPlain) << "the request after " << c.what;
  }
  // The channel went before anything was done.
  EXPECT_TRUE(fs::exists(dir / "closes/a"));
  EXPECT_FALSE(fs::exists(dir / "closes/new"));
  EXPECT_FALSE(fs::exists(dir / "closes/b"));
  EXPECT_TRUE(fs::is_directory(dir / "late-60/new"));
}

TEST(HostileServer, AnswersHeldPastTheirBoundEndTheConnection) {
  fs::path dir = hostile_scratch("held");
  write_file(dir / "big", std::string(256 * 1024, 'b'));
  touch(dir / "plain/x");
  NetworkLimits limits;
  // Below one 30,000-byte DATA answer of this server, so the first one is past it.
  limits.held_answers = 16 * 1024;
  Client client;
  ASSERT_EQ(client.connect(hostile_params("sftp"), limits), "");
  ASSERT_EQ(listed(client, dir / "plain").names, kPlain);
  EXPECT_EQ(downloaded(client, dir / "big"), "error: " + held_answers_text(limits));
  // Ended: every later request says why at once.
  EXPECT_EQ(listed(client, dir / "plain").error, held_answers_text(limits));
  auto command = client.run<std::string>([](auto a) {
    return SftpJob(ExecJob{"endless-output", std::move(a)});
  });
  EXPECT_EQ(error_of(command), held_answers_text(limits));
}

TEST(HostileServer, TheCloseEndsAJobThatWaitsForAnAnswer) {
  fs::path dir = hostile_scratch("close-wakes");
  touch(dir / "strays/f");
  fs::create_directories(dir / "late-600");
  const NetworkLimits limits = short_waits();
  struct Case {
    const char* what;
    std::function<SftpJob(AnswerPtr<Done>)> make;
    // Whether the server is at work on it: the request waits now.
    std::function<bool()> waiting;
  } cases[] = {
      // The read has waited long before the close: it ends at once.
      {"a read while DATA no request asked for streams in",
       [&](auto a) {
         return SftpJob(DownloadToJob{.remote_path = (dir / "strays/f").string(),
                                      .local_path = (local_scratch("close-wakes") / "f").string(),
                                      .answer = std::move(a)});
       },
       [&] { return std::atoi(read_file(dir / "strays/sent").c_str()) >= 16; }},
      // Asked just before the close: it ends once it has waited after_close.
      {"a folder made whose answer comes in 10 minutes",
       [&](auto a) {
         return SftpJob(MkdirJob{(dir / "late-600/new").string(), std::move(a)});
       },
       [&] { return fs::exists(dir / "late-600/asked"); }},
  };
  for (auto& c : cases) {
    Client client;
    ASSERT_EQ(client.connect(hostile_params("sftp"), limits), "");
    auto job = pending<Done>();
    client.queue(c.make(std::move(job.answer)));
    ASSERT_TRUE(
        testing::wait_until(c.waiting, [&] { return std::string(c.what) + ": the server never got it"; }));
    client.disconnect();
    ASSERT_EQ(job.outcome.wait_for(testing::kHangStop), std::future_status::ready)
        << c.what << ": the close did not end it";
    EXPECT_EQ(error_of(job.outcome.get()), kConnectionClosed) << c.what;
    EXPECT_TRUE(client.sink.wait_for("sftp-disconnected")) << c.what;
  }
}

// Connection fields for the lying SFTP server `server` of a test's own.
ConnectParams own_server_params(const testing::HostileSftpd& server) {
  ConnectParams p = hostile_params("sftp");
  p.port = server.port("sftp");
  return p;
}

TEST(Waits, ALiveServerIsWaitedForAsLongAsItAnswersAndASilentOneIsNot) {
  // The program's own limits: the command answers long after a keepalive interval.
  {
    Client client;
    ASSERT_EQ(client.connect(password_params(target_sshd())), "");
    auto late = client.run<std::string>([](auto a) {
      return SftpJob(ExecJob{"sleep 35; echo done", std::move(a)});
    });
    ASSERT_EQ(error_of(late), "");
    EXPECT_EQ(std::get<0>(late), "done");
  }
  // A server that stops reading and answering, keepalives included (stopped): each job ends
  // once three keepalive intervals have gone by in silence, and the same connection serves
  // again once the server goes on.
  fs::path root = local_scratch("stopped-server");
  testing::HostileSftpd server(root);
  fs::path source = local_scratch("stopped-upload") / "big.bin";
  write_file(source, std::string(32 * 1024 * 1024, 'u'));
  const NetworkLimits limits = short_waits();
  Client client;
  ASSERT_EQ(client.connect(own_server_params(server), limits), "");
  struct Case {
    const char* what;
    std::function<std::string()> run;
  } cases[] = {
      {"a listing", [&] { return listed(client, server.root()).error; }},
      {"an upload",
       [&] {
         return client.run_done([&](auto a) {
           return SftpJob(UploadFileJob{.local_path = source.string(),
                                        .remote_path = (server.root() / "big.bin").string(),
                                        .answer = std::move(a)});
         });
       }},
  };
  for (auto& c : cases) {
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    std::string error = c.run();
    ::kill(server.pid(), SIGCONT);
    EXPECT_EQ(error, peer_silent_text(limits)) << c.what;
    EXPECT_EQ(listed(client, server.root()).error, "") << "the request after " << c.what;
  }
}

json hostile_connect_args(int64_t id, const std::string& peer) {
  return {{"id", id},
          {"host", "127.0.0.1"},
          {"port", hostile_sftpd().port(peer)},
          {"user", "u"},
          {"authType", "password"},
          {"password", "p"},
          {"tunnelEnabled", false}};
}

TEST(HostileServerBridge, DisconnectEndsANeverEndingListingAndGivesItsMemoryBack) {
  testing::TempHome home;
  fs::path dir = hostile_scratch("bridge-endless");
  touch(dir / "plain/x");
  testing::ConsoleProcess console(home);
  ASSERT_TRUE(console.call("sftp_connect", hostile_connect_args(8, "sftp").dump()).ok);
  ASSERT_TRUE(console.call("sftp_list", json{{"id", 8}, {"path", (dir / "plain").string()}}.dump()).ok);
  auto heap = [&] { return console.memory_kib("Anonymous"); };
  const long before = heap();
  ASSERT_GT(before, 0);
  long listing = console.send("sftp_list", json{{"id", 8}, {"path", (dir / "endless").string()}}.dump());
  // A quarter of what the listing's limits allow: it is still running when the tab closes.
  constexpr long kGrownKib = 64 * 1024;
  long busy = before;
  ASSERT_TRUE(testing::wait_until([&] { return (busy = heap()) - before >= kGrownKib; },
                                  [&] {
                                    return "the endless listing did not grow the console: " +
                                           std::to_string(before) + " -> " + std::to_string(busy) + " KiB";
                                  },
                                  testing::kHangStop, 100ms));
  EXPECT_TRUE(console.call("sftp_disconnect", R"({"id":8})").ok);
  EXPECT_EQ(console.wait_reply(listing).error(), kConnectionClosed);
  EXPECT_TRUE(console.wait_event("sftp-disconnected"));
  // Generous: what matters is that the growth went back, not its last few pages.
  constexpr long kKeptKib = 16 * 1024;
  long idle = heap();
  if (testing::kMemoryMeasured) {
    EXPECT_TRUE(testing::wait_until(
        [&] { return (idle = heap()) - before < kKeptKib; },
        [&] { return "the console kept " + std::to_string(idle - before) + " KiB of the listing"; },
        testing::kHangStop, 100ms));
  }
  std::printf("console heap (KiB): before %ld, listing %ld, after the disconnect %ld\n", before, busy, idle);
  EXPECT_EQ(console.finish(), 0);
}

TEST(HostileServerBridge, LiesInTheMiddleOfAJobLeaveTheConsoleSmallAndTheCloseEndsAReadThatWaits) {
  testing::TempHome home;
  fs::path dir = hostile_scratch("bridge-mid-job");
  for (const char* f : {"closes/a", "closes/f", "strays-128/f", "strays/f", "plain/x"}) touch(dir / f);
  fs::create_directories(dir / "late-20");
  testing::ConsoleProcess console(home);
  ASSERT_TRUE(console.call("sftp_connect", hostile_connect_args(10, "sftp").dump()).ok);
  const std::string plain = json{{"id", 10}, {"path", (dir / "plain").string()}}.dump();
  ASSERT_TRUE(console.call("sftp_list", plain).ok);
  const long before = console.memory_kib("Anonymous");
  const long resident = console.memory_kib("VmRSS");
  ASSERT_GT(before, 0);
  auto at = [&](const char* f) { return (dir / f).string(); };
  const std::string closed = channel_closed_text();
  struct Case {
    const char* what;
    const char* command;
    json args;
    bool ok;
    std::string answer;  // the reply's JSON text, or its error
  } cases[] = {
      {"128 MiB of DATA no request asked for while a read waits, then its answer",
       "sftp_download",
       {{"id", 10}, {"remotePath", at("strays-128/f")}},
       true,
       "[102]"},
      {"a download whose open closes the channel",
       "sftp_download",
       {{"id", 10}, {"remotePath", at("closes/f")}},
       false,
       closed},
      {"a folder made", "sftp_mkdir", {{"id", 10}, {"path", at("closes/new")}}, false, closed},
      {"a rename",
       "sftp_rename",
       {{"id", 10}, {"oldPath", at("closes/a")}, {"newPath", at("closes/b")}},
       false,
       closed},
      {"a delete", "sftp_delete", {{"id", 10}, {"path", at("closes/a")}, {"isDir", false}}, false, closed},
      // Past the keepalive interval, where every wait used to end.
      {"an answer 20 s late", "sftp_mkdir", {{"id", 10}, {"path", at("late-20/new")}}, true, "null"},
  };
  for (auto& c : cases) {
    testing::ConsoleReply reply = console.call(c.command, c.args.dump());
    EXPECT_EQ(reply.ok, c.ok) << c.what;
    EXPECT_EQ(reply.ok ? reply.json : reply.error(), c.answer) << c.what;
    EXPECT_TRUE(console.call("sftp_list", plain).ok) << "the request after " << c.what;
  }
  // A few of the read's blocks at most, not the 128 MiB that went by.
  constexpr long kHeldKib = 32 * 1024;
  const long peak = console.memory_kib("VmHWM");
  if (testing::kMemoryMeasured) {
    EXPECT_LT(peak - resident, kHeldKib) << "peak " << peak << " KiB";
  }
  // Stray data without end: the read waits, the console stays small, and the close ends it.
  long reading = console.send("sftp_download", json{{"id", 10}, {"remotePath", at("strays/f")}}.dump());
  ASSERT_TRUE(
      testing::wait_until([&] { return std::atoi(read_file(dir / "strays/sent").c_str()) >= 128; },
                          [] { return std::string("the server did not send 128 MiB of stray data"); }));
  const long streaming = console.memory_kib("Anonymous");
  if (testing::kMemoryMeasured) {
    EXPECT_LT(streaming - before, kHeldKib) << "while the stray data came";
  }
  EXPECT_TRUE(console.call("sftp_disconnect", R"({"id":10})").ok);
  EXPECT_EQ(console.wait_reply(reading).error(), kConnectionClosed);
  EXPECT_TRUE(console.wait_event("sftp-disconnected"));
  constexpr long kKeptKib = 16 * 1024;
  long idle = console.memory_kib("Anonymous");
  if (testing::kMemoryMeasured) {
    EXPECT_TRUE(
        testing::wait_until([&] { return (idle = console.memory_kib("Anonymous")) - before < kKeptKib; },
                            [&] { return "the console kept " + std::to_string(idle - before) + " KiB"; },
                            testing::kHangStop, 100ms));
  }
  std::printf(
      "console (KiB): heap before %ld, resident before %ld, peak %ld, heap while stray data came %ld, "
      "after the close %ld\n",
      before, resident, peak, streaming, idle);
  // A banner longer than the library takes is no failed password.
  EXPECT_EQ(console.call("sftp_connect", hostile_connect_args(11, "banner").dump()).error(),
            banner_too_long_text());
  EXPECT_EQ(console.finish(), 0);
}

TEST(HostileServerBridge, AFloodBeforeTheVersionLineEndsTheConnectAndLeavesNoThreadOrSocket) {
  testing::TempHome home;
  testing::ConsoleProcess console(home);
  ASSERT_TRUE(console.call("local_home").ok);
  const Held before = held(console.pid());
  // The program's own limit; the wait is only a hang stop.
  auto reply = console.call("sftp_connect", hostile_connect_args(9, "flood").dump());
  EXPECT_EQ(reply.error(), "핸드셰이크 실패: " + opening_timed_out_text(NetworkLimits{}));
  EXPECT_TRUE(settles(console.pid(), before));
  EXPECT_EQ(console.finish(), 0);
}

}  // namespace
}  // namespace skelvane::sftp::test
