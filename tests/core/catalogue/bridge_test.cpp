// The catalogue commands over the bridge road: skelvane-console in a TempHome, fed the same
// "NAME<TAB>JSON" lines the page sends. One table of requests and replies per command group,
// then start-up failures and passwords across program runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "catalogue_test_util.h"
#include "fixtures/console_process.h"
#include "fixtures/special_files.h"

namespace skelvane::catalogue::test {
namespace {

using skelvane::testing::ConsoleProcess;
using skelvane::testing::ConsoleReply;
using skelvane::testing::run_console;

// One row of a command table. Rows share the console they are played on, so a row's expected reply
// depends on the rows above it: an id, a listing or a refusal reflects what was stored, moved or
// deleted earlier. Inserting or reordering rows can change the expectations further down.
struct Step {
  const char* command;
  std::string args;
  bool ok;
  // Parsed when ok is true, so it must then be valid JSON: a command that returns nothing is
  // written as "null". When ok is false it is the bare message without JSON quotes, and the whole
  // text must match.
  std::string expected;  // JSON text of the reply (compared as JSON), or the error text
};

// Sends the steps in order to one running console and checks each reply before sending the next.
// The checks are EXPECT, so the table runs on after a mismatch. When several steps fail, look at
// the first one, since the later ones may follow from state it left behind.
void run_steps(ConsoleProcess& console, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    ConsoleReply r = console.call(step.command, step.args);
    // Names the step in the failures below, which would otherwise all point at the same lines of
    // this loop. The arguments are cut to 200 bytes to keep large requests out of the log.
    SCOPED_TRACE(std::string(step.command) + " " + step.args.substr(0, 200));
    EXPECT_EQ(r.ok, step.ok) << r.json;
    if (step.ok) {
      // Comparing parsed values makes key order and spacing irrelevant, but a missing key differs
      // from a null one, and the order of array elements counts.
      EXPECT_EQ(r.value(), nlohmann::json::parse(step.expected)) << r.json;
    } else {
      EXPECT_EQ(r.error(), step.expected) << r.json;
    }
  }
}

// Builds the full error for an absent argument. For example, missing("db_add_group", "name") gives
// "invalid args `name` for command `db_add_group`: command db_add_group missing required key
// name".
std::string missing(const char* command, const char* key) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: command " + command +
         " missing required key " + key;
}

// The server that a new catalogue already holds, as the listing returns it. It has id 1 and sits
// in group 1, so the first server a test adds gets id 2. It is a bare object, so callers put the
// array brackets around it.
const char* kLocalhost =
    R"({"id":1,"name":"localhost","host":"127.0.0.1","port":22,"user":"local",)"
    R"("auth_type":"password","password":null,"key_path":null,"group_id":1,"group_name":"Local",)"
    R"("sort_order":0,"tunnel_enabled":false,"tunnel_host":null,"tunnel_port":null,)"
    R"("tunnel_user":null,"tunnel_auth_type":null,"tunnel_password":null,"tunnel_key_path":null})";

// Walks a small tree through its life. Local is 1 and Prod becomes 2; the refused duplicate uses
// up no id, so Child becomes 3 under 2. Moving 2 under itself or under 3 would close a loop and is
// refused. Moving 3 without a parentId takes it to the top level, so deleting 2 afterwards leaves
// it in place. The second delete of 2 shows that deleting an absent group succeeds.
TEST(CatalogueBridge, GroupCommands) {
  TempHome home;
  ConsoleProcess console(home);
  run_steps(console,
            {
                {"db_get_groups", "{}", true, R"([{"id":1,"name":"Local","sort_order":0,"parent_id":null}])"},
                {"db_add_group", R"({"name":"Prod"})", true,
                 R"({"id":2,"name":"Prod","sort_order":0,"parent_id":null})"},
                {"db_add_group", R"({"name":"Prod","parentId":null})", false,
                 "UNIQUE constraint failed: groups.name"},
                {"db_add_group", R"({"name":"Child","parentId":2})", true,
                 R"({"id":3,"name":"Child","sort_order":0,"parent_id":2})"},
                {"db_add_group", R"({"name":"Lost","parentId":99})", false, "FOREIGN KEY constraint failed"},
                {"db_add_group", "{}", false, missing("db_add_group", "name")},
                {"db_update_group", R"({"id":3,"name":"Kid"})", true, "null"},
                {"db_update_group", R"({"id":3})", false, missing("db_update_group", "name")},
                {"db_move_group", R"({"id":2,"parentId":2})", false,
                 "자기 자신을 상위 그룹으로 지정할 수 없습니다."},
                {"db_move_group", R"({"id":2,"parentId":3})", false, "하위 그룹으로 이동할 수 없습니다."},
                {"db_move_group", R"({"id":3})", true, "null"},
                {"db_move_group", R"({"parentId":3})", false, missing("db_move_group", "id")},
                {"db_delete_group", R"({"id":2})", true, "null"},
                {"db_delete_group", R"({"id":2})", true, "null"},
                {"db_delete_group", "{}", false, missing("db_delete_group", "id")},
                {"db_get_groups", "{}", true,
                 R"([{"id":3,"name":"Kid","sort_order":0,"parent_id":null},)"
                 R"({"id":1,"name":"Local","sort_order":0,"parent_id":null}])"},
                {"db_no_such_command", "{}", false, "Command db_no_such_command not found"},
            });
}

// Covers servers and their extra logins together because a login needs an existing server:
// server_id 2 works after the add, while 99 breaks the foreign key. An update without an id is an
// error, but an update of the unknown id 77 succeeds and adds nothing, as the last listing shows.
TEST(CatalogueBridge, ServerAndLoginCommands) {
  TempHome home;
  ConsoleProcess console(home);
  // The input leaves out id, key_path and tunnel_key_path.
  const std::string server =
      R"({"name":"web","host":"10.0.0.5","port":2222,"user":"root","auth_type":"password",)"
      R"("password":"pw","group_id":1,"tunnel_enabled":true,"tunnel_host":"jump",)"
      R"("tunnel_port":22,"tunnel_user":"j","tunnel_auth_type":"password","tunnel_password":"tp"})";
  // The reply expected for that input: the id is assigned, the omitted fields are explicit nulls,
  // group_name is looked up from group_id 1, and both passwords come back in plain text. The same
  // text serves for the add reply and for the later listing, so the two must agree.
  const std::string web =
      R"({"id":2,"name":"web","host":"10.0.0.5","port":2222,"user":"root","auth_type":"password",)"
      R"("password":"pw","key_path":null,"group_id":1,"group_name":"Local","sort_order":0,)"
      R"("tunnel_enabled":true,"tunnel_host":"jump","tunnel_port":22,"tunnel_user":"j",)"
      R"("tunnel_auth_type":"password","tunnel_password":"tp","tunnel_key_path":null})";
  // The login is sent with id 5 but comes back with id 1: an id supplied on an add is ignored. The
  // logins of server 2 are removed before the server itself, so the empty login list is the work
  // of db_delete_server_users_by_server and not a side effect of deleting the server.
  run_steps(
      console,
      {
          {"db_get_servers", "{}", true, std::string("[") + kLocalhost + "]"},
          {"db_add_server", R"({"server":)" + server + "}", true, web},
          {"db_get_servers", "{}", true, std::string("[") + kLocalhost + "," + web + "]"},
          {"db_add_server", "{}", false, missing("db_add_server", "server")},
          {"db_add_server",
           R"({"server":{"name":"x","host":"h","port":22,"user":"u","auth_type":"key","group_id":9}})", false,
           "FOREIGN KEY constraint failed"},
          {"db_update_server", R"({"server":{"name":"x","host":"h","port":22,"user":"u","auth_type":"key"}})",
           false, "missing id"},
          {"db_update_server",
           R"({"server":{"id":77,"name":"x","host":"h","port":22,"user":"u","auth_type":"key"}})", true,
           "null"},
          {"db_get_all_server_users", "{}", true, "[]"},
          {"db_add_server_user",
           R"({"user":{"id":5,"server_id":2,"label":"ops","user":"o","auth_type":"password","password":"x"}})",
           true,
           R"({"id":1,"server_id":2,"label":"ops","user":"o","auth_type":"password","password":"x",)"
           R"("key_path":null,"sort_order":0})"},
          {"db_add_server_user", R"({"user":{"server_id":99,"label":"l","user":"u","auth_type":"password"}})",
           false, "FOREIGN KEY constraint failed"},
          {"db_add_server_user", "{}", false, missing("db_add_server_user", "user")},
          {"db_get_all_server_users", "{}", true,
           R"([{"id":1,"server_id":2,"label":"ops","user":"o","auth_type":"password","password":"x",)"
           R"("key_path":null,"sort_order":0}])"},
          {"db_delete_server_users_by_server", "{}", false,
           missing("db_delete_server_users_by_server", "serverId")},
          {"db_delete_server_users_by_server", R"({"serverId":2})", true, "null"},
          {"db_get_all_server_users", "{}", true, "[]"},
          {"db_delete_server", R"({"id":2})", true, "null"},
          {"db_delete_server", R"({"id":2})", true, "null"},
          {"db_delete_server", "{}", false, missing("db_delete_server", "id")},
          {"db_get_servers", "{}", true, std::string("[") + kLocalhost + "]"},
      });
}

// Service requests use camelCase keys (serverId, serviceType) while the replies use snake_case
// (server_id, service_type), so both spellings in this table are intended.
TEST(CatalogueBridge, ServiceCommands) {
  TempHome home;
  ConsoleProcess console(home);
  // The stored form of the service added below. The request carries id 9, yet the first service
  // gets id 1.
  const std::string svc =
      R"({"id":1,"server_id":1,"name":"web","service_type":"http","url":"https://x",)"
      R"("host":null,"port":8080,"username":null,"notes":null,"sort_order":0,"related_server_ids":[]})";
  // The update replaces the whole record: url and port are not in it, so the final listing has
  // null for both. Linking servers [1,1] is accepted and yields a single link, and after the
  // refused [1,42] the listing still shows [1]. That listing also carries server names, which
  // db_get_services does not return.
  run_steps(
      console,
      {
          {"db_get_services", R"({"serverId":1})", true, "[]"},
          {"db_get_services", "{}", false, missing("db_get_services", "serverId")},
          {"db_get_all_services", "{}", true, "[]"},
          {"db_add_service",
           R"({"service":{"id":9,"serverId":1,"name":"web","serviceType":"http","url":"https://x","port":8080}})",
           true, svc},
          {"db_add_service", R"({"service":{"serverId":5,"name":"w","serviceType":"http"}})", false,
           "FOREIGN KEY constraint failed"},
          {"db_add_service", "{}", false, missing("db_add_service", "service")},
          {"db_get_services", R"({"serverId":1})", true, "[" + svc + "]"},
          {"db_update_service", R"({"service":{"serverId":1,"name":"w","serviceType":"db"}})", false,
           "missing id"},
          {"db_update_service",
           R"({"service":{"id":1,"serverId":1,"name":"web2","serviceType":"db","notes":"n"}})", true, "null"},
          {"db_set_service_related_servers", R"({"serviceId":1,"serverIds":[1,1]})", true, "null"},
          {"db_set_service_related_servers", R"({"serviceId":1,"serverIds":[1,42]})", false,
           "FOREIGN KEY constraint failed"},
          {"db_set_service_related_servers", R"({"serviceId":1})", false,
           missing("db_set_service_related_servers", "serverIds")},
          {"db_get_all_services", "{}", true,
           R"([{"id":1,"server_id":1,"server_name":"localhost","name":"web2","service_type":"db",)"
           R"("url":null,"host":null,"port":null,"username":null,"notes":"n","sort_order":0,)"
           R"("related_server_ids":[1],"related_server_names":["localhost"]}])"},
          {"db_delete_service", R"({"id":1})", true, "null"},
          {"db_delete_service", "{}", false, missing("db_delete_service", "id")},
          {"db_get_all_services", "{}", true, "[]"},
      });
}

TEST(CatalogueBridge, TextAndLocalFileCommands) {
  TempHome home;
  ConsoleProcess console(home);
  const std::string path = (home.root() / "backup.json").string();
  // A named pipe with nobody at the other end. An ordinary blocking open of it would wait for a
  // partner, so a command that opened it that way would hang the console instead of answering.
  const std::string pipe = (home.root() / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // One byte past the limit: 16 * 1024 * 1024 + 1 = 16,777,217 bytes. The braces on the next line
  // close the stream, so the whole file is on disk before the console reads it.
  const std::string big = (home.root() / "big.json").string();
  { std::ofstream(big, std::ios::binary) << std::string(16 * 1024 * 1024 + 1, ' '); }
  const std::string zero = (home.root() / "zero").string();
  const std::string full = (home.root() / "full").string();
  skelvane::testing::make_device_node(zero, "/dev/zero");
  skelvane::testing::make_device_node(full, "/dev/full");
  // With 250 bytes the name is close to the usual Linux limit of 255 per path component, so a
  // temporary name made by adding more than 5 bytes would be refused. It is written twice below,
  // to cover both creating and replacing the file.
  const std::string long_name = (home.root() / std::string(250, 'n')).string();
  // Building the arguments through the JSON library escapes whatever the path contains, so the
  // request stays valid JSON on one line.
  auto read = [](const std::string& file) { return nlohmann::json{{"path", file}}.dump(); };
  auto write = [](const std::string& file, const std::string& text) {
    return nlohmann::json{{"path", file}, {"content", text}}.dump();
  };
  // A JSON string and not a std::string: it can be placed in a request as it is, and its dump() is
  // the expected reply. The text mixes Hangul, CRLF, a tab, a percent sign and both kinds of
  // quotes, so a newline conversion or an escaping slip shows up as a difference.
  const nlohmann::json content = "{\"servers\":[\"한글\"]}\r\n\t100% 'q' \"||\"";
  const std::string not_regular = "일반 파일이 아닙니다.";
  // read_local_file puts this in front of the reason, whereas read_text_file reports the reason
  // alone. On success they differ too: read_local_file returns the bytes as numbers, so "longer"
  // is [108,111,110,103,101,114].
  const std::string read_failed = "파일 읽기 실패: ";
  run_steps(
      console,
      {
          {"write_text_file", nlohmann::json{{"path", path}, {"content", content}}.dump(), true, "null"},
          {"read_text_file", nlohmann::json{{"path", path}}.dump(), true, content.dump()},
          {"write_text_file", nlohmann::json{{"path", path}}.dump(), false,
           missing("write_text_file", "content")},
          {"read_text_file", R"({"path":"/nonexistent/file"})", false,
           "No such file or directory (os error 2)"},
          {"read_text_file", "{}", false, missing("read_text_file", "path")},
          {"read_text_file", nlohmann::json{{"path", path}}.dump(), true, content.dump()},
          // Each refused at once, and the next request answered (within the
          // console's 30 s): a pipe no one reads or writes, an endless device,
          // a full one, a folder, a file past 16 MB.
          {"read_text_file", read(pipe), false, not_regular},
          {"app_build_version", "{}", true, R"("1.0.7.1")"},
          {"write_text_file", write(pipe, "backup"), false, not_regular},
          {"app_build_version", "{}", true, R"("1.0.7.1")"},
          {"read_local_file", read(pipe), false, read_failed + not_regular},
          {"app_build_version", "{}", true, R"("1.0.7.1")"},
          {"read_text_file", read(zero), false, not_regular},
          {"read_local_file", read(zero), false, read_failed + not_regular},
          {"write_text_file", write(zero, "x"), false, not_regular},
          {"write_text_file", write(full, "x"), false, not_regular},
          {"read_text_file", read(home.root().string()), false, "Is a directory (os error 21)"},
          {"read_local_file", read(home.root().string()), false,
           read_failed + "Is a directory (os error 21)"},
          {"write_text_file", write(home.root().string(), "x"), false, "Is a directory (os error 21)"},
          {"read_text_file", read(big), false, "파일이 너무 큽니다 (최대 16 MB)."},
          {"read_local_file", read(big), false, read_failed + "파일이 너무 큽니다 (최대 16 MB)."},
          {"read_text_file", read(path), true, content.dump()},
          // A name as long as a folder holds: its temporary name is cut to fit.
          {"write_text_file", write(long_name, "long"), true, "null"},
          {"write_text_file", write(long_name, "longer"), true, "null"},
          {"read_text_file", read(long_name), true, R"("longer")"},
          {"read_local_file", read(long_name), true, "[108,111,110,103,101,114]"},
      });
  // The refused write must also leave the pipe in place. A save that writes a temporary file and
  // renames it over the target would succeed without ever opening the pipe, and would turn it into
  // a regular file.
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

TEST(CatalogueBridge, OddNamesComeBackExactly) {
  TempHome home;
  ConsoleProcess console(home);
  // Names that break naive SQL quoting, format strings or C string handling. The two with an
  // explicit length need it spelled out for the NUL case: built from a plain char pointer, that
  // string would stop at "nul".
  const std::string odd[] = {
      "it's \"quoted\"",
      "100%",
      "a||b",
      "'); DELETE FROM servers; --",
      std::string("ctl\x01\x02\x1f\x7f", 7),
      std::string("nul\0inside", 11),
      std::string(10000, 'n'),
  };
  for (const std::string& name : odd) {
    nlohmann::json server = {
        {"name", name},    {"host", name}, {"port", 22}, {"user", name}, {"auth_type", "password"},
        {"password", name}};
    // dump() escapes control characters such as NUL and U+0001, so the request remains a single
    // line of the console's input.
    ConsoleReply r = console.call("db_add_server", nlohmann::json{{"server", server}}.dump());
    ASSERT_TRUE(r.ok) << r.json.substr(0, 200);
    // This checks the reply to the add; the listing below checks what was stored.
    EXPECT_EQ(r.value()["name"], name);
  }
  ConsoleReply list = console.call("db_get_servers");
  ASSERT_TRUE(list.ok);
  nlohmann::json servers = list.value();
  // The seven names plus the built-in localhost. A smaller number would mean that a row was lost,
  // for instance to the DELETE text being run as SQL.
  ASSERT_EQ(servers.size(), std::size(odd) + 1);
  std::multiset<std::string> names;
  for (const auto& s : servers) {
    names.insert(s["name"].get<std::string>());
    // Each added server has its name as its password as well, so the protected column is tested
    // with the same odd bytes. Server 1 is left out because its password is null.
    if (s["id"] != 1) {
      EXPECT_EQ(s["name"], s["password"]);
    }
  }
  // Looks the names up by value, so the test does not depend on the listing order. A shortened or
  // altered name would be counted 0 times.
  for (const std::string& name : odd) EXPECT_EQ(names.count(name), 1u) << name.substr(0, 30);
}

TEST(CatalogueBridge, StartUpFailsOnAFileThatIsNotADatabase) {
  TempHome home;
  std::filesystem::create_directories(home.app_data_dir());
  // Starts with plain text where SQLite expects its file header, and is long enough not to pass
  // for an empty or barely begun database.
  const std::string junk = "this is a backup file, not a catalogue\n" + std::string(4096, '#');
  { std::ofstream(home.catalogue_file(), std::ios::binary) << junk; }
  auto run = run_console(home, {"db_get_servers\t{}"});
  EXPECT_EQ(run.status, 101);
  EXPECT_NE(run.stderr_text.find("file is not a database"), std::string::npos) << run.stderr_text;
  // A request was supplied, but the program must stop before answering it.
  EXPECT_TRUE(run.replies.empty());
  // The failed start must leave the file byte for byte as it was: it may be something the user put
  // there by mistake, and creating a new catalogue over it would destroy it.
  EXPECT_EQ(file_bytes(home.catalogue_file()), junk);
}

// Three program runs: the first stores the passwords, the second reads them back under the same
// home, and the third opens a copy of the catalogue under a different home.
TEST(CatalogueBridge, PasswordsSurviveRestartsButNotACopyToAnotherUser) {
  const std::string secret = "very-secret-Pa55";
  TempHome home;
  {
    ConsoleProcess console(home);
    nlohmann::json server = {{"name", "s"},
                             {"host", "h"},
                             {"port", 22},
                             {"user", "u"},
                             {"auth_type", "password"},
                             {"password", secret},
                             {"tunnel_password", secret + "-jump"}};
    ASSERT_TRUE(console.call("db_add_server", nlohmann::json{{"server", server}}.dump()).ok);
    // Ends the first program run and waits for its exit status, so the files read next belong to
    // no running process and the next console is a true restart.
    EXPECT_EQ(console.finish(), 0);
  }
  std::string bytes;
  // A committed row can still be in the write-ahead log and not yet in the main file, so both are
  // searched. If the log is gone after the shutdown, file_bytes returns an empty string and adds
  // nothing.
  for (const char* suffix : {"", "-wal"}) {
    bytes += file_bytes(home.catalogue_file().string() + suffix);
  }
  // One search covers both fields, because the tunnel password begins with the same text.
  EXPECT_EQ(bytes.find(secret), std::string::npos);
  {
    ConsoleProcess console(home);
    nlohmann::json servers = console.call("db_get_servers").value();
    // Index 0 is the added server, which has no group and is listed ahead of localhost even though
    // its id is higher.
    EXPECT_EQ(servers[0]["password"], secret);
    EXPECT_EQ(servers[0]["tunnel_password"], secret + "-jump");
  }

  // The catalogue files alone, under another home (another key): no password comes out, and the
  // listing itself still works.
  TempHome other;
  // No program has run under this home yet, so the folder has to be made before files can be
  // copied into it.
  std::filesystem::create_directories(other.app_data_dir());
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path from = home.catalogue_file().string() + suffix;
    // SQLite may remove the -wal and -shm files when the last connection closes, so either can be
    // absent.
    if (std::filesystem::exists(from)) {
      std::filesystem::copy_file(from, other.catalogue_file().string() + suffix);
    }
  }
  ConsoleProcess console(other);
  ConsoleReply r = console.call("db_get_servers");
  ASSERT_TRUE(r.ok) << r.json;
  nlohmann::json servers = r.value();
  // Both rows are still listed: an unreadable password costs that field and not the row or the
  // whole reply.
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0]["name"], "s");
  // The field must be null. Handing out the stored, still protected text would let the page show
  // it or save it back as if it were the password.
  EXPECT_TRUE(servers[0]["password"].is_null());
  EXPECT_TRUE(servers[0]["tunnel_password"].is_null());
}

// With an unusable key, saves that carry a password must fail as a whole, while the rest of the
// catalogue keeps working. After each refusal the test reads the data back to see that nothing was
// partly stored.
TEST(CatalogueBridge, ADamagedKeyFileFailsTheSaveAndStoresNothing) {
  TempHome home;
  std::filesystem::create_directories(home.app_config_dir());
  { std::ofstream(home.app_config_dir() / "protection.key") << "not a key"; }
  ConsoleProcess console(home);
  const std::string with_password =
      R"({"server":{"name":"a","host":"h","port":22,"user":"u","auth_type":"password","password":"p"}})";
  ConsoleReply r = console.call("db_add_server", with_password);
  EXPECT_FALSE(r.ok);
  // rfind with position 0 tests for a prefix, since the detail after the colon is not fixed here.
  EXPECT_EQ(r.error().rfind("비밀번호를 보호하여 저장할 수 없습니다: ", 0), 0u) << r.error();
  // The message must not repeat the password. The search includes the JSON quotes because a lone
  // letter p could occur in any message.
  EXPECT_EQ(r.error().find("\"p\""), std::string::npos);
  EXPECT_EQ(console.call("db_get_servers").value().size(), 1u);
  // A restore that would replace the catalogue with a server holding a password stores
  // nothing and deletes nothing.
  ConsoleReply restore = console.call(
      "db_restore_catalogue",
      R"({"deleteServerIds":[1],"deleteGroupIds":[1],"groups":[{"id":1,"name":"G","parent_id":null}],)"
      R"("servers":[{"name":"a","host":"h","port":22,"user":"u","auth_type":"password","password":"p","group_id":1}]})");
  EXPECT_EQ(restore.error().rfind("비밀번호를 보호하여 저장할 수 없습니다: ", 0), 0u) << restore.json;
  // The request named server 1 for deletion, so finding its full row unchanged shows that the
  // failed restore did not leave its deletions behind.
  EXPECT_EQ(console.call("db_get_servers").value(),
            nlohmann::json::parse(std::string("[") + kLocalhost + "]"));
  EXPECT_EQ(console.call("db_get_groups").value().size(), 1u);
  ConsoleReply login = console.call(
      "db_add_server_user",
      R"({"user":{"server_id":1,"label":"l","user":"u","auth_type":"password","password":"p"}})");
  EXPECT_FALSE(login.ok);
  // Compares the raw reply text: the refused login left no row, not even one with a null password.
  EXPECT_EQ(console.call("db_get_all_server_users").json, "[]");
  // Without a password there is nothing to protect.
  EXPECT_TRUE(console
                  .call("db_add_server",
                        R"({"server":{"name":"b","host":"h","port":22,"user":"u","auth_type":"key"}})")
                  .ok);
  // The damaged key file is neither repaired nor replaced. Writing a new key over it would end any
  // chance of reading passwords protected with the old one.
  EXPECT_EQ(file_bytes(home.app_config_dir() / "protection.key"), "not a key");
}

}  // namespace
}  // namespace skelvane::catalogue::test
