// write_text_file / read_text_file on real files: round trips, replacement without leftovers,
// failures that keep the old file, and the system's error texts.
#include "catalogue/text_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "catalogue_test_util.h"
#include "common/error.h"
#include "common/unique_fd.h"
#include "fixtures/memory_peak.h"
#include "fixtures/special_files.h"
#include "fixtures/waits.h"
#include "platform/read_file.h"

namespace skelvane::catalogue::test {
namespace {

size_t entries_in(const std::filesystem::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(TextFiles, RoundTripsAndReplacesCompletely) {
  TempHome home;
  std::string path = (home.root() / "backup.json").string();
  const std::string contents[] = {
      "한글 백업 ✓ {\"a\":1}\r\nline2\n",
      std::string("\xEF\xBB\xBF") + "starts with a byte-order mark",
      std::string(200000, 'L'),
      "short",
      "",
  };
  for (const std::string& content : contents) {
    write_text_file(path, content);
    EXPECT_EQ(read_text_file(path), content);
    EXPECT_EQ(file_bytes(path), content);
  }
  EXPECT_EQ(entries_in(home.root()), 4u);  // .local .config .cache and the file: no temp left
}

TEST(TextFiles, NamesUpToTheLimitAreReplacedThroughATemporaryFileBesideThem) {
  // The temporary name is longer than the target's; it is cut, between characters, to fit.
  const std::string hangul = "\xEA\xB0\x80";  // 가, three bytes
  std::string korean = "a";
  while (korean.size() + hangul.size() <= 255) korean += hangul;  // 253 bytes, cut mid-character
  const std::string names[] = {std::string(241, 'n'), std::string(248, 'n'), std::string(255, 'n'), korean};
  for (const std::string& name : names) {
    TempHome home;
    std::filesystem::path file = home.root() / name;
    write_text_file(file.string(), "first");
    struct stat first {};
    ASSERT_EQ(::stat(file.c_str(), &first), 0) << name.size();
    write_text_file(file.string(), "second 한글");
    EXPECT_EQ(read_text_file(file.string()), "second 한글") << name.size();
    struct stat second {};
    ASSERT_EQ(::stat(file.c_str(), &second), 0);
    EXPECT_NE(first.st_ino, second.st_ino) << name.size() << ": written in place, not replaced";
    EXPECT_EQ(entries_in(home.root()), 4u) << name.size();
  }
}

TEST(TextFiles, ReplacingKeepsTheModeAndWritesThroughALink) {
  TempHome home;
  std::filesystem::path target = home.root() / "target.txt";
  std::filesystem::path link = home.root() / "link.txt";
  write_text_file(target.string(), "old");
  ::chmod(target.c_str(), 0640);
  std::filesystem::create_symlink(target, link);
  write_text_file(link.string(), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(file_bytes(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(TextFiles, FailuresGiveTheSystemTextAndKeepTheOldFile) {
  TempHome home;
  std::filesystem::path dir = home.root();
  EXPECT_EQ(error_of([&] { write_text_file((dir / "missing/x.json").string(), "x"); }),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_EQ(error_of([&] { write_text_file(dir.string(), "x"); }), "Is a directory (os error 21)");
  EXPECT_EQ(error_of([&] { read_text_file((dir / "nope").string()); }),
            "No such file or directory (os error 2)");
  EXPECT_EQ(error_of([&] { read_text_file(dir.string()); }), "Is a directory (os error 21)");

  // A device (a full disk's, here) is no file to keep a backup in: refused before it is opened,
  // and never replaced.
  testing::make_device_node(dir / "full", "/dev/full");
  EXPECT_EQ(error_of([&] { write_text_file((dir / "full").string(), "data"); }), kNotARegularFile);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "full").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A file that cannot be replaced keeps its old content whole.
  std::filesystem::path kept = dir / "kept.json";
  write_text_file(kept.string(), "precious");
  EXPECT_NE(error_of([&] { write_text_file((kept / "sub").string(), "x"); }), "");
  EXPECT_EQ(file_bytes(kept), "precious");
}

TEST(TextFiles, AWriteThatFailsHalfWayKeepsTheOldFile) {
  TempHome home;
  std::filesystem::path file = home.root() / "backup.json";
  write_text_file(file.string(), "the old backup");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A file-size limit makes the system refuse the rest of the content part-way.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      4096, 4096
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string text = error_of([&] { write_text_file(file.string(), std::string(100000, 'n')); });
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char buf[256];
  ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
  ::close(pipe_fds[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "File too large (os error 27)");
  EXPECT_EQ(file_bytes(file), "the old backup");
  EXPECT_EQ(entries_in(home.root()), 4u);  // the temporary file is gone too
}

TEST(TextFiles, OnlyRegularFilesAreTakenAndReadsAreBounded) {
  TempHome home;
  std::filesystem::path dir = home.root();
  std::filesystem::path pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::path link = dir / "link-to-pipe";
  std::filesystem::create_symlink(pipe, link);
  // A Korean text counts its bytes: three per character, so 5.6 M characters pass the limit.
  std::string korean;
  while (korean.size() <= kMaxTextFileBytes) korean += "가나다라마바사아자차카타파하";
  const std::pair<std::string, std::string> too_large[] = {
      {"one byte over", std::string(kMaxTextFileBytes + 1, 'a')},
      {"Korean", korean},
      {"1 GiB, sparse", ""},
  };
  for (const auto& [what, content] : too_large) {
    if (content.empty()) {
      testing::make_sparse_file(dir / "big.json", 1ull << 30);
    } else {
      std::ofstream(dir / "big.json", std::ios::binary) << content;
    }
    // Never more than the limit and one byte is read, however large the file.
    size_t grew = testing::peak_memory_growth([&] {
      EXPECT_EQ(error_of([&] { read_text_file((dir / "big.json").string()); }), kTextFileTooLarge) << what;
    });
    EXPECT_LT(grew, testing::kBoundedGrowth) << what;
  }
  { std::ofstream(dir / "limit.json", std::ios::binary) << std::string(kMaxTextFileBytes, 'a'); }
  EXPECT_EQ(read_text_file((dir / "limit.json").string()).size(), kMaxTextFileBytes);

  // A pipe without a reader or writer (the open would wait for one), through a link too, and
  // devices that never end, refuse every byte or do something when opened (copies of the
  // system's): refused without waiting, and left as they are.
  std::vector<std::filesystem::path> refused = {pipe, link};
  for (const char* device : {"zero", "full", "tty"}) {
    testing::make_device_node(dir / device, std::filesystem::path("/dev") / device);
    refused.push_back(dir / device);
  }
  for (const std::filesystem::path& path : refused) {
    EXPECT_EQ(error_of([&] { read_text_file(path.string()); }), kNotARegularFile) << path;
    EXPECT_EQ(error_of([&] { write_text_file(path.string(), "backup"); }), kNotARegularFile) << path;
    EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << path;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(error_of([&] { read_text_file(dir.string()); }), "Is a directory (os error 21)");
  EXPECT_EQ(error_of([&] { write_text_file(dir.string(), "x"); }), "Is a directory (os error 21)");
}

// Runs `call` aside and expects it back without waiting; a call stuck on a pipe fails the test
// and is let go by `release` (which opens the pipe's other end).
void returns_without_waiting(const std::string& what, const std::function<void()>& call,
                             const std::function<void()>& release) {
  std::atomic<bool> done{false};
  std::thread aside([&] {
    call();
    done = true;
  });
  EXPECT_TRUE(testing::wait_until([&] { return done.load(); }, [&] { return what + " still waits"; }));
  if (!done) release();
  aside.join();
}

// A pipe or device swapped in between the look at a path and its open: the read and the
// in-place write, each from its open on, refuse it without waiting and leave it as it is.
TEST(TextFiles, WhatIsSwappedInAfterTheLookIsRefusedOnceOpenWithoutWaiting) {
  TempHome home;
  std::filesystem::path dir = home.root();
  std::filesystem::path pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  testing::make_device_node(dir / "zero", "/dev/zero");
  testing::make_device_node(dir / "full", "/dev/full");
  const auto open_end = [&](int flags) {
    return UniqueFd(::open(pipe.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
  };

  // Read: a pipe nobody writes (an open that waited would wait for a writer), a device that
  // never ends, a folder.
  constexpr size_t kReadLimit = 64 * 1024;
  const std::pair<std::filesystem::path, int> reads[] = {
      {pipe, platform::kNotRegularFile}, {dir / "zero", platform::kNotRegularFile}, {dir, EISDIR}};
  for (const auto& [path, expected] : reads) {
    int answer = 0;
    std::string bytes = "left over";
    returns_without_waiting(
        "the read of " + path.string(),
        [&] { answer = platform::read_looked_at_file(path.string(), kReadLimit, bytes); },
        [&] { open_end(O_WRONLY); });
    EXPECT_EQ(answer, expected) << path;
    EXPECT_EQ(bytes, "") << path;
  }

  // Written in place: a pipe nobody reads fails at once, one that is read is refused and its
  // reader gets nothing, a device that refuses every byte is refused, a regular file is written.
  { std::ofstream(dir / "kept.json", std::ios::binary) << "an old backup, longer than the new"; }
  UniqueFd reader;
  const struct {
    const char* what;
    std::filesystem::path path;
    bool read;
    std::string error;
  } writes[] = {
      {"a pipe nobody reads", pipe, false, "No such device or address (os error 6)"},
      {"a pipe that is read", pipe, true, kNotARegularFile},
      {"a full device", dir / "full", false, kNotARegularFile},
      {"a regular file", dir / "kept.json", false, ""},
  };
  for (const auto& w : writes) {
    if (w.read) reader = open_end(O_RDONLY);
    std::string error = "none";
    returns_without_waiting(
        std::string("the write to ") + w.what,
        [&] { error = error_of([&] { write_in_place(w.path.string(), "backup"); }); },
        [&] { reader = open_end(O_RDONLY); });
    EXPECT_EQ(error, w.error) << w.what;
    if (w.read) {
      char byte = 0;
      EXPECT_LE(::read(reader.get(), &byte, 1), 0) << w.what << ": the reader was sent something";
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_TRUE(std::filesystem::is_character_file(dir / "full"));
  EXPECT_EQ(file_bytes(dir / "kept.json"), "backup");
}

TEST(TextFiles, InvalidUtf8IsRefused) {
  TempHome home;
  std::filesystem::path file = home.root() / "latin1.txt";
  for (const std::string& bytes : {std::string("caf\xE9"), std::string("\xC0\xAF"),
                                   std::string("\xED\xA0\x80"), std::string("ok\xF0\x9F")}) {
    { std::ofstream(file, std::ios::binary) << bytes; }
    EXPECT_EQ(error_of([&] { read_text_file(file.string()); }), "stream did not contain valid UTF-8");
  }
}

}  // namespace
}  // namespace skelvane::catalogue::test
