// The bridge road end to end: request lines into skelvane-console, reply lines out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>

#include "common/json_text.h"
#include "common/unique_fd.h"
#include "fixtures/console_process.h"
#include "request_texts.h"

namespace skelvane::testing {
namespace {

// The expected text has the status, a tab and the JSON of the reply, so one string comparison
// checks both the outcome and the payload.
struct Case {
  std::string name;
  std::string args;
  std::string expected;  // "ok\t<json>" or "err\t<json>"
};

// The message is encoded as a JSON string, which adds the outer quotes and escapes those inside.
// Expected texts can then be written plainly in the rows.
std::string err(const std::string& text) { return "err\t" + nlohmann::json(text).dump(); }
std::string args_err(const std::string& key, const std::string& command, const std::string& reason) {
  return err("invalid args `" + key + "` for command `" + command + "`: " + reason);
}
std::string missing(const std::string& key, const std::string& command) {
  // The key appears twice in the final text, once as the invalid argument and once in the reason,
  // so both are filled from the same parameter.
  return args_err(key, command, "command " + command + " missing required key " + key);
}

TEST(DispatchTest, RequestTextsAndReplies) {
  // The fields are given without braces so that a row can add to them. One row appends a second
  // port of 70000; the later value wins over 22, and the refusal proves it.
  const std::string connect_base =
      R"("id":1,"host":"127.0.0.1","port":22,"user":"u","authType":"password","password":null,"keyPath":null)";
  // Command names are matched exactly: capitals, a trailing space or a missing last letter all
  // give the not found text, with the name repeated unchanged. Rows with valid arguments show that
  // the command really ran, for instance the upload of [0,255] passes the readers and then fails
  // for want of an SFTP connection. The last row gives a group in array form and is accepted.
  const Case cases[] = {
      {"nope", "{}", err("Command nope not found")},
      {"DB_GET_GROUPS", "{}", err("Command DB_GET_GROUPS not found")},
      {"db_get_groups ", "{}", err("Command db_get_groups  not found")},
      {"db_get_group", "{}", err("Command db_get_group not found")},
      {"app_build_version", "{}", "ok\t\"1.0.7.1\""},
      {"app_build_version", "[1,2]", "ok\t\"1.0.7.1\""},
      {"db_delete_group", "{}", missing("id", "db_delete_group")},
      {"db_delete_group", R"({"id":"5"})",
       args_err("id", "db_delete_group", "invalid type: string \"5\", expected i64")},
      {"db_delete_group", R"({"id":5.5})",
       args_err("id", "db_delete_group", "invalid type: floating point `5.5`, expected i64")},
      {"db_delete_group", R"({"id":9223372036854775808})",
       args_err("id", "db_delete_group", "invalid value: integer `9223372036854775808`, expected i64")},
      {"db_delete_group", R"({"id":-1})", "ok\tnull"},
      {"db_delete_group", R"({"id":1e400})",
       args_err("id", "db_delete_group", "invalid type: floating point `1e400`, expected i64")},
      {"resize_server", R"({"id":1,"cols":65536,"rows":1})",
       args_err("cols", "resize_server", "invalid value: integer `65536`, expected u16")},
      {"resize_server", R"({"id":1,"cols":-1,"rows":1})",
       args_err("cols", "resize_server", "invalid value: integer `-1`, expected u16")},
      {"ack_from_server", R"({"id":1})", missing("chars", "ack_from_server")},
      {"ack_from_server", R"({"id":1,"chars":-1})",
       args_err("chars", "ack_from_server", "invalid value: integer `-1`, expected u64")},
      {"ack_from_server", R"({"id":1,"chars":1.5})",
       args_err("chars", "ack_from_server", "invalid type: floating point `1.5`, expected u64")},
      {"ack_from_server", R"({"id":null,"chars":1})",
       args_err("id", "ack_from_server", "invalid type: null, expected i64")},
      {"ack_from_server", R"({"id":1,"chars":18446744073709551615})", "ok\tnull"},
      {"hide_server", R"({"id":1})", missing("hidden", "hide_server")},
      {"hide_server", R"({"id":1,"hidden":1})",
       args_err("hidden", "hide_server", "invalid type: integer `1`, expected a boolean")},
      {"hide_server", R"({"id":1,"hidden":true})", "ok\tnull"},
      {"set_window_transparency", "{}", missing("opacity", "set_window_transparency")},
      {"set_window_transparency", R"({"opacity":null})",
       args_err("opacity", "set_window_transparency", "invalid type: null, expected f64")},
      {"set_window_transparency", R"({"opacity":1})", "ok\tnull"},
      {"sftp_upload", R"({"id":1,"remotePath":"/x","data":[0,256]})",
       args_err("data", "sftp_upload", "invalid value: integer `256`, expected u8")},
      {"sftp_upload", R"({"id":1,"remotePath":"/x","data":"ab"})",
       args_err("data", "sftp_upload", "invalid type: string \"ab\", expected a sequence")},
      {"sftp_upload", R"({"id":1,"remotePath":"/x","data":[0,255]})", err("SFTP 미연결")},
      {"sftp_list", R"({"id":"x","path":5})",
       args_err("id", "sftp_list", "invalid type: string \"x\", expected i64")},
      {"sftp_download_to_async", R"({"id":1,"downloadId":-1,"remotePath":"/a","localPath":"/tmp/a"})",
       args_err("downloadId", "sftp_download_to_async", "invalid value: integer `-1`, expected u64")},
      {"sftp_download_to_async", R"({"id":1,"downloadId":0,"remotePath":"/a","localPath":"/tmp/a"})",
       err("SFTP 미연결")},
      {"connect_server", "{" + connect_base + R"(,"cols":80,"rows":24})",
       missing("tunnelEnabled", "connect_server")},
      {"sftp_connect", R"({"host":"127.0.0.1","port":22})", missing("id", "sftp_connect")},
      {"sftp_connect", "{" + connect_base + R"(,"port":70000,"tunnelEnabled":false})",
       args_err("port", "sftp_connect", "invalid value: integer `70000`, expected u16")},
      {"db_add_server", R"({"server":{"name":"n","port":22,"user":"u","auth_type":"password"}})",
       args_err("server", "db_add_server", "missing field `host`")},
      {"db_set_service_related_servers", R"({"serviceId":1,"serverIds":[1,"2"]})",
       args_err("serverIds", "db_set_service_related_servers", "invalid type: string \"2\", expected i64")},
      {"db_add_group", R"({"name":"\ud800X"})",
       args_err("name", "db_add_group",
                "invalid value: string \"\\ud800X\", expected a string of Unicode text")},
      {"db_restore_catalogue", R"({"deleteServerIds":[],"deleteGroupIds":[],"groups":[]})",
       missing("servers", "db_restore_catalogue")},
      {"db_restore_catalogue", R"({"deleteServerIds":[],"groups":[],"servers":[]})",
       missing("deleteGroupIds", "db_restore_catalogue")},
      {"db_restore_catalogue",
       R"({"deleteServerIds":[],"deleteGroupIds":[],"groups":[{"id":1}],"servers":[]})",
       args_err("groups", "db_restore_catalogue", "missing field `name`")},
      {"db_restore_catalogue",
       R"({"deleteServerIds":[],"deleteGroupIds":[],"groups":[],"servers":[{"name":"\udc00","host":"h","port":1,"user":"u","auth_type":"k"}]})",
       args_err("servers", "db_restore_catalogue",
                "invalid value: string \"\\udc00\", expected a string of Unicode text")},
      {"db_restore_catalogue", R"({"deleteServerIds":[],"deleteGroupIds":[],"groups":{},"servers":[]})",
       args_err("groups", "db_restore_catalogue", "invalid type: map, expected a sequence")},
      {"db_restore_catalogue",
       R"({"deleteServerIds":[],"deleteGroupIds":[],"groups":[[7,"G",null]],"servers":[]})", "ok\tnull"},
  };
  // All rows run in one console process on one temporary home, so a command that changes the
  // catalogue is seen by the rows after it.
  TempHome home;
  std::vector<std::string> lines;
  // A request line is the command name, a tab and the arguments. The name with a trailing space
  // survives because the tab is the separator.
  for (const Case& c : cases) lines.push_back(c.name + "\t" + c.args);
  ConsoleRun run = run_console(home, lines);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // Stops the test on a wrong count, because the loop below pairs replies with rows by index and
  // would read past the end if one were missing.
  ASSERT_EQ(run.replies.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ConsoleReply& r = run.replies[i];
    EXPECT_EQ((r.ok ? "ok\t" : "err\t") + r.json, cases[i].expected) << cases[i].name << " " << cases[i].args;
  }
}

// A request that is not JSON runs nothing, wherever its fault sits; one whose only fault is a
// value the fallback exists for runs when no reader looks at that value.
TEST(DispatchTest, RequestsThatAreNotJsonRunNothing) {
  // The first two lists grow in step, one expected reply for each request line. The third collects
  // the names of the groups that should really be stored.
  std::vector<std::string> lines, expected, added;
  for (const bridge::test::WrittenValue& v : bridge::test::not_json_values()) {
    if (v.json.find('\n') != std::string::npos) continue;  // a console request is one line
    // The fault is placed once under the key the command reads and once under a key it ignores. In
    // the second text name is plainly x, yet the reply must still say that it is missing.
    for (const std::string& args : {"{\"name\":" + v.json + "}", "{\"name\":\"x\",\"y\":" + v.json + "}"}) {
      lines.push_back("db_add_group\t" + args);
      expected.push_back(missing("name", "db_add_group"));
    }
  }
  for (const bridge::test::WrittenValue& v : bridge::test::unreadable_values()) {
    // The name is numbered by the list's size before it grows, giving g0, g1 and so on. Distinct
    // names let the final list show exactly which requests took effect.
    added.push_back("g" + std::to_string(added.size()));
    lines.push_back("db_add_group\t{\"name\":\"" + added.back() + "\",\"y\":" + v.json + "}");
    // Only the status is recorded, since the payload of a successful add is not what this test
    // fixes.
    expected.push_back("ok");
  }
  // Asks for the stored groups after all the adds. It has no entry in the expected list, so the
  // loop over replies has to stop one short of the end.
  lines.push_back("db_get_groups\t{}");
  TempHome home;
  ConsoleRun run = run_console(home, lines);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  ASSERT_EQ(run.replies.size(), lines.size());
  // Written as i + 1 < size so that the last line, the group query, is left to the check below.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const ConsoleReply& r = run.replies[i];
    // A failed reply is compared with its full text, a successful one by status alone, matching
    // what was recorded above.
    std::string got = r.ok ? "ok" : "err\t" + r.json;
    EXPECT_EQ(got, expected[i]) << json::sanitize_utf8(lines[i]);
  }
  std::vector<std::string> names;
  for (const auto& group : nlohmann::json::parse(run.replies.back().json)) names.push_back(group["name"]);
  // The fresh home already has a group called Local, listed first. The comparison covers order as
  // well as content, so a refused request that had stored x would show up as an extra name.
  added.insert(added.begin(), "Local");
  EXPECT_EQ(names, added);
}

TEST(DispatchTest, CommandsThatNeverFail) {
  TempHome home;
  // The three requests pass an object, a null and no text at all. None of these commands needs a
  // key, so whatever stands in place of the arguments must not turn into an error.
  ConsoleRun run = run_console(home, {"local_home\t{}", "app_build_date\tnull", "app_build_version\t"});
  // Guards the index below; without it a console that stopped early would make the test read an
  // absent reply.
  ASSERT_EQ(run.replies.size(), 3u);
  EXPECT_EQ(run.replies[0].json, nlohmann::json(home.root().string()).dump());
  for (const ConsoleReply& r : run.replies) EXPECT_TRUE(r.ok) << r.json;
}

// A loopback listener that accepts and then says nothing, so a client waits on it until the
// connection is closed.
class SilentListener {
public:
  // The address is zeroed, which leaves the port at 0 and lets the system pick a free one. Tests
  // can then run side by side without agreeing on a number.
  SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The order is needed: the port is known only after bind, and getsockname then writes it back
    // into the same address. The first call that fails ends the chain and leads to the throw.
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_.get(), 1) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("SilentListener: no loopback port");
    }
    // Converted to host byte order, so the number can be put into a request as it is.
    port_ = ntohs(addr.sin_port);
  }
  int port() const { return port_; }
  // Waits up to `timeout` for the client's connection and keeps it open.
  bool accept(std::chrono::milliseconds timeout) {
    pollfd p{fd_.get(), POLLIN, 0};
    // Anything but one ready descriptor counts as no connection, which covers both the timeout (0)
    // and a failed poll (-1). It keeps accept4 from blocking for ever when the client never comes.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
    // Stored in a member, not a local, so that the connection outlives this call and the client
    // keeps waiting.
    peer_.reset(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return static_cast<bool>(peer_);
  }
  // Ends the silence for the client while the listening socket stays as it was.
  void hang_up() { peer_.reset(); }

private:
  UniqueFd fd_;
  UniqueFd peer_;
  int port_ = 0;
};

TEST(DispatchTest, TaskRepliesComeFromTheirTask) {
  TempHome home;
  // The console is kept running and driven step by step, because this test has to act between a
  // request and its reply, which a run over a fixed list of lines does not allow.
  ConsoleProcess console(home);
  // A task's argument error is its own reply.
  EXPECT_EQ("err\t" + console.call("sftp_connect", "{}").json, missing("id", "sftp_connect"));

  // A task held up by its peer does not hold up the requests after it: they are answered while
  // it waits, and its own reply comes once the peer gives up.
  SilentListener peer;
  // send returns a handle for the request without waiting for the reply. Using call here would
  // block, as the peer says nothing until hang_up.
  long held =
      console.send("sftp_connect", R"({"id":1,"host":"127.0.0.1","port":)" + std::to_string(peer.port()) +
                                       R"(,"user":"u","authType":"password","password":null,)"
                                       R"("keyPath":null,"tunnelEnabled":false})");
  // Must come before the next request. Once the connection is accepted the task is known to be in
  // its wait, so the answer that follows really overtakes a blocked task.
  ASSERT_TRUE(peer.accept(kHangStop)) << "sftp_connect never reached its peer";
  ConsoleReply later = console.call("app_build_version");
  EXPECT_EQ(later.json, "\"1.0.7.1\"");
  // With a timeout of zero this only asks whether the reply is already there. It has to throw,
  // which shows that the task was still held when the later request had been answered.
  EXPECT_THROW(console.wait_reply(held, 0ms), std::runtime_error) << "the task answered before its peer did";
  peer.hang_up();
  // Only after hang_up can the task finish. The reply must be a failure with some text; the
  // wording is left open, as it depends on how the broken connection is noticed.
  ConsoleReply reply = console.wait_reply(held);
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.error(), "");
}

}  // namespace
}  // namespace skelvane::testing
