// The bridge road end to end: request lines into skelvane-console, reply lines out.
#include <gtest/gtest.h>

#include "fixtures/console_process.h"

namespace skelvane::testing {
namespace {

struct Case {
  std::string name;
  std::string args;
  std::string expected;  // "ok\t<json>" or "err\t<json>"
};

std::string err(const std::string& text) { return "err\t" + nlohmann::json(text).dump(); }
std::string args_err(const std::string& key, const std::string& command, const std::string& reason) {
  return err("invalid args `" + key + "` for command `" + command + "`: " + reason);
}
std::string missing(const std::string& key, const std::string& command) {
  return args_err(key, command, "command " + command + " missing required key " + key);
}

TEST(DispatchTest, RequestTextsAndReplies) {
  const std::string connect_base =
      R"("id":1,"host":"127.0.0.1","port":22,"user":"u","authType":"password","password":null,"keyPath":null)";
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
  };
  TempHome home;
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.name + "\t" + c.args);
  ConsoleRun run = run_console(home, lines);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  ASSERT_EQ(run.replies.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ConsoleReply& r = run.replies[i];
    EXPECT_EQ((r.ok ? "ok\t" : "err\t") + r.json, cases[i].expected) << cases[i].name << " " << cases[i].args;
  }
}

TEST(DispatchTest, CommandsThatNeverFail) {
  TempHome home;
  ConsoleRun run = run_console(home, {"local_home\t{}", "app_build_date\tnull", "app_build_version\t"});
  ASSERT_EQ(run.replies.size(), 3u);
  EXPECT_EQ(run.replies[0].json, nlohmann::json(home.root().string()).dump());
  for (const ConsoleReply& r : run.replies) EXPECT_TRUE(r.ok) << r.json;
}

TEST(DispatchTest, TaskRepliesComeFromTheirTask) {
  // sftp_connect runs on a task: its argument error arrives while later requests are served.
  TempHome home;
  ConsoleRun run = run_console(home, {"sftp_connect\t{}", "app_build_version\t{}"});
  ASSERT_EQ(run.replies.size(), 2u);
  EXPECT_EQ("err\t" + run.replies[0].json, missing("id", "sftp_connect"));
  EXPECT_TRUE(run.replies[1].ok);
}

}  // namespace
}  // namespace skelvane::testing
