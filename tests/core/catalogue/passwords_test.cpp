// Stored passwords: protected in the file (a copied servers.db reveals nothing), opened again for
// the page, older plain values kept, damaged values read as none; the key file itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "catalogue/restore.h"
#include "catalogue/server_users.h"
#include "catalogue/servers.h"
#include "catalogue_test_util.h"
#include "common/error.h"
#include "platform/data_protection.h"

namespace skelvane::catalogue::test {
namespace {

// One distinct value for each place a password is stored: the server's own, its tunnel's and an
// extra login's. When a search of the copied bytes hits, the value printed tells which of the
// three leaked.
const std::string kSecret = "S3cr3t-Pässwörd-123";
const std::string kTunnelSecret = "JumpHostSecret-456";
const std::string kLoginSecret = "ExtraLoginSecret-789";

TEST(Passwords, ACopiedCatalogueRevealsNoPassword) {
  Catalogue c;
  ServerInput s = server_input("secret-server");
  s.password = kSecret;
  s.tunnel.password = kTunnelSecret;
  int64_t id = db_add_server(c.state, s).id;
  db_add_server_user(c.state, {std::nullopt, id, "l", "u", "password", kLoginSecret, {}});

  for (const char* column : {"password", "tunnel_password"}) {
    // A new catalogue already holds the local entry as server 1, so the first server a test adds
    // has id 2.
    std::string stored = c.value(std::string("SELECT ") + column + " FROM servers WHERE id=2");
    EXPECT_TRUE(platform::has_protected_form(stored)) << stored;
  }
  EXPECT_TRUE(platform::has_protected_form(c.value("SELECT password FROM server_users")));

  // Every byte of the file and its write-ahead log, as a copy would take them.
  std::string bytes;
  // Read while the connection is still open, so rows that so far exist only in the log are
  // searched too.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path file = c.home.catalogue_file();
    file += suffix;
    bytes += file_bytes(file);
  }
  // Closing the last connection folds the log into the main file. The state has no database from
  // here until reopen() below, so no db_ call may come in between.
  c.state.db.reset();  // checkpoint: the main file alone
  bytes += file_bytes(c.home.catalogue_file());
  for (const std::string& secret : {kSecret, kTunnelSecret, kLoginSecret}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(bytes.find("secret-server"), std::string::npos);  // the file was read at all

  c.reopen();
  const auto servers = db_get_servers(c.state);
  EXPECT_EQ(servers[0].password, kSecret);  // no group: listed first
  EXPECT_EQ(servers[0].tunnel.password, kTunnelSecret);
  EXPECT_EQ(db_get_all_server_users(c.state)[0].password, kLoginSecret);
}

// Two equal passwords in one row must be stored as different text. With a shared nonce, anyone
// reading the file could see that they are the same.
TEST(Passwords, EveryValueGetsItsOwnNonce) {
  Catalogue c;
  ServerInput s = server_input("a");
  s.password = "same";
  s.tunnel.password = "same";
  db_add_server(c.state, s);
  EXPECT_NE(c.value("SELECT password FROM servers WHERE id=2"),
            c.value("SELECT tunnel_password FROM servers WHERE id=2"));
}

TEST(Passwords, OlderPlainValuesReadBackAndAreProtectedOnTheNextSave) {
  Catalogue c;
  // Raw SQL goes around db_add_server, which would protect the values, so they land in the file as
  // clear text.
  c.sql(
      "INSERT INTO servers (name,host,user,password,tunnel_password) VALUES"
      " ('legacy','h','u','plain-old','plain-jump')");
  c.sql("INSERT INTO server_users (server_id,label,user,password) VALUES (2,'l','u','plain-login')");
  const ServerRecord legacy = db_get_servers(c.state)[0];
  EXPECT_EQ(legacy.password, "plain-old");
  EXPECT_EQ(legacy.tunnel.password, "plain-jump");
  EXPECT_EQ(db_get_all_server_users(c.state)[0].password, "plain-login");

  // This input carries no tunnel password, so "plain-jump" is not saved again; it must still be
  // gone from the files at the end.
  ServerInput again = server_input("legacy");
  again.id = legacy.id;
  again.password = legacy.password;
  db_update_server(c.state, again);
  EXPECT_TRUE(platform::has_protected_form(c.value("SELECT password FROM servers WHERE id=2")));
  EXPECT_EQ(db_get_servers(c.state)[0].password, "plain-old");

  // The page saves extra logins by deleting and adding them again.
  db_delete_server_users_by_server(c.state, 2);
  db_add_server_user(c.state, {std::nullopt, 2, "l", "u", "password", "plain-login", {}});
  EXPECT_TRUE(platform::has_protected_form(c.value("SELECT password FROM server_users")));

  // Re-saved, the clear values are nowhere in the files, while the program still has them open.
  std::string bytes;
  // SQLite can leave old content in the free parts of a page and in earlier log frames, so a
  // protected column alone does not prove that the clear text is gone.
  for (const char* suffix : {"", "-wal", "-shm"})
    bytes += file_bytes(c.home.catalogue_file().string() + suffix);
  EXPECT_NE(bytes.find("legacy"), std::string::npos);  // the files were read at all
  for (const char* clear : {"plain-old", "plain-jump", "plain-login"}) {
    EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
  }
}

TEST(Passwords, ADeletedServerLeavesNoClearPasswordBehind) {
  // Deleted on its own, or by a restore that replaces the catalogue.
  const std::function<void(DbState&)> deletes[] = {
      [](DbState& state) { db_delete_server(state, 2); },
      [](DbState& state) {
        // Removes server 2 and adds "new" in one restore; the two empty lists leave the groups
        // alone.
        db_restore_catalogue(state, {{2}, {}, {}, {server_input("new")}});
      },
  };
  for (const auto& remove : deletes) {
    // A fresh catalogue for each way of deleting, so the row is server 2 both times and no bytes
    // carry over.
    Catalogue c;
    c.sql("INSERT INTO servers (name,host,user,password) VALUES ('legacy','h','u','plain-gone')");
    c.sql("INSERT INTO server_users (server_id,label,user,password) VALUES (2,'l','u','plain-login-gone')");
    // TRUNCATE moves the clear rows into the main file and empties the log. The searches below
    // then depend on the delete wiping main-file pages, not just on the log being cleared.
    c.sql("PRAGMA wal_checkpoint(TRUNCATE)");  // as an earlier version's file would hold them
    remove(c.state);
    EXPECT_EQ(c.count("servers WHERE name='legacy'"), 0);
    std::string bytes;
    for (const char* suffix : {"", "-wal", "-shm"})
      bytes += file_bytes(c.home.catalogue_file().string() + suffix);
    EXPECT_EQ(bytes.find("plain-gone"), std::string::npos);
    // Neither delete names the extra login; it goes with its server and must be wiped as well.
    EXPECT_EQ(bytes.find("plain-login-gone"), std::string::npos);
  }
}

TEST(Passwords, EmptyAndMissingPasswords) {
  Catalogue c;
  ServerInput s = server_input("empty");
  s.password = "";
  db_add_server(c.state, s);
  // An empty password is a value of its own: it is protected like any other and reads back as "",
  // not as none.
  EXPECT_TRUE(platform::has_protected_form(c.value("SELECT password FROM servers WHERE id=2")));
  EXPECT_EQ(db_get_servers(c.state)[0].password, "");
  // Asks for the type because c.value() gives "" for NULL too, which would look like a stored
  // empty string.
  EXPECT_EQ(c.value("SELECT typeof(tunnel_password) FROM servers WHERE id=2"), "null");
  EXPECT_FALSE(db_get_servers(c.state)[0].tunnel.password);
}

TEST(Passwords, AValueThatCannotBeOpenedReadsAsNoneAndTheListGoesOn) {
  Catalogue c;
  ServerInput s = server_input("damaged");
  s.password = "will-be-damaged";
  s.tunnel.password = "stays-fine";
  db_add_server(c.state, s);
  std::string stored = c.value("SELECT password FROM servers WHERE id=2");
  std::string flipped = stored;
  // The last character must really change: a final 'A' becomes 'B', and anything else becomes 'A'.
  flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
  const std::string prefix(platform::kProtectedPrefix);
  // One changed character, the prefix with nothing after it, two made-up bodies, and a good value
  // cut four characters short. All start with the prefix, so none may be handed out as an older
  // plain password.
  for (const std::string& bad :
       {flipped, prefix, prefix + "!!!!", prefix + "AAAA", stored.substr(0, stored.size() - 4)}) {
    c.sql("UPDATE servers SET password='" + bad + "' WHERE id=2");
    auto servers = db_get_servers(c.state);
    // The damaged server and the local entry: a bad password costs neither its row nor the rest of
    // the list.
    ASSERT_EQ(servers.size(), 2u) << bad;
    EXPECT_FALSE(servers[0].password) << bad;
    EXPECT_EQ(servers[0].tunnel.password, "stays-fine");
  }
}

TEST(Passwords, KeyFileIsPrivateAndOutsideTheCatalogueFolder) {
  Catalogue c;
  ServerInput s = server_input("k");
  s.password = "x";
  db_add_server(c.state, s);
  std::filesystem::path key = platform::protection_key_file();
  EXPECT_EQ(key.parent_path().filename(), "com.orbelin.skelvane");
  EXPECT_NE(key.parent_path(), c.home.app_data_dir());
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0) << key;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
  // Only the group and other bits are tested, so the folder may have any owner rights.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(Passwords, RacingProcessesCreateOneKey) {
  TempHome home;
  std::filesystem::path file = home.app_config_dir() / "protection.key";
  constexpr int kProcesses = 8;
  int pipes[kProcesses][2];
  pid_t pids[kProcesses];
  for (int i = 0; i < kProcesses; ++i) {
    ASSERT_EQ(::pipe(pipes[i]), 0);
    pids[i] = ::fork();
    ASSERT_GE(pids[i], 0);
    if (pids[i] == 0) {
      // Stays 1 if loading the key throws. The child must then leave through _exit, or it would
      // run the rest of the test and the destructors of the parent's objects.
      int status = 1;
      try {
        platform::ProtectionKey key = platform::load_or_create_key(file);
        // 32 bytes fit in the pipe's buffer, so the child can finish before the parent reads.
        status = ::write(pipes[i][1], key.data(), key.size()) == 32 ? 0 : 1;
      } catch (...) {
      }
      ::_exit(status);
    }
    ::close(pipes[i][1]);
  }
  std::set<std::string> keys;
  for (int i = 0; i < kProcesses; ++i) {
    char buf[32];
    // The parent closed its write end before the next fork, so a child that dies without writing
    // gives a read of 0 here and not a hang.
    EXPECT_EQ(::read(pipes[i][0], buf, sizeof buf), 32);
    keys.insert(std::string(buf, sizeof buf));
    ::close(pipes[i][0]);
    int status = 0;
    ::waitpid(pids[i], &status, 0);
    EXPECT_EQ(status, 0);
  }
  // The set keeps equal keys once, so eight matching reads leave one entry. A process holding a
  // different key would protect passwords that the others could not open.
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(file_bytes(file), *keys.begin());
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(file.parent_path())) entries += !e.is_directory();
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST(Passwords, DamagedKeyFileIsNeverReplacedAndProtectionFails) {
  TempHome home;
  std::filesystem::path file = home.app_config_dir() / "protection.key";
  std::filesystem::create_directories(file.parent_path());
  { std::ofstream(file) << "short"; }
  // Five bytes are no key. Putting a new key in their place would make every password stored under
  // the old one unreadable, so the call throws and the file stays.
  EXPECT_THROW(platform::load_or_create_key(file), Error);
  EXPECT_EQ(file_bytes(file), "short");

  platform::ProtectionKey a{}, b{};
  // The two keys differ in their first byte only, and that is enough for the wrong one to give no
  // value below.
  b[0] = 1;
  std::string sealed = platform::protect_text(a, "pw");
  EXPECT_EQ(platform::reveal_text(a, sealed), "pw");
  EXPECT_EQ(platform::reveal_text(b, sealed), std::nullopt);
  // Text without the protected form comes back unchanged whatever the key, which is how older
  // plain passwords stay readable.
  EXPECT_EQ(platform::reveal_text(b, "not protected"), "not protected");
}

}  // namespace
}  // namespace skelvane::catalogue::test
