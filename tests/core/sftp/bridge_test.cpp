// The bridge road through skelvane-console: the same request lines the page sends, with the
// replies and events the page sees.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "fixtures/console_process.h"
#include "fixtures/link_relay.h"
#include "sftp/job_queue.h"
#include "sftp/transfers.h"
#include "sftp_test_support.h"

namespace skelvane::sftp::test {
namespace {

using nlohmann::json;

json connect_args(int64_t id, const testing::LoopbackSshd& sshd = target_sshd()) {
  return {{"id", id},
          {"host", "127.0.0.1"},
          {"port", sshd.port()},
          {"user", sshd.user()},
          {"authType", "password"},
          {"password", sshd.password()},
          {"tunnelEnabled", false}};
}

TEST(SftpBridge, ConnectListAndTransfersAsThePageSeesThem) {
  testing::TempHome home;  // no Downloads folder yet: the first download there makes it
  fs::path remote = remote_scratch("bridge");
  write_file(remote / "big.bin", std::string(64 * 1024 * 1024, 'b'));
  write_file(remote / "small.txt", "small");
  testing::ConsoleProcess console(home);

  json no_tunnel_flag = connect_args(4);
  no_tunnel_flag.erase("tunnelEnabled");
  auto r = console.call("sftp_connect", no_tunnel_flag.dump());
  EXPECT_EQ(r.error().rfind("invalid args `tunnelEnabled` for command `sftp_connect`: ", 0), 0u) << r.error();
  EXPECT_EQ(console.call("sftp_list", R"({"id":4,"path":"/"})").error(), "SFTP 미연결");
  ASSERT_TRUE(console.call("sftp_connect", connect_args(4).dump()).ok);

  auto list = console.call("sftp_list", json{{"id", 4}, {"path", remote.string()}}.dump());
  ASSERT_TRUE(list.ok) << list.json;
  EXPECT_EQ(list.value()[0]["name"], "big.bin");
  EXPECT_EQ(list.value()[1]["owner"], "root");  // written by the test as root

  // A long transfer never holds the window: a local command answers while it runs.
  long download =
      console.send("sftp_download_to_async", json{{"id", 4},
                                                  {"downloadId", 1},
                                                  {"remotePath", (remote / "big.bin").string()},
                                                  {"localPath", (home.root() / "big.bin").string()}}
                                                 .dump());
  long queued_list = console.send("sftp_list", json{{"id", 4}, {"path", remote.string()}}.dump());
  long local = console.send("local_home");
  EXPECT_EQ(console.wait_reply(local).value(), home.root().string());
  EXPECT_TRUE(console.wait_reply(download).ok);
  EXPECT_TRUE(console.wait_reply(queued_list).ok);
  auto finished = console.wait_event("sftp-download-finished");
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->payload, R"({"downloadId":1,"error":null,"id":4,"ok":true})");

  // The name comes from the remote host: only one plain name inside the folder is taken.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc", "c:", "a:b"}) {
    auto refused = console.call(
        "sftp_download_to_downloads_async",
        json{{"id", 4}, {"downloadId", 2}, {"remotePath", (remote / "small.txt").string()}, {"filename", bad}}
            .dump());
    EXPECT_EQ(refused.error(),
              std::string("잘못된 파일 이름입니다: 다운로드 폴더 안의 파일 이름 하나만 쓸 수 있습니다 (") +
                  bad + ")");
  }
  auto nul = console.call("sftp_download_to_downloads_async",
                          R"({"id":4,"downloadId":2,"remotePath":"/x","filename":"a\u0000b"})");
  EXPECT_FALSE(nul.ok);
  EXPECT_FALSE(fs::exists(home.root() / "Downloads")) << "a refused name makes nothing";
  // A backslash is an ordinary character of a Linux name.
  uint64_t next_id = 3;
  for (const char* name : {"small copy.txt", "..\\x"}) {
    auto good =
        console.call("sftp_download_to_downloads_async", json{{"id", 4},
                                                              {"downloadId", next_id},
                                                              {"remotePath", (remote / "small.txt").string()},
                                                              {"filename", name}}
                                                             .dump());
    EXPECT_TRUE(good.ok) << good.json;
    auto done = console.wait_event("sftp-download-finished");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->value()["downloadId"], next_id) << "the refused names queued nothing";
    EXPECT_EQ(read_file(home.root() / "Downloads" / name), "small");
    ++next_id;
  }

  EXPECT_TRUE(console.call("sftp_disconnect", R"({"id":4})").ok);
  EXPECT_TRUE(console.wait_event("sftp-disconnected"));
  EXPECT_EQ(console.finish(), 0);
}

TEST(SftpBridge, LargeTransfersGiveTheirMemoryBackOnceIdle) {
  // Large downloads and uploads pass the library's packets and the copy blocks through the
  // allocator; once the connection is idle, the console holds little more than before them,
  // whichever way its large transfers went. A large transfer raises the allocator's threshold
  // for mapping blocks of their own, so the blocks of the next ones come from the heap: the
  // steps after the first show what those leave. Each step has a connection of its own: an
  // earlier step's large transfer leaves a note for the connection's next idle moment, which
  // would hand back a later step's memory too when that moment comes only after it.
  testing::TempHome home;
  fs::path remote = remote_scratch("bridge-memory");
  write_file(remote / "big.bin", std::string(64 * 1024 * 1024, 'm'));
  write_file(home.root() / "big-local.bin", std::string(64 * 1024 * 1024, 'l'));
  write_file(remote / "small.txt", "small");
  // Downloads into memory cross the bridge as JSON arrays of numbers: a smaller file.
  write_file(remote / "mid.bin", std::string(16 * 1024 * 1024, 'i'));
  enum Way { kDown, kUp, kDownIntoMemory };
  struct Case {
    const char* what;
    std::vector<std::vector<Way>> steps;  // the heap is looked at once each step is idle
  } cases[] = {
      {"downloads and uploads", {{kDown, kUp, kDown, kUp}}},
      {"an upload, then downloads", {{kUp}, {kDown, kDown}}},
      {"a download, then uploads", {{kDown}, {kUp, kUp}}},
      {"an upload, then downloads into memory", {{kUp}, {kDownIntoMemory, kDownIntoMemory}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ConsoleProcess console(home);
    ASSERT_TRUE(console.call("sftp_connect", connect_args(5).dump()).ok);
    uint64_t transfer_id = 0;
    auto transfer = [&](bool up, const fs::path& from, const fs::path& to) {
      auto r = console.call(up ? "sftp_upload_file_async" : "sftp_download_to_async",
                            json{{"id", 5},
                                 {up ? "uploadId" : "downloadId", ++transfer_id},
                                 {up ? "localPath" : "remotePath", from.string()},
                                 {up ? "remotePath" : "localPath", to.string()}}
                                .dump());
      ASSERT_TRUE(r.ok) << r.json;
      auto done = console.wait_event(up ? "sftp-upload-finished" : "sftp-download-finished");
      ASSERT_TRUE(done);
      EXPECT_EQ(done->value()["ok"], true) << done->payload;
    };
    auto heap = [&] { return console.memory_kib("Anonymous"); };
    // The connection's own buffers come with its first transfers.
    transfer(false, remote / "small.txt", home.root() / "small.txt");
    transfer(true, home.root() / "small.txt", remote / "small-up.txt");
    const long before = heap();
    ASSERT_GT(before, 0);
    // The connection keeps one copy block of its own for reading into.
    const long kept_kib = static_cast<long>(kCopyBlock) / 1024 + 2 * 1024;
    for (size_t step = 0; step < c.steps.size(); ++step) {
      long busy = 0;
      for (Way way : c.steps[step]) {
        if (way == kDown) transfer(false, remote / "big.bin", home.root() / "big.bin");
        if (way == kUp) transfer(true, home.root() / "big-local.bin", remote / "big-up.bin");
        if (way == kDownIntoMemory) {
          auto r = console.call("sftp_download",
                                json{{"id", 5}, {"remotePath", (remote / "mid.bin").string()}}.dump());
          ASSERT_TRUE(r.ok) << r.error();
        }
        busy = std::max(busy, heap());
      }
      long idle = heap();
      auto deadline = std::chrono::steady_clock::now() + testing::kHangStop;
      while (testing::kMemoryMeasured && idle - before >= kept_kib &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        idle = heap();
      }
      std::printf("console heap (KiB), %s, step %zu: before %ld, after its transfers %ld, idle %ld\n", c.what,
                  step + 1, before, busy, idle);
      if (testing::kMemoryMeasured) {
        EXPECT_LT(idle - before, kept_kib) << "step " << step + 1;
      }
      if (step + 1 < c.steps.size()) {
        ASSERT_TRUE(console.call("sftp_disconnect", R"({"id":5})").ok);
        ASSERT_TRUE(console.wait_event("sftp-disconnected"));
        ASSERT_TRUE(console.call("sftp_connect", connect_args(5).dump()).ok);
      }
    }
    EXPECT_EQ(console.finish(), 0);
  }
}

TEST(SftpBridge, AStoppedServerWithAFullQueueHoldsNoOtherRequest) {
  testing::TempHome home;
  testing::LoopbackSshd sshd(local_scratch("stopped-sshd") / "sshd");
  fs::path remote = remote_scratch("stopped");
  write_file(remote / "small.txt", "small");
  testing::ConsoleProcess console(home);
  // Through a relay that counts what the client sends, so the test sees the worker take a job.
  testing::LinkRelay relay(sshd.port(), 0ms);
  json args = connect_args(6, sshd);
  args["port"] = relay.port();
  ASSERT_TRUE(console.call("sftp_connect", args.dump()).ok);
  ASSERT_TRUE(console.call("sftp_list", json{{"id", 6}, {"path", remote.string()}}.dump()).ok);

  // The server's processes stopped: the worker sends its next job's request and waits inside
  // it; only then the queue fills, so it holds every job it takes.
  signal_sessions(sshd.pid(), SIGSTOP);
  struct Resume {
    pid_t pid;
    ~Resume() { signal_sessions(pid, SIGCONT); }
  } resume{sshd.pid()};
  const uint64_t sent = relay.client_bytes();
  long held = console.send("sftp_list", json{{"id", 6}, {"path", remote.string()}}.dump());
  ASSERT_TRUE(testing::wait_until([&] { return relay.client_bytes() > sent; },
                                  [] { return std::string("the worker never sent the list request"); }));
  constexpr uint64_t kDownloads = kJobQueueCapacity + 8;
  std::vector<long> downloads;
  for (uint64_t n = 1; n <= kDownloads; ++n) {
    downloads.push_back(console.send(
        "sftp_download_to_async", json{{"id", 6},
                                       {"downloadId", n},
                                       {"remotePath", (remote / "small.txt").string()},
                                       {"localPath", (home.root() / ("copy-" + std::to_string(n))).string()}}
                                      .dump()));
  }
  long list = console.send("sftp_list", json{{"id", 6}, {"path", remote.string()}}.dump());
  long local = console.send("local_home");
  // Answered while the server is still stopped, as is every request before it.
  EXPECT_EQ(console.wait_reply(local).value(), home.root().string());
  std::set<uint64_t> queued;
  for (uint64_t n = 1; n <= kDownloads; ++n) {
    testing::ConsoleReply r = console.wait_reply(downloads[n - 1]);
    if (r.ok) {
      queued.insert(n);
    } else {
      EXPECT_EQ(r.error(), kJobQueueFull) << n;
    }
  }
  // The queue holds 32 waiting jobs, the first 32 downloads; the rest are refused.
  std::set<uint64_t> first;
  for (uint64_t n = 1; n <= kJobQueueCapacity; ++n) first.insert(n);
  EXPECT_EQ(queued, first);
  EXPECT_EQ(console.wait_reply(list).error(), kJobQueueFull);

  // Going on, the server finishes every download it took, and only those.
  signal_sessions(sshd.pid(), SIGCONT);
  EXPECT_TRUE(console.wait_reply(held).ok);
  std::set<uint64_t> finished;
  for (size_t i = 0; i < queued.size(); ++i) {
    auto done = console.wait_event("sftp-download-finished");
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->value()["ok"].get<bool>()) << done->payload;
    finished.insert(done->value()["downloadId"].get<uint64_t>());
  }
  EXPECT_EQ(finished, queued);
  for (uint64_t n : queued) EXPECT_EQ(read_file(home.root() / ("copy-" + std::to_string(n))), "small") << n;
  EXPECT_TRUE(console.call("sftp_list", json{{"id", 6}, {"path", remote.string()}}.dump()).ok);
  EXPECT_TRUE(console.call("sftp_disconnect", R"({"id":6})").ok);
  EXPECT_TRUE(console.wait_event("sftp-disconnected"));
  size_t ends = 0;
  for (const testing::ConsoleEvent& e : console.events()) ends += e.name == "sftp-download-finished";
  EXPECT_EQ(ends, queued.size()) << "a refused download has no end event";
  EXPECT_EQ(console.finish(), 0);
}

TEST(SftpBridge, DownloadsFolderUnknownAndLocalCommands) {
  testing::TempHome home;
  fs::path dir = local_scratch("bridge-local");
  write_file(dir / "f.txt", "hi");
  struct stat st {};
  ::stat((dir / "f.txt").c_str(), &st);
  std::string input =
      "local_downloads_dir\t{}\nopen_downloads_dir\t{}\n"
      "sftp_download_to_downloads_async\t{\"id\":99,\"downloadId\":1,\"remotePath\":\"/"
      "x\",\"filename\":\"f\"}\n"
      "local_list\t" +
      json{{"path", dir.string()}}.dump() +
      "\n"
      "read_local_file\t" +
      json{{"path", (dir / "f.txt").string()}}.dump() + "\n";
  write_file(home.root() / "in", input);
  // Without HOME (and no XDG download folder) there is no Downloads folder.
  std::string command = "cd '" + home.root().string() + "' && env -u HOME XDG_DATA_HOME='" +
                        home.data_home().string() + "' XDG_CONFIG_HOME='" + home.config_home().string() +
                        "' '" + testing::console_program() + "' < in";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_TRUE(out);
  std::vector<std::string> lines;
  char buf[8192];
  while (std::fgets(buf, sizeof buf, out)) lines.emplace_back(buf);
  EXPECT_EQ(::pclose(out), 0);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "reply\t1\terr\t\"unknown path\"\n");
  EXPECT_EQ(lines[1], "reply\t2\terr\t\"unknown path\"\n");
  EXPECT_EQ(lines[2], "reply\t3\terr\t\"unknown path\"\n") << "before the connection is looked up";
  EXPECT_EQ(lines[3], "reply\t4\tok\t[{\"name\":\"f.txt\",\"path\":\"" + dir.string() +
                          "/f.txt\",\"is_dir\":false,\"size\":2,\"modified\":" + std::to_string(st.st_mtime) +
                          ",\"permissions\":\"----------\",\"owner\":\"\"}]\n");
  EXPECT_EQ(lines[4], "reply\t5\tok\t[104,105]\n");
}

}  // namespace
}  // namespace skelvane::sftp::test
