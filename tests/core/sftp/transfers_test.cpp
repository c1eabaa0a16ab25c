// Transfers on a real sshd: empty, small and large files both ways with their events, the
// temporary file of downloads, refused local sources, and connections that die or go silent.
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <random>
#include <thread>

#include "common/event_names.h"
#include "common/json_text.h"
#include "fixtures/link_relay.h"
#include "sftp_test_support.h"

namespace skelvane::sftp::test {
namespace {

std::string random_bytes(size_t n) {
  std::mt19937 gen(static_cast<unsigned>(n));
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// The progress payloads of one transfer ("upload" or "download"): whole percentages below 100,
// never going back, all before the transfer's finished event. Answers the last one (-1: none).
int expect_progress(const std::vector<Event>& events, const std::string& direction, uint64_t transfer_id,
                    bool expect_any) {
  const std::string needle = "\"" + direction + "Id\":" + std::to_string(transfer_id);
  int last = -1;
  size_t count = 0;
  bool finished = false;
  for (auto& e : events) {
    size_t at = e.payload.find(needle);
    if (at == std::string::npos || std::isdigit(static_cast<unsigned char>(e.payload[at + needle.size()])))
      continue;
    if (e.name == "sftp-" + direction + "-finished") {
      finished = true;
      continue;
    }
    EXPECT_FALSE(finished) << "progress after the finished event: " << e.payload;
    int pct = std::stoi(e.payload.substr(e.payload.find("\"pct\":") + 6));
    EXPECT_GE(pct, last);
    EXPECT_LE(pct, 99);
    last = pct;
    ++count;
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(count > 0, expect_any);
  return last;
}

class Transfers : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(client.connect(password_params(target_sshd(), 5)), "");
    remote = remote_scratch("transfers");
    local = local_scratch("transfers");
  }
  Client client;
  fs::path remote, local;
};

TEST_F(Transfers, UploadAndDownloadEmptySmallAndLargeFiles) {
  uint64_t transfer = 0;
  for (size_t size : {size_t{0}, size_t{100000}, size_t{9 * 1024 * 1024 + 7}}) {
    ++transfer;
    std::string content = random_bytes(size);
    std::string name = "f" + std::to_string(size);
    write_file(local / name, content);
    client.queue(UploadFileJob{.server_id = 5,
                               .local_path = (local / name).string(),
                               .remote_path = (remote / name).string(),
                               .events = &client.sink,
                               .upload_id = transfer});
    std::string up_done = R"({"error":null,"id":5,"ok":true,"uploadId":)" + std::to_string(transfer) + "}";
    ASSERT_TRUE(client.sink.wait_for("sftp-upload-finished", up_done)) << size;
    EXPECT_EQ(read_file(remote / name), content);
    expect_progress(client.sink.events(), "upload", transfer, size > 0);

    client.queue(DownloadToJob{.server_id = 5,
                               .remote_path = (remote / name).string(),
                               .local_path = (local / (name + ".back")).string(),
                               .events = &client.sink,
                               .download_id = transfer});
    std::string down_done =
        R"({"downloadId":)" + std::to_string(transfer) + R"(,"error":null,"id":5,"ok":true})";
    ASSERT_TRUE(client.sink.wait_for("sftp-download-finished", down_done)) << size;
    EXPECT_EQ(read_file(local / (name + ".back")), content);
    expect_progress(client.sink.events(), "download", transfer, size > 0);
  }
  // Downloads into memory report progress without a transfer id.
  auto bytes = client.run<std::vector<uint8_t>>([&](auto a) {
    return SftpJob(DownloadJob{.server_id = 5,
                               .remote_path = (remote / "f100000").string(),
                               .events = &client.sink,
                               .answer = std::move(a)});
  });
  ASSERT_EQ(bytes.index(), 0u);
  EXPECT_EQ(std::get<0>(bytes).size(), 100000u);
  std::vector<Event> progress = client.sink.named("sftp-download-progress");
  ASSERT_FALSE(progress.empty()) << "no download progress";
  EXPECT_EQ(progress.back().payload, R"({"id":5,"pct":99})");
  // No partial files are left beside the targets.
  for (auto& e : fs::directory_iterator(local)) EXPECT_NE(e.path().extension(), ".part");
}

TEST_F(Transfers, AFailedDownloadLeavesTheOldFileAndNoPartialOne) {
  write_file(local / "keep.txt", "old copy");
  std::string error = client.run_done([&](auto a) {
    return SftpJob(DownloadToJob{.server_id = 5,
                                 .remote_path = (remote / "missing").string(),
                                 .local_path = (local / "keep.txt").string(),
                                 .answer = std::move(a),
                                 .events = &client.sink});
  });
  EXPECT_EQ(error, "[SFTP(2)] no such file");
  EXPECT_EQ(read_file(local / "keep.txt"), "old copy");
  // This one fails once its size has been asked for: of a file far bigger than the next one.
  write_file(remote / "r.txt", "remote");
  fs::resize_file(remote / "r.txt", 8 * 1024 * 1024);
  error = client.run_done([&](auto a) {
    return SftpJob(DownloadToJob{.server_id = 5,
                                 .remote_path = (remote / "r.txt").string(),
                                 .local_path = (local / "no/such/dir/r.txt").string(),
                                 .answer = std::move(a),
                                 .events = &client.sink});
  });
  EXPECT_EQ(error, "No such file or directory (os error 2)");
  size_t files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(local)) ++files;
  EXPECT_EQ(files, 1u);
  // The next download reads its own file's size, not the answer the failed one left.
  std::string content = random_bytes(300000);
  write_file(remote / "next.bin", content);
  error = client.run_done([&](auto a) {
    return SftpJob(DownloadToJob{.server_id = 5,
                                 .remote_path = (remote / "next.bin").string(),
                                 .local_path = (local / "next.bin").string(),
                                 .answer = std::move(a),
                                 .events = &client.sink,
                                 .download_id = 3});
  });
  EXPECT_EQ(error, "");
  EXPECT_EQ(read_file(local / "next.bin"), content);
  EXPECT_EQ(expect_progress(client.sink.events(), "download", 3, true), 99);
}

// The local file is written on a thread of its own: its failure must still fail the transfer
// with the system's text, remove the partial file and leave the worker ready for the next job.
// Lists a folder at a download's first progress event, while the transfer waits for it.
class FolderAtProgress final : public EventSink {
public:
  explicit FolderAtProgress(fs::path dir) : dir_(std::move(dir)) {}
  void emit(std::string_view name, std::string) override {
    if (name != events::kSftpDownloadProgress || listed_) return;
    listed_ = true;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  }
  std::vector<std::string> names;  // read once the job has answered

private:
  fs::path dir_;
  bool listed_ = false;
};

// Every name the local folder can hold downloads, its temporary file beside it meanwhile: for
// names of 241 to 255 bytes ".{name}.{8 hex}.part" passes the limit, and is cut (whole
// characters) to fit.
TEST_F(Transfers, NamesUpToTheLimitDownloadWithTheTemporaryFileBeside) {
  std::string hangul;
  for (int i = 0; i < 84; ++i) hangul += "\xea\xb0\x80";  // 가: 3 bytes
  const std::string names[] = {std::string(241, 'a'), std::string(255, 'b'), "ab" + hangul + "c"};
  std::string content = random_bytes(300000);
  int folder = 0;
  for (const std::string& name : names) {
    ASSERT_LE(name.size(), 255u);
    write_file(remote / name, content);
    fs::path into = local / ("into" + std::to_string(++folder));
    fs::create_directory(into);
    FolderAtProgress sink(into);
    std::string error = client.run_done([&](auto a) {
      return SftpJob(DownloadToJob{.server_id = 5,
                                   .remote_path = (remote / name).string(),
                                   .local_path = (into / name).string(),
                                   .answer = std::move(a),
                                   .events = &sink});
    });
    ASSERT_EQ(error, "") << name.size();
    EXPECT_EQ(read_file(into / name), content);
    ASSERT_EQ(sink.names.size(), 1u) << "the temporary file, alone, in the target's folder: "
                                     << ::testing::PrintToString(sink.names);
    const std::string& temp = sink.names[0];
    EXPECT_LE(temp.size(), 255u);
    EXPECT_TRUE(json::is_valid_utf8(temp)) << "cut between characters";
    EXPECT_EQ(temp.rfind("." + name.substr(0, 200), 0), 0u) << temp;
    EXPECT_EQ(temp.substr(temp.size() - 5), ".part");
    for (auto& e : fs::directory_iterator(into)) EXPECT_EQ(e.path().filename(), name);
  }
}

TEST_F(Transfers, ADownloadOverAnExistingFileKeepsItsMode) {
  write_file(remote / "secret.txt", "new secret");
  for (mode_t mode : {0600, 0640, 0755}) {
    fs::path target = local / ("secret-" + std::to_string(mode));
    write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    std::string error = client.run_done([&](auto a) {
      return SftpJob(DownloadToJob{.server_id = 5,
                                   .remote_path = (remote / "secret.txt").string(),
                                   .local_path = target.string(),
                                   .answer = std::move(a),
                                   .events = &client.sink});
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(read_file(target), "new secret");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
}

TEST_F(Transfers, ALocalWriteFailingMidDownloadFailsItAndKeepsTheOldFile) {
  std::string content = random_bytes(9 * 1024 * 1024);
  write_file(remote / "big.bin", content);
  write_file(local / "big.bin", "old copy");
  ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 3 * 1024 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto download = [&](uint64_t transfer) {
    return client.run_done([&](auto a) {
      return SftpJob(DownloadToJob{.server_id = 5,
                                   .remote_path = (remote / "big.bin").string(),
                                   .local_path = (local / "big.bin").string(),
                                   .answer = std::move(a),
                                   .events = &client.sink,
                                   .download_id = transfer});
    });
  };
  std::string error = download(7);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(error, "File too large (os error 27)");
  std::string failed = R"x({"downloadId":7,"error":"File too large (os error 27)","id":5,"ok":false})x";
  ASSERT_TRUE(client.sink.wait_for("sftp-download-finished", failed));
  EXPECT_EQ(read_file(local / "big.bin"), "old copy");
  for (auto& e : fs::directory_iterator(local)) EXPECT_NE(e.path().extension(), ".part");

  error = download(8);
  EXPECT_EQ(error, "");
  EXPECT_EQ(read_file(local / "big.bin"), content);
}

TEST_F(Transfers, RefusesLocalSourcesThatAreNoFiles) {
  fs::create_directory(local / "folder");
  ASSERT_EQ(::mkfifo((local / "pipe").c_str(), 0644), 0);
  struct Case {
    std::string source;
    std::string expected_prefix;
  } cases[] = {
      {(local / "missing").string(), "파일 읽기 실패: No such file or directory (os error 2)"},
      {(local / "folder").string(), "파일 읽기 실패: Is a directory (os error 21)"},
      {(local / "pipe").string(), "파일 읽기 실패: "},
      {"/dev/zero", "파일 읽기 실패: "},
  };
  uint64_t transfer = 100;
  for (auto& c : cases) {
    ++transfer;
    fs::path target = remote / ("t" + std::to_string(transfer));
    client.queue(UploadFileJob{.server_id = 5,
                               .local_path = c.source,
                               .remote_path = target.string(),
                               .events = &client.sink,
                               .upload_id = transfer});
    std::string needle = "\"uploadId\":" + std::to_string(transfer) + "}";
    ASSERT_TRUE(testing::wait_until(
        [&] {
          std::vector<Event> ends = client.sink.named("sftp-upload-finished");
          return !ends.empty() && ends.back().payload.find(needle) != std::string::npos;
        },
        [&] { return "no end of the upload of " + c.source; }));
    const std::string payload = client.sink.named("sftp-upload-finished").back().payload;
    EXPECT_NE(payload.find("\"error\":\"" + c.expected_prefix), std::string::npos) << payload;
    EXPECT_NE(payload.find("\"ok\":false"), std::string::npos) << payload;
    EXPECT_FALSE(fs::exists(target)) << "nothing remote is touched for " << c.source;
  }
}

TEST_F(Transfers, UploadReplacesContentAndUploadsIntoMissingFoldersFail) {
  write_file(remote / "r.txt", "a much longer old content");
  passwd* pw = ::getpwnam(target_sshd().user().c_str());
  ASSERT_EQ(::chown((remote / "r.txt").c_str(), pw->pw_uid, pw->pw_gid), 0);
  auto up = [&](const fs::path& p, std::vector<uint8_t> data) {
    return client.run_done([&](auto a) { return SftpJob(UploadJob{p.string(), data, std::move(a)}); });
  };
  EXPECT_EQ(up(remote / "r.txt", {'n', 'e', 'w'}), "");
  EXPECT_EQ(read_file(remote / "r.txt"), "new");
  EXPECT_EQ(up(remote / "r.txt", {}), "");
  EXPECT_EQ(read_file(remote / "r.txt"), "");
  EXPECT_EQ(up(remote / "nope/r.txt", {'x'}), "[SFTP(2)] no such file");
}

// A write the server refuses fails the upload, also when the close went out right behind it
// (small files) and when the file streams (big ones): /dev/full takes the open and the close.
TEST_F(Transfers, AWriteTheServerRefusesFailsTheUpload) {
  uint64_t transfer = 200;
  for (size_t size : {size_t{5000}, size_t{3 * 1024 * 1024}}) {
    write_file(local / "full.bin", random_bytes(size));
    std::string error = client.run_done([&](auto a) {
      return SftpJob(UploadFileJob{.server_id = 5,
                                   .local_path = (local / "full.bin").string(),
                                   .remote_path = "/dev/full",
                                   .answer = std::move(a),
                                   .events = &client.sink,
                                   .upload_id = ++transfer});
    });
    EXPECT_EQ(error, "[SFTP(4)] failure") << size;
    std::string failed =
        R"({"error":"[SFTP(4)] failure","id":5,"ok":false,"uploadId":)" + std::to_string(transfer) + "}";
    EXPECT_TRUE(client.sink.wait_for("sftp-upload-finished", failed)) << size;
  }
  // The connection goes on.
  write_file(local / "ok.txt", "fine");
  EXPECT_EQ(client.run_done([&](auto a) {
    return SftpJob(UploadFileJob{.server_id = 5,
                                 .local_path = (local / "ok.txt").string(),
                                 .remote_path = (remote / "ok.txt").string(),
                                 .answer = std::move(a),
                                 .events = &client.sink});
  }),
            "");
  EXPECT_EQ(read_file(remote / "ok.txt"), "fine");
}

// How many files below `dir` some process holds open (here: the server's SFTP process).
size_t files_held_open_below(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator p("/proc", ec), end; !ec && p != end; p.increment(ec)) {
    std::error_code fd_ec;
    for (fs::directory_iterator fd(p->path() / "fd", fd_ec); !fd_ec && fd != end; fd.increment(fd_ec)) {
      std::error_code link_ec;
      fs::path target = fs::read_symlink(fd->path(), link_ec);
      if (!link_ec && target.string().rfind(dir.string() + "/", 0) == 0) ++n;
    }
  }
  return n;
}

// Downloads and listings send their close without waiting for its answer: the server has closed
// every one of them once a later request of the connection is answered.
TEST_F(Transfers, ClosesSentWithoutWaitingLeaveNoFileOpen) {
  for (int i = 0; i < 20; ++i) write_file(remote / ("f" + std::to_string(i)), random_bytes(1000 + i));
  for (int i = 0; i < 20; ++i) {
    std::string name = "f" + std::to_string(i);
    EXPECT_EQ(client.run_done([&](auto a) {
      return SftpJob(DownloadToJob{.server_id = 5,
                                   .remote_path = (remote / name).string(),
                                   .local_path = (local / name).string(),
                                   .answer = std::move(a),
                                   .events = &client.sink});
    }),
              "");
    EXPECT_EQ(read_file(local / name), read_file(remote / name));
  }
  EXPECT_EQ(client.list(remote.string()).size(), 20u);
  EXPECT_EQ(client.list_error("/"), "");
  EXPECT_EQ(files_held_open_below(remote), 0u);
}

// A small file takes two round trips each way, counted at a relay that holds every packet 100 ms:
// an upload's open, then its writes with the close right behind them; a download's open, then
// its size request and reads, its close sent without waiting (it leaves with the next job's
// first request).
TEST(RoundTrips, ASmallFileTakesTwoEachWay) {
  testing::LinkRelay relay(target_sshd().port(), 100ms);
  Client client;
  ConnectParams params = password_params(target_sshd(), 13);
  params.port = relay.port();
  NetworkLimits limits;
  limits.keepalive = 1h;  // no keepalive while the turns are counted
  ASSERT_EQ(client.connect(params, limits), "");
  fs::path remote = remote_scratch("round-trips");
  fs::path local = local_scratch("round-trips");
  constexpr uint64_t kFiles = 3;
  for (uint64_t i = 0; i <= kFiles; ++i)
    write_file(local / ("f" + std::to_string(i)), random_bytes(5000 + i));
  // Upload `id` sends f{i}.
  auto upload = [&](uint64_t i, uint64_t id) {
    return UploadFileJob{.server_id = 13,
                         .local_path = (local / ("f" + std::to_string(i))).string(),
                         .remote_path = (remote / ("f" + std::to_string(i))).string(),
                         .events = &client.sink,
                         .upload_id = id};
  };
  auto uploaded = [&](uint64_t i) {
    return client.sink.wait_for("sftp-upload-finished",
                                R"({"error":null,"id":13,"ok":true,"uploadId":)" + std::to_string(i) + "}");
  };
  // The first job starts the SFTP subsystem; an upload leaves nothing unanswered.
  client.queue(upload(0, 0));
  ASSERT_TRUE(uploaded(0));

  // The jobs are queued together: each follows the one before without a wait of the test's.
  uint64_t before = relay.turns();
  for (uint64_t i = 1; i <= kFiles; ++i) client.queue(upload(i, i));
  ASSERT_TRUE(uploaded(kFiles));
  EXPECT_EQ(relay.turns() - before, 2 * kFiles) << "round trips of " << kFiles << " uploads";

  before = relay.turns();
  for (uint64_t i = 1; i <= kFiles; ++i) {
    client.queue(DownloadToJob{.server_id = 13,
                               .remote_path = (remote / ("f" + std::to_string(i))).string(),
                               .local_path = (local / ("d" + std::to_string(i))).string(),
                               .events = &client.sink,
                               .download_id = i});
  }
  client.queue(upload(0, kFiles + 1));  // its open carries the last download's close
  ASSERT_TRUE(uploaded(kFiles + 1));
  for (uint64_t i = 1; i <= kFiles; ++i) {
    EXPECT_TRUE(client.sink.wait_for(
        "sftp-download-finished",
        R"({"downloadId":)" + std::to_string(i) + R"(,"error":null,"id":13,"ok":true})", 0ms))
        << i;
  }
  EXPECT_EQ(relay.turns() - before, 2 * kFiles + 2)
      << "round trips of " << kFiles << " downloads and an upload";
  for (uint64_t i = 1; i <= kFiles; ++i) {
    EXPECT_EQ(read_file(local / ("d" + std::to_string(i))), read_file(local / ("f" + std::to_string(i))));
  }
}

// Request sizes come from the server's limits reply; a server without that extension (sftp-server
// -P leaves it out, as servers before it do) must keep the default sizes and whole transfers.
// A download that fails while its size answer is still on its way (the relay holds every
// packet, so the answer always is): it takes the answer itself, and the next download's progress
// goes by its own size, not by the failed one's 8 MiB.
TEST(SlowLink, ADownloadFailingBeforeItsSizeAnswerLeavesTheAnswerToNobody) {
  testing::LinkRelay relay(target_sshd().port(), 50ms);
  Client client;
  ConnectParams params = password_params(target_sshd(), 14);
  params.port = relay.port();
  ASSERT_EQ(client.connect(params), "");
  fs::path remote = remote_scratch("size-answer");
  fs::path local = local_scratch("size-answer");
  write_file(remote / "r.txt", "remote");
  fs::resize_file(remote / "r.txt", 8 * 1024 * 1024);
  std::string content = random_bytes(300000);
  write_file(remote / "next.bin", content);
  auto download = [&](const std::string& from, const fs::path& to, uint64_t id) {
    return client.run_done([&](auto a) {
      return SftpJob(DownloadToJob{.server_id = 14,
                                   .remote_path = (remote / from).string(),
                                   .local_path = to.string(),
                                   .answer = std::move(a),
                                   .events = &client.sink,
                                   .download_id = id});
    });
  };
  EXPECT_EQ(download("r.txt", local / "no/such/dir/r.txt", 2), "No such file or directory (os error 2)");
  EXPECT_EQ(download("next.bin", local / "next.bin", 3), "");
  EXPECT_EQ(read_file(local / "next.bin"), content);
  EXPECT_EQ(expect_progress(client.sink.events(), "download", 3, true), 99);
}

TEST(ServerLimits, AServerWithoutLimitsKeepsTransfersWhole) {
  testing::LoopbackSshd sshd(local_scratch("no-limits-sshd") / "sshd", "-P limits");
  Client client;
  ASSERT_EQ(client.connect(password_params(sshd, 12)), "");
  fs::path remote = remote_scratch("no-limits");
  fs::path local = local_scratch("no-limits");
  std::string content = random_bytes(3 * 1024 * 1024 + 13);
  write_file(local / "up.bin", content);
  std::string error = client.run_done([&](auto a) {
    return SftpJob(UploadFileJob{.server_id = 12,
                                 .local_path = (local / "up.bin").string(),
                                 .remote_path = (remote / "up.bin").string(),
                                 .answer = std::move(a),
                                 .events = &client.sink});
  });
  ASSERT_EQ(error, "");
  EXPECT_EQ(read_file(remote / "up.bin"), content);
  error = client.run_done([&](auto a) {
    return SftpJob(DownloadToJob{.server_id = 12,
                                 .remote_path = (remote / "up.bin").string(),
                                 .local_path = (local / "down.bin").string(),
                                 .answer = std::move(a),
                                 .events = &client.sink});
  });
  ASSERT_EQ(error, "");
  EXPECT_EQ(read_file(local / "down.bin"), content);
}

TEST(LostConnection, JobsFailWithTheLibraryTextAndTheWorkerStays) {
  testing::LoopbackSshd sshd(local_scratch("dying-sshd") / "sshd");
  Client client;
  ASSERT_EQ(client.connect(password_params(sshd, 9)), "");
  fs::path remote = remote_scratch("dying");
  fs::path source = local_scratch("dying") / "big.bin";
  write_file(source, random_bytes(256 * 1024 * 1024));
  client.queue(UploadFileJob{.server_id = 9,
                             .local_path = source.string(),
                             .remote_path = (remote / "big.bin").string(),
                             .events = &client.sink,
                             .upload_id = 1});
  ASSERT_TRUE(client.sink.wait_for("sftp-upload-progress"));
  kill_server_and_sessions(sshd);
  ASSERT_TRUE(client.sink.wait_for("sftp-upload-finished"));
  std::string finished = client.sink.named("sftp-upload-finished")[0].payload;
  EXPECT_NE(finished.find("\"error\":\"[Session(-"), std::string::npos) << finished;
  EXPECT_NE(finished.find("\"ok\":false"), std::string::npos);
  // Every later job answers promptly with the library's text; the connection stays in the table.
  for (int i = 0; i < 3; ++i) {
    std::string error = client.list_error("/");
    EXPECT_EQ(error.rfind("[Session(-", 0), 0u) << error;
  }
  EXPECT_TRUE(client.sink.named("sftp-disconnected").empty());
  client.disconnect();
  EXPECT_TRUE(client.sink.wait_for("sftp-disconnected", "9"));
}

TEST(LostConnection, ADownloadCutOffLeavesTheOldFileAndNoPartialOne) {
  testing::LoopbackSshd sshd(local_scratch("dying-sshd-down") / "sshd");
  Client client;
  ASSERT_EQ(client.connect(password_params(sshd, 10)), "");
  fs::path remote = remote_scratch("dying-down");
  fs::path local = local_scratch("dying-down");
  write_file(remote / "big.bin", random_bytes(128 * 1024 * 1024));
  write_file(local / "big.bin", "old copy");
  client.queue(DownloadToJob{.server_id = 10,
                             .remote_path = (remote / "big.bin").string(),
                             .local_path = (local / "big.bin").string(),
                             .events = &client.sink,
                             .download_id = 1});
  ASSERT_TRUE(client.sink.wait_for("sftp-download-progress"));
  kill_server_and_sessions(sshd);
  ASSERT_TRUE(client.sink.wait_for("sftp-download-finished"));
  std::string finished = client.sink.named("sftp-download-finished")[0].payload;
  EXPECT_NE(finished.find("\"error\":\"[Session(-"), std::string::npos) << finished;
  EXPECT_EQ(read_file(local / "big.bin"), "old copy");
  for (auto& e : fs::directory_iterator(local)) EXPECT_NE(e.path().extension(), ".part");
}

TEST(SilentNetwork, AJobEndsWhenKeepalivesGoUnansweredAndTheWorkerStays) {
  testing::LoopbackSshd sshd(local_scratch("silent-sshd") / "sshd");
  Client client;
  NetworkLimits limits;
  limits.keepalive = 2s;
  ASSERT_EQ(client.connect(password_params(sshd, 11), limits), "");
  ASSERT_EQ(client.list_error("/"), "");
  signal_sessions(sshd.pid(), SIGSTOP);
  std::string error = client.list_error("/");
  signal_sessions(sshd.pid(), SIGCONT);
  EXPECT_EQ(error, peer_silent_text(limits));
  // The connection stays and its worker serves the next jobs as before the silence.
  auto next = client.run<std::string>([](auto a) { return SftpJob(ExecJob{"echo ok", std::move(a)}); });
  ASSERT_EQ(error_of(next), "");
  EXPECT_EQ(std::get<0>(next), "ok");
  EXPECT_EQ(client.list_error("/"), "");
  EXPECT_TRUE(client.sink.named("sftp-disconnected").empty());
}

}  // namespace
}  // namespace skelvane::sftp::test
