// Remote listing and the non-transfer jobs on a real sshd: order, permission texts, owners,
// make/rename/delete (recursive, links not followed), what a listing and a recursive delete may
// hold, commands, and the path rules.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "sftp/listing.h"
#include "sftp_test_support.h"

namespace skelvane::sftp::test {
namespace {

class RemoteOps : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(client.connect(password_params(target_sshd())), "");
    dir = remote_scratch("ops");
    passwd* pw = ::getpwnam(target_sshd().user().c_str());
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  }
  void make_file(const fs::path& p, const std::string& content = "x", mode_t mode = 0644) {
    write_file(p, content);
    ::chmod(p.c_str(), mode);
    ASSERT_EQ(::chown(p.c_str(), uid, gid), 0);
  }
  void make_dir(const fs::path& p) {
    if (!fs::exists(p.parent_path())) make_dir(p.parent_path());
    fs::create_directory(p);
    ASSERT_EQ(::chown(p.c_str(), uid, gid), 0);
  }
  std::string mkdir_all(const std::string& p) {
    return client.run_done([&](auto a) { return SftpJob(MkdirAllJob{p, std::move(a)}); });
  }
  std::string remove(const fs::path& p, bool is_dir) {
    return client.run_done([&](auto a) { return SftpJob(DeleteJob{p.string(), is_dir, std::move(a)}); });
  }
  std::string exec(const std::string& cmd, std::string* out = nullptr) {
    auto o = client.run<std::string>([&](auto a) { return SftpJob(ExecJob{cmd, std::move(a)}); });
    if (out && o.index() == 0) *out = std::get<0>(o);
    return error_of(o);
  }

  Client client;
  fs::path dir;
  uid_t uid = 0;
  gid_t gid = 0;
};

TEST_F(RemoteOps, ListsFoldersFirstWithPermissionsAndOwners) {
  make_file(dir / "b.txt", "hello");
  make_file(dir / "A");
  make_file(dir / "a", "", 04755);
  make_dir(dir / "Z");
  make_dir(dir / "other");
  fs::create_directory_symlink(dir / "other", dir / "link");
  make_file(dir / "nobody.txt");
  ASSERT_EQ(::chown((dir / "nobody.txt").c_str(), 4242, 4242), 0);
  make_file(dir / "bad\xff.txt");

  auto list = client.list(dir.string());
  std::vector<std::string> names;
  for (auto& e : list) names.push_back(e.name);
  // "A" and "a" keep the server's order between them, so only their place is checked.
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], "other");
  EXPECT_EQ(names[1], "Z");
  EXPECT_TRUE((names[2] == "A" && names[3] == "a") || (names[2] == "a" && names[3] == "A"));
  EXPECT_EQ(names[4], "b.txt");
  EXPECT_EQ(names[5], "bad\xEF\xBF\xBD.txt");
  EXPECT_EQ(names[6], "link");
  EXPECT_EQ(names[7], "nobody.txt");
  for (auto& e : list) {
    if (e.name == "Z") {
      EXPECT_TRUE(e.is_dir);
      EXPECT_EQ(e.permissions, "drwxr-xr-x");
    } else if (e.name == "a") {
      EXPECT_EQ(e.permissions, "-rwxr-xr-x");  // the set-user-id bit is not shown
    } else if (e.name == "b.txt") {
      EXPECT_EQ(e.permissions, "-rw-r--r--");
      EXPECT_EQ(e.size, 5u);
      EXPECT_EQ(e.owner, target_sshd().user());
      EXPECT_EQ(e.path, dir.string() + "/b.txt");
      EXPECT_GT(e.modified, 1600000000);
    } else if (e.name == "link") {
      EXPECT_FALSE(e.is_dir);
      EXPECT_EQ(e.permissions, "-rwxrwxrwx");
    } else if (e.name == "nobody.txt") {
      EXPECT_EQ(e.owner, "4242");
    }
  }
  // A folder path ending in "/" gives the same entry paths.
  EXPECT_EQ(client.list(dir.string() + "/")[0].path, dir.string() + "/other");
  make_dir(dir / "empty");
  EXPECT_TRUE(client.list((dir / "empty").string()).empty());
  EXPECT_EQ(client.list_error((dir / "missing").string()), "[SFTP(2)] no such file");
}

TEST_F(RemoteOps, AListingHoldsAtMostItsLimitsOfEntriesAndOfNamesWithTheirPaths) {
  // Each entry holds its name and its path: the bytes bound counts both.
  size_t bytes = 0;
  for (const char* name : {"a", "bb", "ccc"}) {
    make_file(dir / name);
    bytes += std::strlen(name) + (dir / name).string().size();
  }
  NetworkLimits exact;
  exact.listing_entries = 3;
  exact.listing_bytes = bytes;
  NetworkLimits fewer_entries = exact;
  fewer_entries.listing_entries = 2;
  NetworkLimits fewer_bytes = exact;
  fewer_bytes.listing_bytes = bytes - 1;
  struct Case {
    const char* what;
    NetworkLimits limits;
    std::string error;
  } cases[] = {
      {"limits the folder fills exactly", exact, ""},
      {"one entry fewer", fewer_entries, too_many_entries_text(fewer_entries)},
      {"one byte fewer", fewer_bytes, too_many_name_bytes_text(fewer_bytes)},
  };
  for (auto& c : cases) {
    Client bounded;
    ASSERT_EQ(bounded.connect(password_params(target_sshd()), c.limits), "") << c.what;
    EXPECT_EQ(bounded.list_error(dir.string()), c.error) << c.what;
  }
}

TEST_F(RemoteOps, RecursiveDeleteBoundsOnlyWhatThePathDownToAFolderHolds) {
  // A recursive delete holds the entries of every folder above the one it reads, and counts how
  // deep it is; a folder that is gone gives both back. A tree wider, or larger in all, than the
  // limits goes whole; only a path deeper than them, or holding more along the way, stops it.
  // Limits cut to a few entries and levels show it on small trees.
  NetworkLimits limits;
  limits.delete_depth = 3;
  limits.listing_entries = 6;
  Client bounded;
  ASSERT_EQ(bounded.connect(password_params(target_sshd()), limits), "");
  struct Case {
    const char* what;
    std::vector<const char*> files;
    std::string error;
  } cases[] = {
      {"more folders side by side than levels", {"a/f", "b/f", "c/f", "d/f"}, ""},
      {"more entries in all than a path may hold",
       {"a/1", "a/2", "a/3", "a/4", "b/1", "b/2", "b/3", "b/4"},
       ""},
      {"as many levels as the limit", {"a/b/f"}, ""},
      {"a level more", {"a/b/c/f"}, tree_too_deep_text(limits)},
      {"more entries along one path", {"x", "y", "a/1", "a/2", "a/3", "a/4"}, too_many_entries_text(limits)},
  };
  int n = 0;
  for (auto& c : cases) {
    const fs::path tree = dir / ("tree-" + std::to_string(++n));
    for (const char* f : c.files) {
      make_dir((tree / f).parent_path());
      make_file(tree / f);
    }
    EXPECT_EQ(bounded.run_done([&](auto a) {
      return SftpJob(DeleteJob{tree.string(), true, std::move(a)});
    }),
              c.error)
        << c.what;
    EXPECT_EQ(fs::exists(tree), !c.error.empty()) << c.what;
  }
}

TEST(OwnerLines, ParsesOnlyWellFormedLines) {
  OwnerMap owners;
  parse_owner_lines(
      "0:root\n1000:alice\r\n1001:\n:bob\nx:bob\n 1002:bob\n4294967296:bob\n"
      "+1003:bob\n1004:bob:x\n1005:first\n1005:second",
      owners);
  OwnerMap expected{{0, "root"}, {1000, "alice"}, {1003, "bob"}, {1004, "bob:x"}, {1005, "second"}};
  EXPECT_EQ(owners, expected);
  EXPECT_EQ(owner_command({0, 1000}),
            "for u in 0 1000; do n=$(id -nu \"$u\" 2>/dev/null || getent passwd \"$u\" 2>/dev/null | "
            "cut -d: -f1); [ -n \"$n\" ] && echo \"$u:$n\"; done");
}

TEST_F(RemoteOps, MakesRenamesAndDeletes) {
  std::string a = (dir / "a").string();
  EXPECT_EQ(client.run_done([&](auto x) { return SftpJob(MkdirJob{a, std::move(x)}); }), "");
  EXPECT_TRUE(fs::is_directory(a));
  EXPECT_EQ(client.run_done([&](auto x) { return SftpJob(MkdirJob{a, std::move(x)}); }), "[SFTP(4)] failure");
  EXPECT_EQ(client.run_done([&](auto x) {
    return SftpJob(RenameJob{a, (dir / "b").string(), std::move(x)});
  }),
            "");
  EXPECT_TRUE(fs::is_directory(dir / "b"));

  EXPECT_EQ(mkdir_all(dir.string() + "//m/n/"), "");
  EXPECT_TRUE(fs::is_directory(dir / "m/n"));
  EXPECT_EQ(mkdir_all(dir.string() + "/m/n"), "") << "existing folders are no failure";
  EXPECT_EQ(mkdir_all(dir.string() + "/m/o"), "") << "below a folder that exists";
  EXPECT_TRUE(fs::is_directory(dir / "m/o"));
  EXPECT_EQ(mkdir_all(""), "");
  // A make-directories that could not make the folder is an error, not a success.
  make_file(dir / "file");
  EXPECT_NE(mkdir_all((dir / "file/sub").string()), "");
  EXPECT_NE(mkdir_all((dir / "file").string()), "") << "a file where the folder would be";

  EXPECT_NE(remove(dir / "b", false), "") << "a folder is not removed as a file";
  EXPECT_EQ(remove(dir / "file", true).rfind("[SFTP(", 0), 0u);
  EXPECT_EQ(remove(dir / "file", false), "");
  EXPECT_FALSE(fs::exists(dir / "file"));
}

TEST_F(RemoteOps, RecursiveDeleteRemovesLinksWithoutFollowingThem) {
  fs::path tree = dir / "tree";
  make_dir(tree / "sub/deeper");
  make_file(tree / "a");
  make_file(tree / "sub/b");
  make_file(tree / "sub/deeper/c");
  make_dir(dir / "keep");
  make_file(dir / "keep/precious");
  fs::create_directory_symlink(dir / "keep", tree / "ln");
  EXPECT_EQ(remove(tree, true), "");
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(dir / "keep/precious"));
  EXPECT_EQ(remove(dir / "gone", true), "[SFTP(2)] no such file");

  // The link itself chosen for deletion, with either flag (a server may report the target's
  // type, or a folder may have become a link since it was listed): only the link goes.
  make_file(dir / "keep/sub-file");
  for (bool is_dir : {true, false}) {
    fs::create_directory_symlink(dir / "keep", dir / "alias");
    EXPECT_EQ(remove(dir / "alias", is_dir), "") << is_dir;
    EXPECT_FALSE(fs::is_symlink(dir / "alias")) << is_dir;
    EXPECT_EQ(read_file(dir / "keep/precious"), "x") << is_dir;
    EXPECT_EQ(read_file(dir / "keep/sub-file"), "x") << is_dir;
  }
}

TEST_F(RemoteOps, RunsCommandsAndKeepsPathsAsGiven) {
  std::string out;
  EXPECT_EQ(exec("printf '  /home/u \\n'", &out), "");
  EXPECT_EQ(out, "/home/u");
  EXPECT_EQ(exec("echo oops >&2; exit 3", &out), "");
  EXPECT_EQ(out, "");
  EXPECT_EQ(exec("printf '\\377'"), "stream did not contain valid UTF-8");
  EXPECT_EQ(exec(std::string("echo a\0b", 8)),
            "[Session(-34)] provided data contained a nul byte and could not be used as as string");
  EXPECT_EQ(client.list_error(dir.string() + std::string("\0x", 2)),
            "[Session(-34)] path provided contains a 0 byte");
  // "\" is an ordinary character of a name: it never turns into a folder separator.
  std::string name = "..\\..\\evil.txt";
  EXPECT_EQ(client.run_done([&](auto a) {
    return SftpJob(UploadJob{(dir / name).string(), {'h', 'i'}, std::move(a)});
  }),
            "");
  EXPECT_EQ(read_file(dir / name), "hi");
  EXPECT_EQ(client.list(dir.string())[0].name, name);
}

}  // namespace
}  // namespace skelvane::sftp::test
