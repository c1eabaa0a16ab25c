// The local file commands on a real file system: listing order and fields, links, errors, make
// folders, recursive delete, reading files and the home folder.
#include "sftp/local_files.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>

#include "common/error.h"
#include "fixtures/memory_peak.h"
#include "fixtures/special_files.h"
#include "platform/opener.h"
#include "sftp_test_support.h"

namespace skelvane::sftp::test {
namespace {

// Gives the text of the Error that f throws, or "" when f returns normally, so a comparison with
// "" below is a check for success. An exception of another type is not caught here and fails the
// test.
std::string error_of_call(const std::function<void()>& f) {
  try {
    f();
    return "";
  } catch (const Error& e) {
    return e.what();
  }
}

TEST(LocalFiles, ListsFoldersFirstWithoutDotNames) {
  fs::path dir = local_scratch("list");
  write_file(dir / "b.txt", "bb");
  write_file(dir / "a.txt", "a");
  // The entries are created out of order, b.txt before a.txt and C before A, so the sorted result
  // can't simply be creation order.
  fs::create_directory(dir / "C");
  fs::create_directory(dir / "A");
  write_file(dir / ".env", "secret");
  fs::create_directory(dir / ".git");
  fs::create_directory_symlink(dir / "A", dir / "linked");
  write_file(dir / "old", "");
  // Both times lie 100 seconds before 1970, which gives a negative modification time; the listing
  // must report it as 0.
  struct utimbuf times {
    - 100, -100
  };
  ::utime((dir / "old").c_str(), &times);

  auto list = local_list(dir.string());
  std::vector<std::string> names;
  for (auto& e : list) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "a.txt", "b.txt", "linked", "old"}));
  // Only the type letter is filled in. The nine permission places stay dashes whatever the file's
  // real mode is.
  EXPECT_EQ(list[0].permissions, "d---------");
  EXPECT_TRUE(list[0].is_dir);
  EXPECT_EQ(list[0].size, 0u);
  EXPECT_EQ(list[3].size, 2u);
  EXPECT_EQ(list[3].permissions, "----------");
  EXPECT_EQ(list[3].path, dir.string() + "/b.txt");
  EXPECT_EQ(list[3].owner, "");
  EXPECT_FALSE(list[4].is_dir) << "a link to a folder is no folder";
  EXPECT_EQ(list[5].modified, 0);
  // A trailing slash on the listed folder must not be doubled in the paths of its entries.
  EXPECT_EQ(local_list(dir.string() + "/")[0].path, dir.string() + "/A");
  // An empty folder gives an empty list, not an error.
  EXPECT_TRUE(local_list((dir / "A").string()).empty());
  EXPECT_EQ(error_of_call([&] { local_list((dir / "a.txt").string()); }), "Not a directory (os error 20)");
  EXPECT_EQ(error_of_call([&] { local_list((dir / "none").string()); }),
            "No such file or directory (os error 2)");
}

TEST(LocalFiles, MakesAndDeletesFolders) {
  fs::path dir = local_scratch("mkdir");
  // Creates x, y and z in one call; the doubled slash and the one at the end count as plain
  // separators.
  EXPECT_EQ(error_of_call([&] { local_mkdir_all((dir / "x//y/z/").string()); }), "");
  EXPECT_TRUE(fs::is_directory(dir / "x/y/z"));
  // A folder that already exists is a success, and so is the empty path below.
  EXPECT_EQ(error_of_call([&] { local_mkdir_all((dir / "x/y").string()); }), "");
  EXPECT_EQ(error_of_call([&] { local_mkdir_all(""); }), "");
  write_file(dir / "file", "f");
  // A plain file blocks the call both as a parent and as the last name. Only the failure is
  // checked, not its text.
  EXPECT_NE(error_of_call([&] { local_mkdir_all((dir / "file/sub").string()); }), "");
  EXPECT_NE(error_of_call([&] { local_mkdir_all((dir / "file").string()); }), "");
  // "\" is part of a name here, never a separator.
  EXPECT_EQ(error_of_call([&] { local_mkdir_all((dir / "a\\b").string()); }), "");
  EXPECT_TRUE(fs::is_directory(dir / "a\\b"));

  // This folder lies outside the tree to be deleted and is reached from it by a link. The
  // recursive delete must remove the link itself and leave precious alone.
  fs::path keep = local_scratch("keep");
  write_file(keep / "precious", "p");
  fs::create_directory_symlink(keep, dir / "x/y/link");
  // Made read-only next, which must not stop the delete: on POSIX, removing a name needs write
  // permission on its folder, not on the file.
  write_file(dir / "x/y/z/f", "f");
  ::chmod((dir / "x/y/z/f").c_str(), 0444);
  // The flag says whether the caller expects a folder. A mismatch either way is refused and
  // deletes nothing, as the matching calls further down still find both entries.
  EXPECT_EQ(error_of_call([&] { local_delete((dir / "file").string(), true); }),
            "Not a directory (os error 20)");
  EXPECT_EQ(error_of_call([&] { local_delete((dir / "x").string(), false); }),
            "Is a directory (os error 21)");
  EXPECT_EQ(error_of_call([&] { local_delete((dir / "x").string(), true); }), "");
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_TRUE(fs::exists(keep / "precious"));
  EXPECT_EQ(error_of_call([&] { local_delete((dir / "file").string(), false); }), "");
  EXPECT_FALSE(fs::exists(dir / "file"));
}

TEST(LocalFiles, ReadsFilesAndTheHomeFolder) {
  fs::path dir = local_scratch("read");
  // The length of 3 is needed because a string built from the bare literal would end at the zero
  // byte.
  write_file(dir / "f", std::string("a\0b", 3));
  EXPECT_EQ(read_local_file((dir / "f").string()), (std::vector<uint8_t>{'a', 0, 'b'}));
  EXPECT_EQ(error_of_call([&] { read_local_file((dir / "none").string()); }),
            "파일 읽기 실패: No such file or directory (os error 2)");
  EXPECT_EQ(error_of_call([&] { read_local_file(dir.string()); }),
            "파일 읽기 실패: Is a directory (os error 21)");
  { std::ofstream(dir / "limit", std::ios::binary) << std::string(kMaxLocalFileBytes, 'a'); }
  // A file of exactly the limit is still read whole; the one made below with a single byte more is
  // refused.
  EXPECT_EQ(read_local_file((dir / "limit").string()).size(), kMaxLocalFileBytes);

  // Only regular files, refused before they are opened: a pipe nobody writes (the open would
  // wait for a writer), through a link too, and devices that never end or act when opened.
  // Files past the limit are refused having read at most the limit and one byte.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
  { std::ofstream(dir / "over", std::ios::binary) << std::string(kMaxLocalFileBytes + 1, 'a'); }
  testing::make_sparse_file(dir / "huge", 1ull << 30);
  testing::make_device_node(dir / "zero", "/dev/zero");
  testing::make_device_node(dir / "tty", "/dev/tty");
  const std::string not_regular = std::string("파일 읽기 실패: ") + kNotARegularFile;
  const std::string too_large = std::string("파일 읽기 실패: ") + kLocalFileTooLarge;
  const std::pair<fs::path, std::string> refused[] = {
      {dir / "pipe", not_regular}, {dir / "link-to-pipe", not_regular}, {dir / "zero", not_regular},
      {dir / "tty", not_regular},  {dir / "over", too_large},           {dir / "huge", too_large},
  };
  for (const auto& [path, error] : refused) {
    // The call runs inside the measurement, so a refusal that first loaded much of the 1 GiB file
    // would show up as memory growth even if its text were right.
    size_t grew = testing::peak_memory_growth(
        [&] { EXPECT_EQ(error_of_call([&] { read_local_file(path.string()); }), error) << path; });
    EXPECT_LT(grew, testing::kBoundedGrowth) << path;
  }

  // Copied into a string because the pointer from getenv may not outlive the changes to HOME
  // below; the last line of the test restores it from here.
  std::string saved = std::getenv("HOME");
  EXPECT_EQ(local_home(), saved);
  ::unsetenv("HOME");
  EXPECT_EQ(local_home(), "/");
  ::setenv("HOME", "/home/\xff", 1);
  // The byte 0xff never occurs in valid UTF-8, so this HOME is passed over for "/", just like a
  // missing one.
  EXPECT_EQ(local_home(), "/");
  ::setenv("HOME", saved.c_str(), 1);
}

TEST(LocalFiles, OpenerFailuresCarryTheirOwnTexts) {
  EXPECT_EQ(error_of_call([] { open_local_path("/skelvane-none/file"); }),
            "No such file or directory (os error 2)");
  // GIO's codes are no errno values: its message stands alone.
  std::string gio = error_of_call([] { platform::open_uri("skelvane-no-handler:x"); });
  // Checked first because "" would mean that nothing was thrown, and the search below would pass
  // on it.
  EXPECT_NE(gio, "");
  EXPECT_EQ(gio.find("os error"), std::string::npos) << gio;
}

}  // namespace
}  // namespace skelvane::sftp::test
